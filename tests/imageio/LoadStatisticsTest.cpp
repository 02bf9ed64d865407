#include "LoadStatistics.h"
#include "LargestValue.h"
#include "ParallelRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>

namespace {

// Noise pixels of wide exponent range, some black, some with zero mantissas, and a tie for the largest
// luminance in two far-apart rows, so that the threads' shares of the rows meet.
DecodedImage noiseImage(int width, int height) {
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.layout = PixelLayout::RGBE;
    image.pixels = PixelBuffer(std::size_t(width) * std::size_t(height) * 4);
    std::mt19937 random(7);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        const bool black = random() % 16 == 0;
        for (int c = 0; c < 3; ++c)
            image.pixels.data()[i + std::size_t(c)] = std::uint8_t(random() % 5 == 0 ? 0 : random() & 255);
        image.pixels.data()[i + 3] = black ? 0 : std::uint8_t(100 + random() % 60);
    }
    for (const auto& [x, y] : {std::pair{17, 3}, std::pair{50, height - 9}}) {
        std::uint8_t* p = image.pixels.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
        p[0] = p[1] = p[2] = 250;
        p[3] = 200;
    }
    return image;
}

// The load's one pass gives what the separate statistics give, on one thread and shared with a helper.
TEST(LoadStatistics, OnePassOnOneOrTwoThreadsMatchesTheSeparateStatistics) {
    for (const bool dataRect : {false, true}) {
        SCOPED_TRACE(dataRect ? "data rectangle" : "whole image");
        DecodedImage image = noiseImage(256, 128);
        if (dataRect) image.dataRect = PixelRect{10, 2, 200, 120};
        ParallelRows threads;
        const LoadStatistics one = computeLoadStatistics(image);
        const LoadStatistics two = computeLoadStatistics(image, &threads);
        const ExponentStatistics exponents = computeExponentStatistics(image);
        for (const LoadStatistics* statistics : {&one, &two}) {
            EXPECT_EQ(statistics->exponents.maximum, exponents.maximum);
            EXPECT_EQ(statistics->exponents.minimum, exponents.minimum);
            EXPECT_EQ(statistics->exponents.count, exponents.count);
            EXPECT_EQ(statistics->exponents.mean, exponents.mean);
            EXPECT_EQ(statistics->largestValue, largestRgbeValue(image));
            EXPECT_EQ(statistics->largestValue, 250.5 * std::ldexp(1.0, 200 - 136));
        }
        const SphereStatistics &a = one.sphere, &b = two.sphere;
        EXPECT_EQ(a.meanLuminance, b.meanLuminance);
        EXPECT_EQ(a.illuminance, b.illuminance);
        EXPECT_EQ(a.light.peakPixels, 2);
        EXPECT_EQ(b.light.peakPixels, 2);
        EXPECT_EQ(a.light.column, b.light.column);
        EXPECT_EQ(a.light.row, b.light.row);
        EXPECT_NEAR(a.brightestPercentShare, b.brightestPercentShare, 1e-12);
        EXPECT_NEAR(a.histogram.blackShare, b.histogram.blackShare, 1e-12);
        ASSERT_EQ(a.histogram.bins.size(), b.histogram.bins.size());
        EXPECT_EQ(a.histogram.firstStop, b.histogram.firstStop);
        for (std::size_t i = 0; i < a.histogram.bins.size(); ++i)
            EXPECT_NEAR(a.histogram.bins[i], b.histogram.bins[i], 1e-12) << "bin " << i;
    }
}

} // namespace
