#pragma once

#include "DecodedImage.h"
#include "ExponentStatistics.h"
#include "SphereStatistics.h"

#include <cstdint>
#include <memory>

class ParallelRows;

// What the load gathers from an RGBE image's pixels with data (its dataRect), in one pass over its rows.
struct LoadStatistics {
    ExponentStatistics exponents;
    SphereStatistics sphere;
    double largestValue = 0; // as largestRgbeValue
};

// Gathers the statistics of an RGBE image's rows as they become final, for instance while a decoder
// writes them; two threads may add rows at once.
class LoadStatisticsGatherer {
public:
    // The image's size and its rectangle with data: rows and columns outside it are taken as black. The
    // pixels weigh as `placement` lays them out on the sphere.
    LoadStatisticsGatherer(int width, int height, const PixelRect& dataRect,
                           const SpherePlacement& placement = {});
    ~LoadStatisticsGatherer();
    LoadStatisticsGatherer(const LoadStatisticsGatherer&) = delete;
    LoadStatisticsGatherer& operator=(const LoadStatisticsGatherer&) = delete;

    // Adds rows [firstRow, firstRow + count) of the image; `firstRowPixels` is row firstRow's first pixel.
    // Each row is to be added once.
    void addRows(const std::uint8_t* firstRowPixels, int firstRow, int count);
    // Whether every row with data was added and `image` is the image they were gathered for.
    bool complete(const DecodedImage& image) const;
    // The statistics, once the threads that added rows are done; `image` holds those rows.
    LoadStatistics finish(const DecodedImage& image) const;

private:
    struct State;
    std::unique_ptr<State> state;
};

// Shares the rows with the helper of `threads` when given. The results do not depend on how the rows
// were shared, but for the last bits of the histogram's bins (their sums are added in another order).
// The sphere statistics weigh the pixels as the image's placement (unset: equirectangular) lays them out.
LoadStatistics computeLoadStatistics(const DecodedImage& rgbeImage, ParallelRows* threads = nullptr);
// The same with the pixels laid out as `placement` says.
LoadStatistics computeLoadStatistics(const DecodedImage& rgbeImage, const SpherePlacement& placement,
                                     ParallelRows* threads = nullptr);
