/*
 * Checks the statistics taken over the exponent bytes of RGBE pixels and the text line that
 * reports them. A byte E counts as E - 128 stops, and a byte of 0 marks a black pixel that is left
 * out. The tests build small buffers, run one of the overloads on them (pointer and count, pointer
 * with row stride and rectangle, or a whole DecodedImage) and compare with figures worked out by
 * hand; the rectangle test compares two overloads with each other instead.
 */
#include "ExponentStatistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// RGBE pixels whose mantissas are noise and whose exponent bytes are given as (E, repeat) pairs.
std::vector<std::uint8_t> pixelsWithExponents(const std::vector<std::pair<int, int>>& exponents) {
    // Only the first mantissa byte varies: 17 * i is cut to a byte, so i = 15 gives 255 and i = 16
    // wraps to 16. Pixels keep the order of the pairs, which lets a case put black ones before or
    // after lit ones.
    std::vector<std::uint8_t> pixels;
    for (const auto& [e, repeat] : exponents)
        for (int i = 0; i < repeat; ++i)
            pixels.insert(pixels.end(), {std::uint8_t(17 * i), 200, 255, std::uint8_t(e)});
    return pixels;
}

// Expected values are in stops, with 128 taken off the byte: 135, 116 and 128 become 7, -12 and 0,
// hence a range of 19 and a mean of -5 / 3. With nothing to count the extremes stay crossed, -127
// and 128, so the range is -255.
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
        // NaN is unequal even to itself, so an equality check would fail on the right answer.
        if (std::isnan(c.mean))
            EXPECT_TRUE(std::isnan(statistics.mean)) << statistics.mean;
        else
            EXPECT_DOUBLE_EQ(statistics.mean, c.mean);
    }
}

TEST(ExponentStatistics, ReadsOnlyTheFourthByteOfEachPixel) {
    // Mantissa bytes of 0 and 255 must neither be counted as black nor as exponents.
    const std::vector<std::uint8_t> pixels = {0, 0, 0, 129, 255, 255, 255, 127, 255, 0, 0, 0};
    // The bytes 129 and 127 give 1 and -1, whose mean is 0. The third pixel has a mantissa byte of
    // 255 but an exponent byte of 0, so it is black and not counted.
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
    // A stream prints six significant digits by default, so this comes out as -3.52871.
    statistics.mean = -3.528714;
    statistics.count = 10;
    std::ostringstream out;
    reportExponentStatistics(statistics, out);
    EXPECT_EQ(out.str(), "M: 7, m: -12 -> 19 f-stops, mean: -3.52871\n");

    // The same line from computed statistics: (7 - 12 + 0 + 0) / 4 = -1.25.
    const auto pixels = pixelsWithExponents({{135, 1}, {116, 1}, {128, 2}});
    std::ostringstream computed;
    reportExponentStatistics(computeExponentStatistics(pixels.data(), 4), computed);
    EXPECT_EQ(computed.str(), "M: 7, m: -12 -> 19 f-stops, mean: -1.25\n");
}

TEST(ExponentStatistics, ReportOfImagesWithoutLitPixels) {
    // No -255 f-stops from the starting extremes, no mean of 0 / 0: the line says what is the matter.
    for (const auto& exponents :
         {std::vector<std::pair<int, int>>{{0, 3}}, std::vector<std::pair<int, int>>{}}) {
        // The second list gives an empty buffer with a pixel count of 0, which must report the
        // same as three black pixels.
        const auto pixels = pixelsWithExponents(exponents);
        std::ostringstream out;
        reportExponentStatistics(computeExponentStatistics(pixels.data(), pixels.size() / 4), out);
        EXPECT_EQ(out.str(), "no lit pixels: every exponent byte is 0\n");
    }
    // One lit pixel is enough for the usual line.
    const auto onePixel = pixelsWithExponents({{0, 3}, {120, 1}});
    // Byte 120 is -8 stops; a single value is maximum, minimum and mean at once, so the range is
    // 0.
    std::ostringstream out;
    reportExponentStatistics(computeExponentStatistics(onePixel.data(), 4), out);
    EXPECT_EQ(out.str(), "M: -8, m: -8 -> 0 f-stops, mean: -8\n");
}

// Over a rectangle of row-strided pixels: those outside are neither counted nor read, and the result
// equals that of the whole image with the outside black.
TEST(ExponentStatistics, OverARectangle) {
    const std::size_t width = 7, height = 5;
    std::vector<std::uint8_t> pixels(width * height * 4);
    // The bytes lie between 100 and 149, as 3 * i is taken modulo 50 first: i = 17 gives 100 + 51
    // % 50 = 101. None is 0, so every pixel is lit and the count must equal the rectangle's area.
    for (std::size_t i = 0; i < width * height; ++i)
        pixels[4 * i + 3] = std::uint8_t(100 + 3 * i % 50);
    struct Case {
        const char* name;
        PixelRect rect;
    };
    const Case cases[] = {{"inner", {2, 1, 3, 3}},
                          {"one column", {6, 0, 1, 5}},
                          {"whole", {0, 0, 7, 5}},
                          {"empty", {3, 3, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> blackOutside(pixels.size(), 0);
        for (int y = c.rect.y; y < c.rect.y + c.rect.height; ++y)
            for (int x = c.rect.x; x < c.rect.x + c.rect.width; ++x)
                std::copy_n(&pixels[(std::size_t(y) * width + std::size_t(x)) * 4], 4,
                            &blackOutside[(std::size_t(y) * width + std::size_t(x)) * 4]);
        const auto expected = computeExponentStatistics(blackOutside.data(), width * height);
        const auto statistics = computeExponentStatistics(pixels.data(), width, c.rect);
        EXPECT_EQ(statistics.count, c.rect.width * c.rect.height);
        EXPECT_EQ(statistics.count, expected.count);
        EXPECT_EQ(statistics.maximum, expected.maximum);
        EXPECT_EQ(statistics.minimum, expected.minimum);
        // For the empty rectangle the reference is all black and its mean NaN, which no equality
        // check would pass.
        if (expected.count > 0) {
            EXPECT_DOUBLE_EQ(statistics.mean, expected.mean);
        }
    }
    // Pixels outside the rectangle are not read: a row stride wider than the rectangle's rows, whose
    // remaining pixels do not exist, is enough.
    const std::vector<std::uint8_t> twoPixels = {0, 0, 0, 130, 0, 0, 0, 126};
    const auto statistics = computeExponentStatistics(twoPixels.data(), 1000, PixelRect{0, 0, 2, 1});
    EXPECT_EQ(statistics.count, 2);
    EXPECT_EQ(statistics.maximum, 2);
    EXPECT_EQ(statistics.minimum, -2);
}

// An image's dataRect bounds the statistics; without one, the whole image counts.
TEST(ExponentStatistics, OverAnImagesDataRect) {
    DecodedImage image;
    image.width = 3;
    image.height = 2;
    image.layout = PixelLayout::RGBE;
    image.pixels = PixelBuffer(3 * 2 * 4);
    const std::uint8_t bytes[] = {1, 1, 1, 140, 1, 1, 1, 120, 1, 1, 1, 128,
                                  1, 1, 1, 129, 1, 1, 1, 131, 1, 1, 1, 110};
    std::copy(std::begin(bytes), std::end(bytes), image.pixels.data());
    EXPECT_EQ(computeExponentStatistics(image).count, 6);
    EXPECT_EQ(computeExponentStatistics(image).maximum, 12);
    // Columns 1 and 2 of row 1 hold the bytes 131 and 110, so 3 and -18; the 140 that gave 12 for
    // the whole image now lies outside.
    image.dataRect = PixelRect{1, 1, 2, 1};
    const auto statistics = computeExponentStatistics(image);
    EXPECT_EQ(statistics.count, 2);
    EXPECT_EQ(statistics.maximum, 3);
    EXPECT_EQ(statistics.minimum, -18);
}

} // namespace
