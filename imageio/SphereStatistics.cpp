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

struct Direction {
    double x, y, z;
};

// The viewer's mapping of pixel centres to directions, used for every image: longitude 0 at the centre
// column growing to the right, latitude 90 at the top. Sines and cosines of each column's longitude and
// each row's latitude are worked out once rather than for every pixel the region looks at.
class PixelDirections {
public:
    PixelDirections(int width, int height)
        : sinLongitude(std::size_t(width)), cosLongitude(std::size_t(width)),
          sinLatitude(std::size_t(height)), cosLatitude(std::size_t(height)) {
        for (int x = 0; x < width; ++x) {
            const double longitude = ((x + 0.5) / width - 0.5) * 2 * pi;
            sinLongitude[std::size_t(x)] = std::sin(longitude);
            cosLongitude[std::size_t(x)] = std::cos(longitude);
        }
        for (int y = 0; y < height; ++y) {
            const double latitude = (0.5 - (y + 0.5) / height) * pi;
            sinLatitude[std::size_t(y)] = std::sin(latitude);
            cosLatitude[std::size_t(y)] = std::cos(latitude);
        }
    }
    Direction operator()(int x, int y) const {
        const double cosLat = cosLatitude[std::size_t(y)];
        return {cosLat * sinLongitude[std::size_t(x)], sinLatitude[std::size_t(y)],
                cosLat * cosLongitude[std::size_t(x)]};
    }

private:
    std::vector<double> sinLongitude, cosLongitude, sinLatitude, cosLatitude;
};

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
    const PixelDirections directions(width, height);
    const Direction centre = directions(peakX, peakY);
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
        const Direction d = directions(x, y);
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
            const Direction n = directions(nx, ny);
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
    return computeLoadStatistics(image).sphere;
}

SphereStatistics finishSphereStatistics(const DecodedImage& image, const RowWeights& weights,
                                        const SphereSums& sums) {
    SphereStatistics statistics;
    statistics.computed = true;
    statistics.equirectangular = image.width == 2 * image.height;
    const bool sphere = statistics.equirectangular;
    const PixelRect rect = image.dataRectOrWhole();
    const double illuminance = sums.illuminance;
    const std::vector<double>& solidAngles = sums.solidAngleBins;
    const std::vector<double>& upwards = sums.upwardBins;
    statistics.meanLuminance = sums.weightedSum / (4 * pi);
    statistics.illuminance = sphere ? illuminance : 0;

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

    if (sums.peak > 0) {
        statistics.light =
            findBrightestLight(image, weights, rect, sums.peakX, sums.peakY, sums.peak, sums.peakPixels);
        statistics.light.illuminanceShare =
            sphere && illuminance > 0 ? statistics.light.illuminance / illuminance : 0;
        if (!sphere) statistics.light.illuminance = 0;
    }
    return statistics;
}
