#pragma once

#include "DecodedImage.h"
#include "ExponentStatistics.h"
#include "SphereStatistics.h"

class ParallelRows;

// What the load gathers from an RGBE image's pixels with data (its dataRect), in one pass over its rows.
struct LoadStatistics {
    ExponentStatistics exponents;
    SphereStatistics sphere;
    double largestValue = 0; // as largestRgbeValue
};

// Shares the rows with the helper of `threads` when given. The results do not depend on how the rows
// were shared, but for the last bits of the histogram's bins (their sums are added in another order).
// The sphere statistics weigh the pixels as the image's placement (unset: equirectangular) lays them out.
LoadStatistics computeLoadStatistics(const DecodedImage& rgbeImage, ParallelRows* threads = nullptr);
// The same with the pixels laid out as `placement` says.
LoadStatistics computeLoadStatistics(const DecodedImage& rgbeImage, const SpherePlacement& placement,
                                     ParallelRows* threads = nullptr);
