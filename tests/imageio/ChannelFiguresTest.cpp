/*
 * Checks channelFigures, which reduces a rectangle of a decoded image to per-channel minimum,
 * maximum and mean, a luminance and a pixel count. Small images are built in memory, so each
 * expected figure can be worked out by hand. The RGBE case goes through a table of rectangles that
 * lie inside the image or overhang its edges, and the 8-bit case adds one that misses the image
 * altogether.
 */
#include "ChannelFigures.h"

#include <gtest/gtest.h>

namespace {

// 4 x 2 RGBE pixels; value (m + 0.5) 2^(E - 136).
DecodedImage rgbeImage(const std::vector<std::array<std::uint8_t, 4>>& pixels, int width) {
    DecodedImage image;
    image.width = width;
    // Integer division: the pixel count must be a multiple of width, as 8 pixels at width 4 give 2
    // rows.
    image.height = static_cast<int>(pixels.size()) / width;
    image.layout = PixelLayout::RGBE;
    image.pixels = PixelBuffer(pixels.size() * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        std::copy(pixels[i].begin(), pixels[i].end(), image.pixels.data() + i * 4);
    return image;
}

} // namespace

// Exponents other than 136 show the scaling: mantissa 3 at 137 is 3.5 * 2 = 7, and mantissa 1 at
// 135 is 1.5 / 2 = 0.75.
TEST(ChannelFigures, AreasOfAnRgbeImageClippedToIt) {
    // Exponent 136: the values are m + 0.5. A mantissa of 0 and an exponent of 0 are black.
    const DecodedImage image = rgbeImage({{1, 2, 3, 136},
                                          {9, 0, 5, 136},
                                          {7, 7, 7, 0},
                                          {3, 3, 3, 137},
                                          {0, 4, 0, 136},
                                          {2, 2, 2, 136},
                                          {1, 1, 1, 135},
                                          {5, 6, 7, 136}},
                                         4);
    // Clipping moves the edges, not just the origin: {-2, -1, 3, 2} ends at column -2 + 3 = 1 and
    // row -1 + 2 = 1, which leaves the single pixel at (0, 0).
    const struct {
        PixelRect area;
        PixelRect clipped;
        ChannelRange red;
        ChannelRange blue;
    } cases[] = {
        // The whole image: reds 1.5 9.5 0 7 0 2.5 0.75 5.5, blues 3.5 5.5 0 7 0 2.5 0.75 7.5.
        {{0, 0, 4, 2}, {0, 0, 4, 2}, {0, 9.5, 26.75 / 8}, {0, 7.5, 26.75 / 8}},
        // The first two columns of the first row.
        {{0, 0, 2, 1}, {0, 0, 2, 1}, {1.5, 9.5, 5.5}, {3.5, 5.5, 4.5}},
        // Reaching past the right and the bottom edge: columns 3, rows 0 and 1.
        {{3, 0, 5, 9}, {3, 0, 1, 2}, {5.5, 7, 6.25}, {7, 7.5, 7.25}},
        // Starting left of and above the image.
        {{-2, -1, 3, 2}, {0, 0, 1, 1}, {1.5, 1.5, 1.5}, {3.5, 3.5, 3.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.area.x << "," << c.area.y << " " << c.area.width << "x" << c.area.height);
        const ChannelFigures figures = channelFigures(image, c.area);
        // The reported area is the clipped one, and the pixel count follows from it.
        EXPECT_EQ(figures.area.x, c.clipped.x);
        EXPECT_EQ(figures.area.y, c.clipped.y);
        EXPECT_EQ(figures.area.width, c.clipped.width);
        EXPECT_EQ(figures.area.height, c.clipped.height);
        EXPECT_EQ(figures.pixelCount, c.clipped.width * c.clipped.height);
        EXPECT_DOUBLE_EQ(figures.rgb[0].min, c.red.min);
        EXPECT_DOUBLE_EQ(figures.rgb[0].max, c.red.max);
        EXPECT_DOUBLE_EQ(figures.rgb[0].mean, c.red.mean);
        EXPECT_DOUBLE_EQ(figures.rgb[2].min, c.blue.min);
        EXPECT_DOUBLE_EQ(figures.rgb[2].max, c.blue.max);
        EXPECT_DOUBLE_EQ(figures.rgb[2].mean, c.blue.mean);
    }
    // Luminance of the one pixel (1.5, 2.5, 3.5).
    const ChannelFigures one = channelFigures(image, {0, 0, 1, 1});
    // Over a single pixel the mean is that pixel's own luminance, about 2.36, so only the weights
    // matter here.
    EXPECT_DOUBLE_EQ(one.luminance.mean, 0.2126 * 1.5 + 0.7152 * 2.5 + 0.0722 * 3.5);
}

TEST(ChannelFigures, EightBitPixelsGiveTheirStoredValuesAndAnAreaOutsideGivesNone) {
    DecodedImage image;
    image.width = 2;
    image.height = 1;
    image.layout = PixelLayout::RGB;
    image.pixels = PixelBuffer(6);
    const std::uint8_t bytes[] = {10, 20, 30, 250, 0, 31};
    std::copy(bytes, bytes + 6, image.pixels.data());
    const ChannelFigures figures = channelFigures(image, {0, 0, 2, 1});
    EXPECT_EQ(figures.rgb[0].min, 10);
    EXPECT_EQ(figures.rgb[0].max, 250);
    EXPECT_EQ(figures.rgb[0].mean, 130);
    EXPECT_EQ(figures.rgb[1].mean, 10);
    // (30 + 31) / 2 keeps its half: the mean is not rounded to a byte value.
    EXPECT_EQ(figures.rgb[2].mean, 30.5);

    // Column 5 lies past the width of 2, so nothing is left after clipping and the figures read 0.
    const ChannelFigures outside = channelFigures(image, {5, 0, 3, 3});
    EXPECT_EQ(outside.pixelCount, 0);
    EXPECT_EQ(outside.rgb[0].max, 0);
}
