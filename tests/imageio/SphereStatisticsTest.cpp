#include "SphereStatistics.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>

namespace {

constexpr double pi = 3.14159265358979323846;
using Rgbe = std::array<std::uint8_t, 4>;

// Grey RGBE pixels: 128.5 2^(E - 136) in every channel, so that the luminance is that value.
constexpr Rgbe background{128, 128, 128, 129}; // 1.00390625
constexpr Rgbe bright{128, 128, 128, 145};     // 2^16 times that

double valueOf(const Rgbe& rgbe) {
    return rgbeLuminance(rgbe.data());
}

DecodedImage rgbeImage(int width, int height, const std::function<Rgbe(int, int)>& pixel) {
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.layout = PixelLayout::RGBE;
    image.pixels = PixelBuffer(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgbe value = pixel(x, y);
            std::copy(value.begin(), value.end(), image.pixels.data() + (std::size_t(y) * width + x) * 4);
        }
    return image;
}

struct Direction {
    double x, y, z;
};

// Longitude 0 at the centre column growing to the right, latitude 90 at the top row.
Direction fromAngles(double longitudeDegrees, double latitudeDegrees) {
    const double lon = longitudeDegrees * pi / 180, lat = latitudeDegrees * pi / 180;
    return {std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
}

double dot(Direction a, Direction b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Whether the centre of pixel (x, y) of an equirectangular image lies within radius of the direction.
bool inDisc(int x, int y, int width, int height, Direction centre, double radiusDegrees) {
    const Direction d = fromAngles(((x + 0.5) / width - 0.5) * 360, (0.5 - (y + 0.5) / height) * 180);
    return dot(d, centre) >= std::cos(radiusDegrees * pi / 180);
}

TEST(SphereStatistics, UniformSphereHasMeanLAndIlluminancePiL) {
    for (const auto& [width, height] : {std::pair{512, 256}, std::pair{64, 32}, std::pair{30, 15}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const SphereStatistics statistics =
            computeSphereStatistics(rgbeImage(width, height, [](int, int) { return background; }));
        const double L = valueOf(background);
        ASSERT_TRUE(statistics.computed);
        EXPECT_TRUE(statistics.onSphere);
        EXPECT_NEAR(statistics.meanLuminance, L, 1e-6 * L);
        EXPECT_NEAR(statistics.illuminance, pi * L, 1e-6 * L);
        // All of the sphere is equally bright: the brightest 1 % gives 1 % of the light.
        EXPECT_NEAR(statistics.brightestPercentShare, 0.01, 1e-6);
        // One bin holds it all; every pixel shares the largest value.
        const double total =
            std::accumulate(statistics.histogram.bins.begin(), statistics.histogram.bins.end(), 0.0);
        EXPECT_NEAR(total, 1.0, 1e-9);
        ASSERT_EQ(statistics.histogram.bins.size(), 1u);
        EXPECT_LE(statistics.histogram.firstStop, std::log2(L));
        EXPECT_GT(statistics.histogram.firstStop + 1.0 / LuminanceHistogram::binsPerStop, std::log2(L));
        EXPECT_TRUE(statistics.light.looksClipped);
    }
}

// A disc of radius 3 degrees, 16 stops brighter than the rest, at several places; the rest black or not.
TEST(SphereStatistics, BrightDiscGivesItsDirectionShareAndIlluminance) {
    struct Case {
        double longitude, latitude;
        Rgbe rest;
    };
    const Case cases[] = {
        {60, 30, {0, 0, 0, 0}}, {60, 30, background}, {-150, 55, background}, {179, 10, background}};
    constexpr int width = 2048, height = 1024;
    constexpr double radius = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE("disc at " + std::to_string(c.longitude) + ", " + std::to_string(c.latitude));
        const Direction centre = fromAngles(c.longitude, c.latitude);
        const SphereStatistics statistics =
            computeSphereStatistics(rgbeImage(width, height, [&](int x, int y) {
                return inDisc(x, y, width, height, centre, radius) ? bright : c.rest;
            }));
        const BrightestLight& light = statistics.light;
        ASSERT_TRUE(light.found);
        const double seen = dot(fromAngles(light.azimuthDegrees, light.elevationDegrees), centre);
        EXPECT_LT(std::acos(std::min(seen, 1.0)) * 180 / pi, 0.1);
        // Closed forms: a cap of angular radius a has solid angle 2 pi (1 - cos a), and a cap of radiance
        // L centred at elevation b lights an upward plane with L pi sin^2(a) sin(b).
        const double a = radius * pi / 180, b = c.latitude * pi / 180;
        const double capSolidAngle = 2 * pi * (1 - std::cos(a));
        EXPECT_NEAR(light.solidAngle, capSolidAngle, 0.02 * capSolidAngle);
        const double discIlluminance = valueOf(bright) * pi * std::sin(a) * std::sin(a) * std::sin(b);
        EXPECT_NEAR(light.illuminance, discIlluminance, 0.02 * discIlluminance);
        const double rest = c.rest[3] == 0 ? 0 : valueOf(c.rest);
        const double restIlluminance = rest * (pi - pi * std::sin(a) * std::sin(a) * std::sin(b));
        const double total = discIlluminance + restIlluminance;
        EXPECT_NEAR(statistics.illuminance, total, 0.02 * total);
        EXPECT_NEAR(light.illuminanceShare, discIlluminance / total, 0.02 * discIlluminance / total);
        EXPECT_NEAR(statistics.meanLuminance,
                    (valueOf(bright) * capSolidAngle + rest * (4 * pi - capSolidAngle)) / (4 * pi),
                    0.02 * statistics.meanLuminance);
        EXPECT_DOUBLE_EQ(light.peakLuminance, valueOf(bright));
        // The disc covers far less than 1 % of the sphere: the brightest 1 % holds all of its light.
        EXPECT_GE(statistics.brightestPercentShare, 0.98 * discIlluminance / total);
        EXPECT_TRUE(light.looksClipped);
    }
}

// The top rows 10 stops brighter: the histogram's two bins weigh their latitude bands on a 2:1 image and
// their rows on any other.
TEST(SphereStatistics, HistogramWeighsSolidAngleOnlyOnTwoToOneImages) {
    struct Case {
        int width, height;
        bool sphere;
    };
    for (const Case& c : {Case{400, 200, true}, Case{300, 200, false}, Case{200, 200, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        constexpr int brightRows = 40;
        const Rgbe brighter{128, 128, 128, 139};
        const SphereStatistics statistics = computeSphereStatistics(
            rgbeImage(c.width, c.height, [&](int, int y) { return y < brightRows ? brighter : background; }));
        EXPECT_EQ(statistics.onSphere, c.sphere);
        const LuminanceHistogram& histogram = statistics.histogram;
        ASSERT_EQ(histogram.bins.size(), std::size_t(10 * LuminanceHistogram::binsPerStop + 1));
        const double brightShare = c.sphere ? (1 - std::sin(pi / 2 - pi * brightRows / c.height)) / 2
                                            : double(brightRows) / c.height;
        EXPECT_NEAR(histogram.bins.back(), brightShare, 1e-9);
        EXPECT_NEAR(histogram.bins.front(), 1 - brightShare, 1e-9);
        const double mean = valueOf(brighter) * brightShare + valueOf(background) * (1 - brightShare);
        EXPECT_NEAR(statistics.meanLuminance, mean, 1e-6 * mean);
        if (c.sphere) {
            // The bright cap above latitude phi lights the plane with L pi cos^2(phi).
            const double phi = pi / 2 - pi * brightRows / c.height;
            const double expected = pi * (valueOf(brighter) * std::cos(phi) * std::cos(phi) +
                                          valueOf(background) * std::sin(phi) * std::sin(phi));
            EXPECT_NEAR(statistics.illuminance, expected, 1e-6 * expected);
        } else {
            EXPECT_EQ(statistics.illuminance, 0);
        }
    }
}

// An image that is not 2:1 still names where its brightest light is, in the viewer's mapping.
TEST(SphereStatistics, BrightestLightOfAnImageThatIsNotTwoToOne) {
    const SphereStatistics statistics = computeSphereStatistics(rgbeImage(300, 100, [](int x, int y) {
        return x >= 200 && x < 204 && y >= 20 && y < 22 ? bright : background;
    }));
    ASSERT_TRUE(statistics.light.found);
    EXPECT_NEAR(statistics.light.column, 202, 0.05);
    EXPECT_NEAR(statistics.light.row, 21, 0.05);
    EXPECT_EQ(statistics.light.peakPixels, 8);
    EXPECT_EQ(statistics.light.illuminanceShare, 0);
    EXPECT_NEAR(statistics.light.solidAngle, 8 * 4 * pi / 30000, 1e-12);
}

TEST(SphereStatistics, ASinglePeakPixelIsNotClippedAndBlackHasNoLight) {
    const SphereStatistics single = computeSphereStatistics(rgbeImage(64, 32, [](int x, int y) {
        const std::uint8_t mantissa = static_cast<std::uint8_t>(100 + x + y);
        return x == 40 && y == 10 ? Rgbe{200, 200, 200, 140} : Rgbe{mantissa, mantissa, mantissa, 128};
    }));
    EXPECT_EQ(single.light.peakPixels, 1);
    EXPECT_FALSE(single.light.looksClipped);

    const SphereStatistics black = computeSphereStatistics(rgbeImage(64, 32, [](int, int) {
        return Rgbe{0, 0, 0, 0};
    }));
    EXPECT_FALSE(black.light.found);
    EXPECT_EQ(black.meanLuminance, 0);
    EXPECT_TRUE(black.histogram.bins.empty());
    EXPECT_NEAR(black.histogram.blackShare, 1.0, 1e-9);
}

// Pixels outside the data rectangle are black and count as such without being read.
TEST(SphereStatistics, PixelsOutsideTheDataRectangleAreBlack) {
    DecodedImage image = rgbeImage(64, 32, [](int, int) { return background; });
    image.dataRect = PixelRect{0, 0, 64, 16};
    const SphereStatistics statistics = computeSphereStatistics(image);
    EXPECT_NEAR(statistics.histogram.blackShare, 0.5, 1e-9);
    EXPECT_NEAR(statistics.meanLuminance, valueOf(background) / 2, 1e-6);
    EXPECT_NEAR(statistics.illuminance, pi * valueOf(background), 1e-6);
}

} // namespace
