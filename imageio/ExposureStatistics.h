#pragma once

#include "DecodedImage.h"
#include "ExponentStatistics.h"

#include <cstdint>
#include <memory>

// What the first picture of an RGBE image needs: the exponent statistics (the exposure normalisation)
// and the largest channel value (false colour's clipped highlight).
struct ExposureStatistics {
    ExponentStatistics exponents;
    double largestValue = 0; // as largestRgbeValue
};

// Gathers the exposure statistics of an RGBE image's rows as they become final, for instance while a
// decoder writes them; two threads may add rows at once.
class ExposureStatisticsGatherer {
public:
    ExposureStatisticsGatherer(int width, int height);
    ~ExposureStatisticsGatherer();
    ExposureStatisticsGatherer(const ExposureStatisticsGatherer&) = delete;
    ExposureStatisticsGatherer& operator=(const ExposureStatisticsGatherer&) = delete;

    // Adds rows [firstRow, firstRow + count); `firstRowPixels` is row firstRow's first pixel. Each row is
    // to be added once.
    void addRows(const std::uint8_t* firstRowPixels, int firstRow, int count);
    // Whether every row of `image` was added (black pixels outside its dataRect count nothing anyway).
    bool complete(const DecodedImage& image) const;
    // The statistics, once the threads that added rows are done.
    ExposureStatistics finish() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

// The same in one pass over an RGBE image's pixels with data.
ExposureStatistics computeExposureStatistics(const DecodedImage& rgbeImage);
