#include "SphereStatistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <utility>

namespace {

constexpr double pi = 3.14159265358979323846;
// Eighths of a stop over the float range: a float's exponent and, looked up from its top seven mantissa
// bits, the eighth of the octave they lie in.
constexpr int binsPerStop = LuminanceHistogram::binsPerStop;
constexpr int binCount = 256 * binsPerStop;
// Bins whose float exponent field is 0 hold zero and values below 2^-126.
constexpr int blackBins = binsPerStop;
// Interleaved histograms, so that neighbouring pixels of one bin do not wait on each other's store.
constexpr int lanes = 4;
constexpr double brightestFraction = 0.01;
constexpr double regionStops = 3;
constexpr double regionRadiusDegrees = 10;

// Luminance of an RGBE pixel in single precision from four table look-ups.
struct LuminanceTables {
    std::array<float, 256> red{}, green{}, blue{}, scale{};
    LuminanceTables() {
        for (int m = 1; m < 256; ++m) {
            red[m] = static_cast<float>(0.2126 * (m + 0.5));
            green[m] = static_cast<float>(0.7152 * (m + 0.5));
            blue[m] = static_cast<float>(0.0722 * (m + 0.5));
        }
        for (int e = 1; e < 256; ++e)
            scale[e] = static_cast<float>(std::ldexp(1.0, e - 136));
    }
    float operator()(const std::uint8_t* p) const {
        return (red[p[0]] + green[p[1]] + blue[p[2]]) * scale[p[3]];
    }
};

struct OctaveEighths {
    std::array<std::uint8_t, 128> of{};
    OctaveEighths() {
        for (int j = 0; j < 128; ++j)
            of[std::size_t(j)] =
                static_cast<std::uint8_t>(std::floor(binsPerStop * std::log2(1 + (j + 0.5) / 128)));
    }
    int binOf(float luminance) const {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &luminance, sizeof bits);
        return static_cast<int>((bits >> 23) * binsPerStop + of[(bits >> 16) & 127]);
    }
};

// Solid angle of one pixel of each row, and the weight cos(theta) d(omega) of its part in the upper
// hemisphere: integrals over the row's latitude band, so that the rows sum to 4 pi and pi exactly.
struct RowWeights {
    std::vector<double> solidAngle, upward;
    RowWeights(int width, int height, bool sphere)
        : solidAngle(std::size_t(height)), upward(std::size_t(height)) {
        const double perColumn = 2 * pi / width;
        for (int y = 0; y < height; ++y) {
            if (!sphere) {
                solidAngle[std::size_t(y)] = 4 * pi / (double(width) * height);
                continue;
            }
            const double top = std::sin(pi / 2 - pi * y / height);
            const double bottom = std::sin(pi / 2 - pi * (y + 1) / height);
            solidAngle[std::size_t(y)] = perColumn * (top - bottom);
            const double upperBottom = std::max(bottom, 0.0);
            upward[std::size_t(y)] = top > 0 ? perColumn * (top * top - upperBottom * upperBottom) / 2 : 0;
        }
    }
};

struct Direction {
    double x, y, z;
};

// The viewer's mapping of image positions to directions, used for every image.
Direction directionOf(double column, double row, int width, int height) {
    const double longitude = (column / width - 0.5) * 2 * pi;
    const double latitude = (0.5 - row / height) * pi;
    return {std::cos(latitude) * std::sin(longitude), std::sin(latitude),
            std::cos(latitude) * std::cos(longitude)};
}

// Grows the region from the peak pixel over its 4-neighbours (wrapping at the 360 degree seam).
BrightestLight findBrightestLight(const DecodedImage& image, const RowWeights& weights, const PixelRect& rect,
                                  int peakX, int peakY, float peak, std::int64_t peakPixels) {
    BrightestLight light;
    light.found = true;
    light.peakLuminance = peak;
    light.peakPixels = peakPixels;
    light.looksClipped = peakPixels >= clippedPeakPixels;
    const LuminanceTables luminanceOf;
    const int width = image.width, height = image.height;
    const Direction centre = directionOf(peakX + 0.5, peakY + 0.5, width, height);
    const double nearest = std::cos(regionRadiusDegrees * pi / 180);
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
        const double omega = weights.solidAngle[std::size_t(y)];
        const Direction d = directionOf(x + 0.5, y + 0.5, width, height);
        flux += luminance * omega;
        sx += luminance * omega * d.x;
        sy += luminance * omega * d.y;
        sz += luminance * omega * d.z;
        light.solidAngle += omega;
        light.illuminance += luminance * weights.upward[std::size_t(y)];
        const std::pair<int, int> neighbours[] = {
            {(x + 1) % width, y}, {(x + width - 1) % width, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& [nx, ny] : neighbours) {
            if (ny < rect.y || ny >= rect.y + rect.height || nx < rect.x || nx >= rect.x + rect.width)
                continue;
            const std::size_t index = std::size_t(ny) * std::size_t(width) + std::size_t(nx);
            if (visited[index]) continue;
            visited[index] = true;
            const Direction n = directionOf(nx + 0.5, ny + 0.5, width, height);
            if (n.x * centre.x + n.y * centre.y + n.z * centre.z < nearest) continue;
            if (luminanceOf(image.pixels.data() + index * 4) < threshold) continue;
            queue.emplace_back(nx, ny);
        }
    }
    const double length = std::sqrt(sx * sx + sy * sy + sz * sz);
    const Direction mean = flux > 0 && length > 0 ? Direction{sx / length, sy / length, sz / length} : centre;
    light.azimuthDegrees = std::atan2(mean.x, mean.z) * 180 / pi;
    light.elevationDegrees = std::asin(std::clamp(mean.y, -1.0, 1.0)) * 180 / pi;
    light.column = (light.azimuthDegrees / 360 + 0.5) * width;
    light.row = (0.5 - light.elevationDegrees / 180) * height;
    return light;
}

} // namespace

double rgbeLuminance(const std::uint8_t* rgbe) {
    if (rgbe[3] == 0) return 0;
    const auto channel = [&](std::uint8_t m) { return m != 0 ? std::ldexp(m + 0.5, rgbe[3] - 136) : 0.0; };
    return 0.2126 * channel(rgbe[0]) + 0.7152 * channel(rgbe[1]) + 0.0722 * channel(rgbe[2]);
}

SphereStatistics computeSphereStatistics(const DecodedImage& image) {
    SphereStatistics statistics;
    if (image.layout != PixelLayout::RGBE || image.width <= 0 || image.height <= 0) return statistics;
    statistics.computed = true;
    statistics.equirectangular = image.width == 2 * image.height;
    const bool sphere = statistics.equirectangular;
    const RowWeights weights(image.width, image.height, sphere);
    const PixelRect rect = image.dataRectOrWhole();
    const LuminanceTables luminanceOf;
    const OctaveEighths eighths;

    // Per lane: solid angle and upward-weighted luminance per bin.
    std::vector<double> solidAngleBins(std::size_t(lanes) * binCount),
        upwardBins(std::size_t(lanes) * binCount);
    double weightedSum = 0, illuminance = 0, unreadBlack = 0;
    float peak = -1;
    std::int64_t peakPixels = 0;
    int peakX = 0, peakY = 0;
    for (int y = 0; y < image.height; ++y) {
        const double omega = weights.solidAngle[std::size_t(y)];
        const double upward = weights.upward[std::size_t(y)];
        const bool rowRead = y >= rect.y && y < rect.y + rect.height && rect.width > 0;
        unreadBlack += omega * (image.width - (rowRead ? rect.width : 0));
        if (!rowRead) continue;
        const std::uint8_t* row =
            image.pixels.data() + (std::size_t(y) * std::size_t(image.width) + std::size_t(rect.x)) * 4;
        double sums[lanes] = {};
        for (int i = 0; i < rect.width; ++i) {
            const int lane = i & (lanes - 1);
            const float luminance = luminanceOf(row + std::size_t(i) * 4);
            sums[lane] += luminance;
            const std::size_t bin = std::size_t(lane) * binCount + std::size_t(eighths.binOf(luminance));
            solidAngleBins[bin] += omega;
            if (upward > 0) upwardBins[bin] += luminance * upward;
            if (luminance >= peak) {
                if (luminance > peak) {
                    peak = luminance;
                    peakPixels = 0;
                    peakX = rect.x + i;
                    peakY = y;
                }
                ++peakPixels;
            }
        }
        const double rowSum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
        weightedSum += rowSum * omega;
        illuminance += rowSum * upward;
    }
    statistics.meanLuminance = weightedSum / (4 * pi);
    statistics.illuminance = sphere ? illuminance : 0;

    std::vector<double> solidAngles(binCount), upwards(binCount);
    for (int lane = 0; lane < lanes; ++lane)
        for (int b = 0; b < binCount; ++b) {
            solidAngles[std::size_t(b)] += solidAngleBins[std::size_t(lane) * binCount + std::size_t(b)];
            upwards[std::size_t(b)] += upwardBins[std::size_t(lane) * binCount + std::size_t(b)];
        }
    solidAngles[0] += unreadBlack;

    LuminanceHistogram& histogram = statistics.histogram;
    for (int b = 0; b < blackBins; ++b)
        histogram.blackShare += solidAngles[std::size_t(b)] / (4 * pi);
    int first = binCount, last = -1;
    for (int b = blackBins; b < binCount; ++b)
        if (solidAngles[std::size_t(b)] > 0) {
            first = std::min(first, b);
            last = b;
        }
    if (last >= first) {
        histogram.firstStop = double(first) / binsPerStop - 127;
        for (int b = first; b <= last; ++b)
            histogram.bins.push_back(solidAngles[std::size_t(b)] / (4 * pi));
    }

    // The brightest 1 %: whole bins from the top, and the share of the last bin that completes it.
    if (sphere && illuminance > 0) {
        double remaining = brightestFraction * 4 * pi, fromBrightest = 0;
        for (int b = binCount - 1; b >= 0 && remaining > 0; --b) {
            const double taken = std::min(remaining, solidAngles[std::size_t(b)]);
            if (taken <= 0) continue;
            fromBrightest += upwards[std::size_t(b)] * (taken / solidAngles[std::size_t(b)]);
            remaining -= taken;
        }
        statistics.brightestPercentShare = fromBrightest / illuminance;
    }

    if (peak > 0) {
        statistics.light = findBrightestLight(image, weights, rect, peakX, peakY, peak, peakPixels);
        statistics.light.illuminanceShare =
            sphere && illuminance > 0 ? statistics.light.illuminance / illuminance : 0;
        if (!sphere) statistics.light.illuminance = 0;
    }
    return statistics;
}
