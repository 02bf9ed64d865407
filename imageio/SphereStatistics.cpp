/*
 * Turns the sums gathered over an image's pixels into its light figures. The mean, the
 * illuminance, the histogram and the share of the brightest part come from the sums and bins
 * alone; the pixels are read again only to grow the region around the peak. That region spreads
 * from neighbour to neighbour on the sphere, and its summed directions give the light's position.
 * Shares are fractions of 4 pi, the solid angle of the full sphere.
 */
#include "SphereStatistics.h"

#include "LoadStatistics.h"
#include "SphereSums.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

namespace {

using namespace sphere_sums;

// Bins whose float exponent field is 0 hold zero and values below 2^-126.
constexpr int blackBins = binsPerStop;
constexpr double brightestFraction = 0.01;
constexpr double regionStops = 3;
constexpr double regionRadiusDegrees = 10;

double dot(const SphereDirection& a, const SphereDirection& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A vector of length zero comes back unchanged, where dividing would give NaN.
SphereDirection normalised(const SphereDirection& d) {
    const double length = std::sqrt(dot(d, d));
    return length > 0 ? SphereDirection{d.x / length, d.y / length, d.z / length} : d;
}

// Grows the region from the peak pixel over its neighbours on the sphere (across face edges and the
// 360 degree seam).
BrightestLight findBrightestLight(const DecodedImage& image, const PixelSphere& sphere, const PixelRect& rect,
                                  int peakX, int peakY, float peak, std::int64_t peakPixels) {
    BrightestLight light;
    light.found = true;
    light.peakLuminance = peak;
    light.peakPixels = peakPixels;
    light.looksClipped = peakPixels >= clippedPeakPixels;
    const LuminanceTables luminanceOf;
    const int width = image.width, height = image.height;
    const auto directionAt = [&](int x, int y) {
        return normalised(sphere.direction(x + 0.5, y + 0.5).value_or(SphereDirection{}));
    };
    const SphereDirection centre = directionAt(peakX, peakY);
    // Unit vectors lie within 10 degrees of each other when their dot product is at least this
    // cosine, about 0.985, so no pixel needs an arc cosine.
    const double nearest = std::cos(regionRadiusDegrees * pi / 180);
    // Three stops are a factor of 8: a peak of 80 admits neighbours down to 10.
    const float threshold = static_cast<float>(peak * std::exp2(-regionStops));
    std::vector<bool> visited(std::size_t(width) * std::size_t(height));
    std::deque<std::pair<int, int>> queue{{peakX, peakY}};
    visited[std::size_t(peakY) * std::size_t(width) + std::size_t(peakX)] = true;
    double flux = 0, sx = 0, sy = 0, sz = 0;
    while (!queue.empty()) {
        const auto [x, y] = queue.front();
        queue.pop_front();
        const float luminance =
            luminanceOf(image.pixels.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4);
        const PixelWeight weight = sphere.weight(x, y);
        const SphereDirection d = directionAt(x, y);
        flux += luminance * weight.solidAngle;
        sx += luminance * weight.solidAngle * d.x;
        sy += luminance * weight.solidAngle * d.y;
        sz += luminance * weight.solidAngle * d.z;
        light.solidAngle += weight.solidAngle;
        // The upward weight already contains the solid angle as well as the cosine, so it is not
        // multiplied by solidAngle again.
        light.illuminance += luminance * weight.upward;
        const std::pair<int, int> steps[] = {{1, 0}, {-1, 0}, {0, -1}, {0, 1}};
        for (const auto& [dx, dy] : steps) {
            const auto next = sphere.neighbour(x, y, dx, dy);
            if (!next) continue;
            const auto [nx, ny] = *next;
            // Pixels outside the data rectangle count as black and must not be read, so this test
            // comes before the luminance look-up.
            if (ny < rect.y || ny >= rect.y + rect.height || nx < rect.x || nx >= rect.x + rect.width)
                continue;
            const std::size_t index = std::size_t(ny) * std::size_t(width) + std::size_t(nx);
            if (visited[index]) continue;
            // Marked before the remaining tests, so a rejected pixel is not tested again and an
            // accepted one is queued and summed only once.
            visited[index] = true;
            // The angle is measured from the peak, not from the pixel just left, so a long bright
            // strip cannot carry the region beyond the radius.
            if (dot(directionAt(nx, ny), centre) < nearest) continue;
            if (luminanceOf(image.pixels.data() + index * 4) < threshold) continue;
            queue.emplace_back(nx, ny);
        }
    }
    // The summed directions are scaled back to unit length; if they cancel out or carry no light,
    // the peak's own direction is used.
    const double length = std::sqrt(sx * sx + sy * sy + sz * sz);
    const SphereDirection mean =
        flux > 0 && length > 0 ? SphereDirection{sx / length, sy / length, sz / length} : centre;
    // Azimuth 0 is +z and grows towards +x: a mean of (1, 0, 0) gives 90 degrees.
    light.azimuthDegrees = std::atan2(mean.x, mean.z) * 180 / pi;
    // Rounding can leave y slightly above 1, for which asin would return NaN.
    light.elevationDegrees = std::asin(std::clamp(mean.y, -1.0, 1.0)) * 180 / pi;
    const auto position = sphere.positionOf(mean);
    light.column = position ? position->first : peakX + 0.5;
    light.row = position ? position->second : peakY + 0.5;
    return light;
}

} // namespace

double rgbeLuminance(const std::uint8_t* rgbe) {
    if (rgbe[3] == 0) return 0;
    // For example, mantissa 128 with exponent byte 129 gives 128.5 / 128, about 1.004.
    const auto channel = [&](std::uint8_t m) { return m != 0 ? std::ldexp(m + 0.5, rgbe[3] - 136) : 0.0; };
    return 0.2126 * channel(rgbe[0]) + 0.7152 * channel(rgbe[1]) + 0.0722 * channel(rgbe[2]);
}

SphereStatistics computeSphereStatistics(const DecodedImage& image) {
    return computeLoadStatistics(image).sphere;
}

SphereStatistics computeSphereStatistics(const DecodedImage& image, const SpherePlacement& placement) {
    return computeLoadStatistics(image, placement).sphere;
}

// The sums must come from this same image and layout, since their peak position is used directly
// as an index into the pixels.
SphereStatistics finishSphereStatistics(const DecodedImage& image, const PixelSphere& pixelSphere,
                                        const SphereSums& sums) {
    SphereStatistics statistics;
    statistics.computed = true;
    statistics.onSphere = pixelSphere.onSphere();
    const bool sphere = statistics.onSphere;
    const PixelRect rect = image.dataRectOrWhole();
    const double illuminance = sums.illuminance;
    const std::vector<double>& solidAngles = sums.solidAngleBins;
    const std::vector<double>& upwards = sums.upwardBins;
    statistics.meanLuminance = sums.weightedSum / (4 * pi);
    statistics.illuminance = sphere ? illuminance : 0;

    LuminanceHistogram& histogram = statistics.histogram;
    for (int b = 0; b < blackBins; ++b)
        histogram.blackShare += solidAngles[std::size_t(b)] / (4 * pi);
    // The limits start crossed, so an image with nothing but black leaves last below first and
    // gets no bins.
    int first = binCount, last = -1;
    for (int b = blackBins; b < binCount; ++b)
        if (solidAngles[std::size_t(b)] > 0) {
            first = std::min(first, b);
            last = b;
        }
    if (last >= first) {
        // Takes off the float exponent bias: bin 1016 starts at 1016 / 8 - 127 = 0, which is
        // luminance 1.
        histogram.firstStop = double(first) / binsPerStop - 127;
        // Empty bins in between are kept, because a bin's stop follows from its index.
        for (int b = first; b <= last; ++b)
            histogram.bins.push_back(solidAngles[std::size_t(b)] / (4 * pi));
    }

    // The brightest 1 %: whole bins from the top, and the share of the last bin that completes it.
    if (sphere && illuminance > 0) {
        double remaining = brightestFraction * 4 * pi, fromBrightest = 0;
        for (int b = binCount - 1; b >= 0 && remaining > 0; --b) {
            const double taken = std::min(remaining, solidAngles[std::size_t(b)]);
            // Skipping empty bins also keeps the division below from being 0 / 0.
            if (taken <= 0) continue;
            // A bin that is only partly needed counts pro rata: with 0.05 sr remaining and 0.2 sr
            // in the bin, a quarter of its upward light is added.
            fromBrightest += upwards[std::size_t(b)] * (taken / solidAngles[std::size_t(b)]);
            remaining -= taken;
        }
        statistics.brightestPercentShare = fromBrightest / illuminance;
    }

    // The peak is -1 when no pixel was read and 0 when all were black; the light then stays not
    // found.
    if (sums.peak > 0) {
        statistics.light =
            findBrightestLight(image, pixelSphere, rect, sums.peakX, sums.peakY, sums.peak, sums.peakPixels);
        statistics.light.illuminanceShare =
            sphere && illuminance > 0 ? statistics.light.illuminance / illuminance : 0;
        if (!sphere) statistics.light.illuminance = 0;
    }
    return statistics;
}
