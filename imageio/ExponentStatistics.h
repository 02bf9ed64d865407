#pragma once

#include "DecodedImage.h"

#include <cstddef>
#include <cstdint>
#include <ostream>

// Exponent statistics of an RGBE buffer; pixels whose exponent byte is 0 (black) are not counted.
struct ExponentStatistics {
    std::int32_t maximum = -127; // largest E - 128
    std::int32_t minimum = 128;  // smallest E - 128
    std::int32_t range = 0;      // maximum - minimum, in F-stops
    double mean = 0;             // mean of the counted exponents
    std::int32_t count = 0;      // pixels with E != 0
};

// Raw sums over the E bytes of some pixels, gathered row by row (in any order: they are integers).
struct ExponentSums {
    std::uint32_t largestE = 0;
    std::uint32_t smallestEMinusOne = 255;
    std::uint64_t sumE = 0;
    std::uint64_t count = 0;

    void add(const std::uint8_t* rgbePixels, std::size_t pixelCount);
    void add(const ExponentSums& other);
    ExponentStatistics statistics() const;
};

ExponentStatistics computeExponentStatistics(const std::uint8_t* rgbePixels, std::size_t pixelCount);

// The same over the pixels of `rect` in RGBE rows of rowPixels pixels each (rect lies inside them). The
// pixels outside are taken as black, so they are not counted and not read.
ExponentStatistics computeExponentStatistics(const std::uint8_t* rgbePixels, std::size_t rowPixels,
                                             const PixelRect& rect);

// The same over an RGBE image's pixels with data (its dataRect): an image mostly black costs its data only.
ExponentStatistics computeExponentStatistics(const DecodedImage& rgbeImage);

// Writes "M: <max>, m: <min> -> <range> f-stops, mean: <mean>" and a newline, then flushes; for an
// image without lit pixels (count 0) "no lit pixels: every exponent byte is 0" instead.
void reportExponentStatistics(const ExponentStatistics& statistics, std::ostream& out);
