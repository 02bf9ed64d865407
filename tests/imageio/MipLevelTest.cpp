#include "MipLevel.h"

#include "RgbeReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

std::vector<unsigned char> randomRgbe(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        // Mantissas with the top bit set (as an encoder writes them), exponents spread over 2^-6 to 2^5,
        // and some black pixels.
        for (int c = 0; c < 3; ++c)
            pixels[i + c] = static_cast<unsigned char>(random() & 0xFF);
        pixels[i + (random() % 3)] |= 0x80;
        pixels[i + 3] = random() % 10 == 0 ? 0 : static_cast<unsigned char>(122 + random() % 12);
    }
    return pixels;
}

// Weight of source pixel s in destination pixel d along an axis of n source and m destination
// pixels: the share of [d n / m, (d + 1) n / m) that [s, s + 1) covers.
double coverage(int s, int d, int n, int m) {
    const double low = std::max<double>(s, double(d) * n / m),
                 high = std::min<double>(s + 1, double(d + 1) * n / m);
    return std::max(0.0, high - low) / (double(n) / m);
}

TEST(MipLevel, SizesHalveDownToOne) {
    EXPECT_EQ(halvedSize(8192), 4096);
    EXPECT_EQ(halvedSize(37), 18);
    EXPECT_EQ(halvedSize(3), 1);
    EXPECT_EQ(halvedSize(1), 1);
}

TEST(MipLevel, RgbeLevelsAreLinearLightAveragesEncodedAgain) {
    struct Case {
        int width, height, stride;
    } cases[] = {
        {16, 8, 16}, // 2 x 2 blocks
        {16, 8, 21}, // rows further apart than their width (the right tile of a split image)
        {14, 6, 14}, // 2 x 2 blocks, rows of seven: a group of four and one of three
        {7, 5, 7},   // odd: three pixels share their middle one
        {3, 1, 3},   // down to 1 x 1
        {1, 6, 1},   // a single column keeps its width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " stride " << c.stride);
        const auto source = randomRgbe(c.stride, c.height, 3);
        const int w = halvedSize(c.width), h = halvedSize(c.height);
        std::vector<unsigned char> level(static_cast<std::size_t>(w) * h * 4, 0xEE);
        const LevelSource from{source.data(), c.width, c.height, static_cast<std::size_t>(c.stride)};
        // Two calls sharing the rows, as two threads do.
        halveRgbe(from, level.data(), 0, h / 2);
        halveRgbe(from, level.data(), h / 2, h - h / 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::array<double, 3> expected{};
                for (int sy = 0; sy < c.height; ++sy)
                    for (int sx = 0; sx < c.width; ++sx) {
                        const double weight = coverage(sx, x, c.width, w) * coverage(sy, y, c.height, h);
                        if (weight == 0) continue;
                        const auto value =
                            reference::decoded(&source[(static_cast<std::size_t>(sy) * c.stride + sx) * 4]);
                        for (int k = 0; k < 3; ++k)
                            expected[k] += weight * value[k];
                    }
                const unsigned char* out = &level[(static_cast<std::size_t>(y) * w + x) * 4];
                const double largest = *std::max_element(expected.begin(), expected.end());
                if (largest < 1e-32) {
                    EXPECT_EQ(out[3], 0);
                    continue;
                }
                // Radiance's encoding: exponent from frexp of the largest component, so its mantissa
                // lies in [128, 256); every mantissa is the value truncated to that step.
                int exponent = 0;
                std::frexp(largest, &exponent);
                ASSERT_EQ(out[3], exponent + 128) << x << ", " << y;
                const double step = std::ldexp(1.0, exponent - 8);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(out[k], std::floor(expected[k] / step), 1.0)
                        << x << ", " << y << " channel " << k;
            }
    }
}

TEST(MipLevel, ChannelsStoredAsZeroStayZero) {
    // Pure green and pure blue texels in a checkerboard: every block averages to half of each, an exponent
    // below its texels', where a half step per texel in red would add up to a whole mantissa step.
    struct Case {
        int width, height;
    } cases[] = {{16, 4}, {7, 5}}; // 2 x 2 blocks, and blocks of up to 3 x 3 shared pixels
    std::mt19937 random(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        std::vector<unsigned char> source;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const auto mantissa = static_cast<unsigned char>(128 + random() % 128);
                const auto exponent = static_cast<unsigned char>(126 + random() % 3);
                const bool green = (x + y) % 2 == 0;
                source.insert(source.end(), {0, green ? mantissa : std::uint8_t(0),
                                             green ? std::uint8_t(0) : mantissa, exponent});
            }
        const int w = halvedSize(c.width), h = halvedSize(c.height);
        std::vector<unsigned char> level(static_cast<std::size_t>(w) * h * 4, 0xEE);
        halveRgbe({source.data(), c.width, c.height, static_cast<std::size_t>(c.width)}, level.data(), 0, h);
        for (std::size_t i = 0; i < level.size(); i += 4) {
            EXPECT_EQ(level[i], 0) << "texel " << i / 4;
            EXPECT_GT(level[i + 1], 0) << "texel " << i / 4;
            EXPECT_GT(level[i + 2], 0) << "texel " << i / 4;
        }
    }
}

TEST(MipLevel, TexelsAtTheLargestValueAverageToThemselves) {
    // 255.5 2^119 is close to the largest float: four of them summed would overflow.
    struct Case {
        int width, height;
    } cases[] = {{2, 2}, {8, 2}, {3, 3}}; // a group of four blocks cut short, a whole group, shared pixels
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        std::vector<unsigned char> source(static_cast<std::size_t>(c.width) * c.height * 4, 255);
        const int w = halvedSize(c.width), h = halvedSize(c.height);
        std::vector<unsigned char> level(static_cast<std::size_t>(w) * h * 4, 0xEE);
        halveRgbe({source.data(), c.width, c.height, static_cast<std::size_t>(c.width)}, level.data(), 0, h);
        EXPECT_EQ(level, std::vector<unsigned char>(level.size(), 255));
    }
    // Three of them in red, one in green: red 3 x 255.5 2^119 / 4 = 191.625 2^119, green 63.875 2^119.
    const std::vector<unsigned char> mixed = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255};
    std::vector<unsigned char> pixel(4);
    halveRgbe({mixed.data(), 2, 2, 2}, pixel.data(), 0, 1);
    EXPECT_EQ(pixel, (std::vector<unsigned char>{191, 63, 0, 255}));
}

TEST(MipLevel, ByteLevelsAverageTheStoredValues) {
    // 2 x 2 blocks round to nearest.
    const std::vector<unsigned char> even = {10, 20, 200, 0, 11, 21, 201, 1};
    std::vector<unsigned char> out(2);
    halveBytes({even.data(), 4, 2, 4}, 1, out.data(), 0, 1);
    EXPECT_EQ(out, (std::vector<unsigned char>{16, 101}));
    // Five columns over two: [0, 2.5) and [2.5, 5), the middle column shared half and half.
    const std::vector<unsigned char> odd = {0, 0, 0, 100, 250};
    halveBytes({odd.data(), 5, 1, 5}, 1, out.data(), 0, 1);
    EXPECT_EQ(out, (std::vector<unsigned char>{0, 140}));
    // Three rows of three components over one: every row weighs a third.
    const std::vector<unsigned char> column = {0, 30, 255, 3, 60, 255, 6, 90, 255};
    std::vector<unsigned char> pixel(3);
    halveBytes({column.data(), 1, 3, 1}, 3, pixel.data(), 0, 1);
    EXPECT_EQ(pixel, (std::vector<unsigned char>{3, 60, 255}));
}

} // namespace
