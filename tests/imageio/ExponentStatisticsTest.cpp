#include "ExponentStatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// RGBE pixels whose mantissas are noise and whose exponent bytes are given as (E, repeat) pairs.
std::vector<std::uint8_t> pixelsWithExponents(const std::vector<std::pair<int, int>>& exponents) {
    std::vector<std::uint8_t> pixels;
    for (const auto& [e, repeat] : exponents)
        for (int i = 0; i < repeat; ++i) pixels.insert(pixels.end(), {std::uint8_t(17 * i), 200, 255, std::uint8_t(e)});
    return pixels;
}

struct StatisticsCase {
    const char* name;
    std::vector<std::pair<int, int>> exponents;
    int maximum, minimum, range, count;
    double mean; // NAN when nothing is counted
};

TEST(ExponentStatistics, TableOfBuffers) {
    const StatisticsCase cases[] = {
        {"no pixels", {}, -127, 128, -255, 0, NAN},
        {"all black", {{0, 5}}, -127, 128, -255, 0, NAN},
        {"one shared exponent", {{131, 4}}, 3, 3, 0, 4, 3.0},
        {"smallest exponent", {{1, 1}}, -127, -127, 0, 1, -127.0},
        {"largest exponent", {{255, 1}, {0, 2}}, 127, 127, 0, 1, 127.0},
        {"typical range", {{135, 1}, {116, 1}, {128, 1}, {0, 3}}, 7, -12, 19, 3, -5.0 / 3},
        {"black pixels do not pull the mean", {{0, 1000000}, {130, 1}, {0, 1000}}, 2, 2, 0, 1, 2.0},
        {"extremes together", {{1, 1}, {255, 1}}, 127, -127, 254, 2, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pixels = pixelsWithExponents(c.exponents);
        const auto statistics = computeExponentStatistics(pixels.data(), pixels.size() / 4);
        EXPECT_EQ(statistics.maximum, c.maximum);
        EXPECT_EQ(statistics.minimum, c.minimum);
        EXPECT_EQ(statistics.range, c.range);
        EXPECT_EQ(statistics.count, c.count);
        if (std::isnan(c.mean))
            EXPECT_TRUE(std::isnan(statistics.mean)) << statistics.mean;
        else
            EXPECT_DOUBLE_EQ(statistics.mean, c.mean);
    }
}

TEST(ExponentStatistics, ReadsOnlyTheFourthByteOfEachPixel) {
    // Mantissa bytes of 0 and 255 must neither be counted as black nor as exponents.
    const std::vector<std::uint8_t> pixels = {0, 0, 0, 129, 255, 255, 255, 127, 255, 0, 0, 0};
    const auto statistics = computeExponentStatistics(pixels.data(), 3);
    EXPECT_EQ(statistics.count, 2);
    EXPECT_EQ(statistics.maximum, 1);
    EXPECT_EQ(statistics.minimum, -1);
    EXPECT_DOUBLE_EQ(statistics.mean, 0.0);
}

TEST(ExponentStatistics, ReportLine) {
    ExponentStatistics statistics;
    statistics.maximum = 7;
    statistics.minimum = -12;
    statistics.range = 19;
    statistics.mean = -3.528714;
    statistics.count = 10;
    std::ostringstream out;
    reportExponentStatistics(statistics, out);
    EXPECT_EQ(out.str(), "M: 7, m: -12 -> 19 f-stops, mean: -3.52871\n");

    const auto pixels = pixelsWithExponents({{135, 1}, {116, 1}, {128, 2}});
    std::ostringstream computed;
    reportExponentStatistics(computeExponentStatistics(pixels.data(), 4), computed);
    EXPECT_EQ(computed.str(), "M: 7, m: -12 -> 19 f-stops, mean: -1.25\n");
}

TEST(ExponentStatistics, ReportOfImagesWithoutLitPixels) {
    // No -255 f-stops from the starting extremes, no mean of 0 / 0: the line says what is the matter.
    for (const auto& exponents :
         {std::vector<std::pair<int, int>>{{0, 3}}, std::vector<std::pair<int, int>>{}}) {
        const auto pixels = pixelsWithExponents(exponents);
        std::ostringstream out;
        reportExponentStatistics(computeExponentStatistics(pixels.data(), pixels.size() / 4), out);
        EXPECT_EQ(out.str(), "no lit pixels: every exponent byte is 0\n");
    }
    // One lit pixel is enough for the usual line.
    const auto onePixel = pixelsWithExponents({{0, 3}, {120, 1}});
    std::ostringstream out;
    reportExponentStatistics(computeExponentStatistics(onePixel.data(), 4), out);
    EXPECT_EQ(out.str(), "M: -8, m: -8 -> 0 f-stops, mean: -8\n");
}

} // namespace
