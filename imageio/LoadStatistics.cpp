#include "LoadStatistics.h"

#include "LargestValue.h"
#include "ParallelRows.h"
#include "SphereSums.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

using namespace sphere_sums;

// Interleaved bins, so that neighbouring pixels of one bin do not wait on each other's store.
constexpr int lanes = 4;
// A bin's pixels of one row segment packed in 64 bits: their count from bit 40 up, the sum of their float
// mantissa fields below it. One integer addition per pixel, and the bin's luminance sum comes out exact.
constexpr int countShift = 40;
constexpr std::uint64_t mantissaMask = (std::uint64_t(1) << 23) - 1;
// Pixels per segment: the mantissa fields of all of them (each below 2^23) stay below 2^countShift.
constexpr int segmentPixels = 1 << 16;
constexpr int blackBins = binsPerStop;

std::uint32_t bitsOf(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// What one row contributes that is combined in row order.
struct RowResult {
    double luminanceSum = 0;
    std::uint32_t largestBits = 0; // the row's largest luminance, as float bits
    // Counted only when the row's largest may be the image's: pixels at it and the first of them.
    std::int32_t peakPixels = 0;
    std::int32_t firstPeak = 0;
};

// The sums of the rows one thread went over: integers, and per-bin sums of whole rows.
struct Partial {
    std::vector<std::uint64_t> packed = std::vector<std::uint64_t>(std::size_t(lanes) * binCount);
    std::vector<double> solidAngleBins = std::vector<double>(binCount);
    std::vector<double> upwardBins = std::vector<double>(binCount);
    std::vector<float> luminances;
    ExponentSums exponents;
    std::uint32_t largestKey = 0;
    std::uint32_t largestBits = 0;
    std::atomic<bool> busy{false};

    // Adds the packed bins [first, last] and the black ones to the histograms, weighted by the row's
    // solid angle and upward weight, and clears them.
    void fold(int first, int last, double solidAngle, double upward) {
        const auto foldBin = [&](int b) {
            std::uint64_t sum = 0;
            for (int lane = 0; lane < lanes; ++lane) {
                std::uint64_t& bin = packed[std::size_t(lane) * binCount + std::size_t(b)];
                sum += bin;
                bin = 0;
            }
            if (sum == 0) return;
            const std::uint64_t count = sum >> countShift,
                                mantissas = sum & ((std::uint64_t(1) << countShift) - 1);
            // Normal floats are (2^23 + mantissa) 2^(exponent - 150); those of exponent field 0 mantissa
            // 2^-149.
            const int exponent = b / binsPerStop;
            const std::uint64_t significands = (exponent > 0 ? count << 23 : 0) + mantissas;
            solidAngleBins[std::size_t(b)] += double(count) * solidAngle;
            upwardBins[std::size_t(b)] +=
                std::ldexp(double(significands), std::max(exponent, 1) - 150) * upward;
        };
        for (int b = 0; b < blackBins; ++b)
            foldBin(b);
        for (int b = std::max(first, blackBins); b <= last; ++b)
            foldBin(b);
    }

    void addRow(const LuminanceTables& luminanceOf, const OctaveEighths& eighths, const std::uint8_t* row,
                int width, double solidAngle, double upward, RowResult& result) {
        luminances.resize(std::size_t(width));
        float* const luminance = luminances.data();
        double sums[lanes] = {};
        std::uint32_t largest = 0, smallestMinusOne = ~0u;
        for (int start = 0; start < width; start += segmentPixels) {
            const int end = std::min(width, start + segmentPixels);
            for (int i = start; i < end; ++i) {
                const int lane = i & (lanes - 1);
                const float value = luminanceOf(row + std::size_t(i) * 4);
                luminance[i] = value;
                sums[lane] += value;
                const std::uint32_t bits = bitsOf(value);
                largest = std::max(largest, bits);
                smallestMinusOne = std::min(smallestMinusOne, bits - 1);
                packed[std::size_t(lane) * binCount + std::size_t(eighths.binOfBits(bits))] +=
                    (std::uint64_t(1) << countShift) | (bits & mantissaMask);
            }
            const int first = smallestMinusOne == ~0u ? 0 : eighths.binOfBits(smallestMinusOne + 1);
            fold(first, eighths.binOfBits(largest), solidAngle, upward);
        }
        result.luminanceSum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
        result.largestBits = largest;
        // Only a row that reaches the largest luminance this thread has seen can hold the image's.
        if (largest > 0 && largest >= largestBits) {
            largestBits = largest;
            for (int i = 0; i < width; ++i)
                if (bitsOf(luminance[i]) == largest) {
                    if (result.peakPixels++ == 0) result.firstPeak = i;
                }
        }

        ExponentSums rowExponents;
        rowExponents.add(row, std::size_t(width));
        exponents.add(rowExponents);
        // Pixels of a smaller exponent than the largest value seen so far cannot be larger: most rows
        // need no look at their mantissas.
        if (rowExponents.largestE >= largestKey >> 8) {
            std::uint32_t key = largestKey;
            for (int i = 0; i < width; ++i) {
                const std::uint8_t* p = row + std::size_t(i) * 4;
                key = std::max(key, std::uint32_t(p[3]) << 8 | std::max({p[0], p[1], p[2]}));
            }
            largestKey = key;
        }
    }
};

// The sphere sums of a layout whose pixels weigh differently within a row (cube faces, angular maps),
// pixel by pixel; pixels that no direction falls in are left out, those outside the data rectangle are
// black.
void addWeightedPixels(const DecodedImage& image, const PixelSphere& sphere, SphereSums& sums) {
    const LuminanceTables luminanceOf;
    const OctaveEighths eighths;
    const PixelRect rect = image.dataRectOrWhole();
    std::uint32_t peakBits = 0;
    std::vector<PixelWeight> weights;
    for (int y = 0; y < image.height; ++y) {
        sphere.rowWeights(y, weights);
        for (int x = 0; x < image.width; ++x) {
            const PixelWeight weight = weights[std::size_t(x)];
            if (weight.solidAngle <= 0) continue;
            const bool read =
                x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
            const float luminance =
                read ? luminanceOf(image.pixels.data() +
                                   (std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4)
                     : 0.0f;
            const int bin = eighths.binOf(luminance);
            sums.solidAngleBins[std::size_t(bin)] += weight.solidAngle;
            sums.upwardBins[std::size_t(bin)] += luminance * weight.upward;
            sums.weightedSum += luminance * weight.solidAngle;
            sums.illuminance += luminance * weight.upward;
            const std::uint32_t bits = bitsOf(luminance);
            if (bits == 0 || bits < peakBits) continue;
            if (bits > peakBits) {
                peakBits = bits;
                sums.peakPixels = 0;
                sums.peakX = x;
                sums.peakY = y;
            }
            ++sums.peakPixels;
        }
    }
    std::memcpy(&sums.peak, &peakBits, sizeof peakBits);
}

} // namespace

LoadStatistics computeLoadStatistics(const DecodedImage& image, ParallelRows* threads) {
    return computeLoadStatistics(image, image.placement.value_or(SpherePlacement{}), threads);
}

LoadStatistics computeLoadStatistics(const DecodedImage& image, const SpherePlacement& placement,
                                     ParallelRows* threads) {
    LoadStatistics statistics;
    if (image.layout != PixelLayout::RGBE || image.width <= 0 || image.height <= 0) return statistics;
    const PixelSphere sphere(image.width, image.height, placement);
    // Layouts whose pixels weigh differently within a row gather the sphere's sums pixel by pixel
    // below; the pass over the rows then only gathers the rest (its bins weigh nothing).
    const bool rowsUniform = sphere.rowsUniform();
    const RowWeights weights = rowsUniform ? RowWeights(sphere, image.height) : RowWeights(sphere, 0);
    const PixelRect rect = image.dataRectOrWhole();
    const int readRows = rect.width > 0 ? rect.height : 0;
    const LuminanceTables luminanceOf;
    const OctaveEighths eighths;

    // At most two threads work at once; each claims a partial that is free.
    std::array<Partial, 2> partials;
    std::vector<RowResult> rows(std::size_t(std::max(readRows, 0)));
    const std::function<void(int, int)> work = [&](int first, int count) {
        std::size_t claimed = 0;
        while (partials[claimed].busy.exchange(true, std::memory_order_acquire))
            claimed = (claimed + 1) % partials.size();
        Partial& partial = partials[claimed];
        for (int r = first; r < first + count; ++r) {
            const int y = rect.y + r;
            const std::uint8_t* row =
                image.pixels.data() + (std::size_t(y) * std::size_t(image.width) + std::size_t(rect.x)) * 4;
            partial.addRow(luminanceOf, eighths, row, rect.width,
                           rowsUniform ? weights.solidAngle[std::size_t(y)] : 0.0,
                           rowsUniform ? weights.upward[std::size_t(y)] : 0.0, rows[std::size_t(r)]);
        }
        partial.busy.store(false, std::memory_order_release);
    };
    if (threads)
        threads->run(readRows, work, [] {});
    else if (readRows > 0)
        work(0, readRows);

    SphereSums sums;
    ExponentSums exponents;
    std::uint32_t largestKey = 0;
    for (const Partial& partial : partials) {
        for (int b = 0; b < binCount; ++b) {
            sums.solidAngleBins[std::size_t(b)] += partial.solidAngleBins[std::size_t(b)];
            sums.upwardBins[std::size_t(b)] += partial.upwardBins[std::size_t(b)];
        }
        exponents.add(partial.exponents);
        largestKey = std::max(largestKey, partial.largestKey);
    }
    if (!rowsUniform) {
        addWeightedPixels(image, sphere, sums);
    } else {
        // In row order, as one thread would add them.
        std::uint32_t peakBits = 0;
        for (const RowResult& row : rows)
            peakBits = std::max(peakBits, row.largestBits);
        for (int y = 0; y < image.height; ++y) {
            const double solidAngle = weights.solidAngle[std::size_t(y)];
            const bool rowRead = y >= rect.y && y < rect.y + readRows;
            sums.solidAngleBins[0] += solidAngle * (image.width - (rowRead ? rect.width : 0));
            if (!rowRead) continue;
            const RowResult& row = rows[std::size_t(y - rect.y)];
            sums.weightedSum += row.luminanceSum * solidAngle;
            sums.illuminance += row.luminanceSum * weights.upward[std::size_t(y)];
            if (peakBits > 0 && row.largestBits == peakBits) {
                if (sums.peakPixels == 0) {
                    sums.peakX = rect.x + row.firstPeak;
                    sums.peakY = y;
                }
                sums.peakPixels += row.peakPixels;
            }
        }
        std::memcpy(&sums.peak, &peakBits, sizeof peakBits);
        sums.solidAngleBins[0] += sphere.uncoveredSolidAngle();
    }

    statistics.exponents = exponents.statistics();
    statistics.largestValue = rgbeValueOfKey(largestKey);
    statistics.sphere = finishSphereStatistics(image, sphere, sums);
    return statistics;
}
