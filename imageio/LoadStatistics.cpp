#include "LoadStatistics.h"

#include "LargestValue.h"
#include "ParallelRows.h"
#include "RgbePixelScan.h"
#include "SphereSums.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace {

using namespace sphere_sums;

// Interleaved bins, so that neighbouring pixels of one bin do not wait on each other's store.
constexpr int lanes = 8;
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

// Adds each pixel's count and mantissa field to its bin, the lanes in turn.
void addToBins(std::uint64_t* packed, const std::uint16_t* bins, const float* luminance, int count) {
    const auto add = [&](int i, int lane) {
        packed[std::size_t(lane) * binCount + bins[i]] +=
            (std::uint64_t(1) << countShift) | (bitsOf(luminance[i]) & mantissaMask);
    };
    int i = 0;
    for (; i + lanes <= count; i += lanes)
#pragma GCC unroll 8
        for (int lane = 0; lane < lanes; ++lane)
            add(i + lane, lane);
    for (; i < count; ++i)
        add(i, i - (count & ~(lanes - 1)));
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
    std::vector<std::uint16_t> bins;
    ExponentSums exponents;
    std::uint32_t largestKey = 0;
    std::uint32_t largestBits = 0;
    std::atomic<bool> busy{false};
    // The value of a unit of the mantissa field for each float exponent field: 2^(exponent - 150), and
    // 2^-149 for exponent field 0.
    std::array<double, 256> unitOfExponent{};

    Partial() {
        for (int exponent = 0; exponent < 256; ++exponent)
            unitOfExponent[std::size_t(exponent)] = std::ldexp(1.0, std::max(exponent, 1) - 150);
    }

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
                double(significands) * unitOfExponent[std::size_t(exponent)] * upward;
        };
        for (int b = 0; b < blackBins; ++b)
            foldBin(b);
        for (int b = std::max(first, blackBins); b <= last; ++b)
            foldBin(b);
    }

    void addRow(const RgbePixelScan& scan, const std::uint8_t* row, int width, double solidAngle,
                double upward, RowResult& result) {
        luminances.resize(std::size_t(std::min(width, segmentPixels)));
        bins.resize(luminances.size());
        float* const luminance = luminances.data();
        double luminanceSum = 0;
        std::uint32_t largest = 0;
        for (int start = 0; start < width; start += segmentPixels) {
            const int count = std::min(width - start, segmentPixels);
            const RgbeStretchSums sums = scan(row + std::size_t(start) * 4, count, luminance, bins.data());
            addToBins(packed.data(), bins.data(), luminance, count);
            const OctaveEighths& eighths = scan.eighths();
            const int first =
                sums.smallestBitsMinusOne == ~0u ? 0 : eighths.binOfBits(sums.smallestBitsMinusOne + 1);
            fold(first, eighths.binOfBits(sums.largestBits), solidAngle, upward);
            luminanceSum += sums.luminanceSum;
            // Only a stretch that reaches the largest luminance this thread has seen can hold the image's.
            if (sums.largestBits > 0 && sums.largestBits >= std::max(largest, largestBits)) {
                if (sums.largestBits > largest) result.peakPixels = 0;
                for (int i = 0; i < count; ++i)
                    if (bitsOf(luminance[i]) == sums.largestBits && result.peakPixels++ == 0)
                        result.firstPeak = start + i;
            }
            largest = std::max(largest, sums.largestBits);
            exponents.add(sums.exponents);
            largestKey = std::max(largestKey, sums.largestKey);
        }
        result.luminanceSum = luminanceSum;
        result.largestBits = largest;
        largestBits = std::max(largestBits, largest);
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

struct LoadStatisticsGatherer::State {
    State(int imageWidth, int imageHeight, const PixelRect& dataRect, const SpherePlacement& pixelPlacement)
        : width(imageWidth), height(imageHeight), rect(dataRect), placement(pixelPlacement),
          sphere(imageWidth, imageHeight, pixelPlacement), rowsUniform(sphere.rowsUniform()),
          weights(sphere, rowsUniform ? imageHeight : 0), rows(std::size_t(rect.width > 0 ? rect.height : 0)) {}

    const int width, height;
    const PixelRect rect;
    const SpherePlacement placement;
    const PixelSphere sphere;
    // Layouts whose pixels weigh differently within a row gather the sphere's sums pixel by pixel when
    // finishing; the rows then only gather the rest (their bins weigh nothing).
    const bool rowsUniform;
    const RowWeights weights;
    const RgbePixelScan scan;
    // At most two threads work at once; each claims a partial that is free.
    std::array<Partial, 2> partials;
    std::vector<RowResult> rows;
    std::atomic<int> rowsAdded{0};
};

LoadStatisticsGatherer::LoadStatisticsGatherer(int width, int height, const PixelRect& rect,
                                               const SpherePlacement& placement)
    : state(std::make_unique<State>(width, height, rect, placement)) {}

LoadStatisticsGatherer::~LoadStatisticsGatherer() = default;

void LoadStatisticsGatherer::addRows(const std::uint8_t* firstRowPixels, int firstRow, int count) {
    State& s = *state;
    const PixelRect& rect = s.rect;
    const int first = std::max(firstRow, rect.y),
              end = std::min(firstRow + count, rect.y + int(s.rows.size()));
    if (first >= end) return;
    std::size_t claimed = 0;
    while (s.partials[claimed].busy.exchange(true, std::memory_order_acquire))
        claimed = (claimed + 1) % s.partials.size();
    Partial& partial = s.partials[claimed];
    for (int y = first; y < end; ++y) {
        const std::uint8_t* row =
            firstRowPixels + (std::size_t(y - firstRow) * std::size_t(s.width) + std::size_t(rect.x)) * 4;
        partial.addRow(s.scan, row, rect.width, s.rowsUniform ? s.weights.solidAngle[std::size_t(y)] : 0.0,
                       s.rowsUniform ? s.weights.upward[std::size_t(y)] : 0.0, s.rows[std::size_t(y - rect.y)]);
    }
    partial.busy.store(false, std::memory_order_release);
    s.rowsAdded.fetch_add(end - first, std::memory_order_relaxed);
}

bool LoadStatisticsGatherer::complete(const DecodedImage& image) const {
    const PixelRect rect = image.dataRectOrWhole();
    return image.layout == PixelLayout::RGBE && image.width == state->width &&
           image.height == state->height && rect.x == state->rect.x && rect.y == state->rect.y &&
           rect.width == state->rect.width && rect.height == state->rect.height &&
           sameWeights(image.placement.value_or(SpherePlacement{}), state->placement) &&
           state->rowsAdded.load(std::memory_order_relaxed) == int(state->rows.size());
}

LoadStatistics LoadStatisticsGatherer::finish(const DecodedImage& image) const {
    const State& s = *state;
    const PixelRect& rect = s.rect;
    const int readRows = int(s.rows.size());
    SphereSums sums;
    ExponentSums exponents;
    std::uint32_t largestKey = 0;
    for (const Partial& partial : s.partials) {
        for (int b = 0; b < binCount; ++b) {
            sums.solidAngleBins[std::size_t(b)] += partial.solidAngleBins[std::size_t(b)];
            sums.upwardBins[std::size_t(b)] += partial.upwardBins[std::size_t(b)];
        }
        exponents.add(partial.exponents);
        largestKey = std::max(largestKey, partial.largestKey);
    }
    if (!s.rowsUniform) {
        addWeightedPixels(image, s.sphere, sums);
    } else {
        // In row order, as one thread would add them.
        std::uint32_t peakBits = 0;
        for (const RowResult& row : s.rows)
            peakBits = std::max(peakBits, row.largestBits);
        for (int y = 0; y < s.height; ++y) {
            const double solidAngle = s.weights.solidAngle[std::size_t(y)];
            const bool rowRead = y >= rect.y && y < rect.y + readRows;
            sums.solidAngleBins[0] += solidAngle * (s.width - (rowRead ? rect.width : 0));
            if (!rowRead) continue;
            const RowResult& row = s.rows[std::size_t(y - rect.y)];
            sums.weightedSum += row.luminanceSum * solidAngle;
            sums.illuminance += row.luminanceSum * s.weights.upward[std::size_t(y)];
            if (peakBits > 0 && row.largestBits == peakBits) {
                if (sums.peakPixels == 0) {
                    sums.peakX = rect.x + row.firstPeak;
                    sums.peakY = y;
                }
                sums.peakPixels += row.peakPixels;
            }
        }
        std::memcpy(&sums.peak, &peakBits, sizeof peakBits);
        sums.solidAngleBins[0] += s.sphere.uncoveredSolidAngle();
    }

    LoadStatistics statistics;
    statistics.exponents = exponents.statistics();
    statistics.largestValue = rgbeValueOfKey(largestKey);
    statistics.sphere = finishSphereStatistics(image, s.sphere, sums);
    return statistics;
}

LoadStatistics computeLoadStatistics(const DecodedImage& image, ParallelRows* threads) {
    return computeLoadStatistics(image, image.placement.value_or(SpherePlacement{}), threads);
}

LoadStatistics computeLoadStatistics(const DecodedImage& image, const SpherePlacement& placement,
                                     ParallelRows* threads) {
    if (image.layout != PixelLayout::RGBE || image.width <= 0 || image.height <= 0) return {};
    const PixelRect rect = image.dataRectOrWhole();
    LoadStatisticsGatherer gatherer(image.width, image.height, rect, placement);
    const int readRows = rect.width > 0 ? rect.height : 0;
    const std::function<void(int, int)> work = [&](int first, int count) {
        const int y = rect.y + first;
        gatherer.addRows(image.pixels.data() + std::size_t(y) * std::size_t(image.width) * 4, y, count);
    };
    if (threads)
        threads->run(readRows, work, [] {});
    else if (readRows > 0)
        work(0, readRows);
    return gatherer.finish(image);
}
