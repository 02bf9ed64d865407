/*
 * Checks thumbnailOf on pixels built in memory, and decodeJpegPreview and readThumbnail on files
 * written to a temporary folder. The in-memory tests fill a DecodedImage, through rgbImage or by
 * hand for RGBE, and compare single thumbnail pixels with values worked out beforehand. The file
 * tests also check that the picture's full size is reported when fewer pixels, or none, were
 * decoded. A TemporaryDirectory has to outlive the reads from its files, since its destructor
 * deletes them.
 */
#include "Thumbnail.h"
#include "ImageLoad.h"
#include "JpegDecoder.h"

#include "JpegFixtures.h"
#include "RadianceFixtures.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace {

using namespace fixtures;

DecodedImage rgbImage(int width, int height,
                      const std::function<std::array<std::uint8_t, 3>(int, int)>& pixel) {
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.layout = PixelLayout::RGB;
    // Three bytes a pixel and no padding between rows, the same layout thumbnailPixel assumes of a
    // thumbnail. The cast makes the product a size_t rather than an int.
    image.pixels = PixelBuffer(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto rgb = pixel(x, y);
            std::copy(rgb.begin(), rgb.end(),
                      image.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3);
        }
    return image;
}

std::array<std::uint8_t, 3> thumbnailPixel(const Thumbnail& thumbnail, int x, int y) {
    const std::uint8_t* p = thumbnail.rgb.data() + (static_cast<std::size_t>(y) * thumbnail.width + x) * 3;
    return {p[0], p[1], p[2]};
}

} // namespace

TEST(Thumbnail, KeepsTheAspectAndAveragesTheAreaEachPixelCovers) {
    // Left half red, right half blue, with one-pixel stripes in the red half that average to a mid value.
    const DecodedImage image = rgbImage(256, 128, [](int x, int y) -> std::array<std::uint8_t, 3> {
        if (x >= 128) return {0, 0, 200};
        return {200, static_cast<std::uint8_t>(y % 2 ? 100 : 0), 0};
    });
    // Each thumbnail pixel covers 256 / 64 = 4 by 4 source pixels. Pixel (5, 7) covers rows 28 to
    // 31, two with green 0 and two with green 100, hence 50: the stored bytes are averaged, not
    // linear light.
    const Thumbnail thumbnail = thumbnailOf(image, 64);
    EXPECT_EQ(thumbnail.width, 64);
    EXPECT_EQ(thumbnail.height, 32);
    EXPECT_EQ(thumbnail.imageWidth, 256);
    EXPECT_EQ(thumbnail.imageHeight, 128);
    EXPECT_EQ(thumbnailPixel(thumbnail, 5, 7), (std::array<std::uint8_t, 3>{200, 50, 0}));
    EXPECT_EQ(thumbnailPixel(thumbnail, 60, 20), (std::array<std::uint8_t, 3>{0, 0, 200}));
}

TEST(Thumbnail, ASmallImageKeepsItsSizeAndAnHdrImageShowsThroughXOverOnePlusX) {
    struct Case {
        std::uint8_t mantissa, exponent;
        // For mantissa 128 and exponent 129, v = 128.5 / 128 = 1.0039 and v / (1 + v) = 0.501,
        // which sRGB encodes as 188. For 255 and 140, v = 4088 and the result rounds to 255.
        std::uint8_t expected; // sRGB of v / (1 + v), v = (m + 0.5) 2^(E - 136)
    } cases[] = {{128, 129, 188}, {0, 129, 0}, {255, 140, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.exponent));
        DecodedImage image;
        image.width = 20;
        image.height = 10;
        image.layout = PixelLayout::RGBE;
        image.pixels = PixelBuffer(20 * 10 * 4);
        for (std::size_t i = 0; i < 200; ++i) {
            std::uint8_t* p = image.pixels.data() + i * 4;
            p[0] = p[1] = p[2] = c.mantissa;
            p[3] = c.exponent;
        }
        const Thumbnail thumbnail = thumbnailOf(image, 64);
        ASSERT_EQ(thumbnail.width, 20);
        ASSERT_EQ(thumbnail.height, 10);
        EXPECT_EQ(thumbnailPixel(thumbnail, 9, 4),
                  (std::array<std::uint8_t, 3>{c.expected, c.expected, c.expected}));
    }
}

TEST(Thumbnail, AJpegIsDecodedAtTheSmallestScaleThatKeepsTheSide) {
    TemporaryDirectory folder;
    std::vector<std::uint8_t> samples;
    for (int i = 0; i < 1024 * 512; ++i)
        samples.insert(samples.end(), {40, 160, 220});
    const std::string path = folder.write("wide.jpg", encodeJpeg(samples, 1024, 512, JpegEncoding{}));
    // The widths are 1/8, 1/4, 1/2 and all of 1024. The longer side is the one that must reach
    // minSide: for 200, a decode of 256 by 128 is enough. A side beyond the full size gives the
    // image unscaled.
    const struct {
        int minSide;
        int decodedWidth;
    } cases[] = {{64, 128}, {200, 256}, {300, 512}, {2000, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minSide);
        const JpegPreview preview = decodeJpegPreview(path, c.minSide);
        EXPECT_EQ(preview.image.width, c.decodedWidth);
        EXPECT_EQ(preview.image.height, c.decodedWidth / 2);
        EXPECT_EQ(preview.fullWidth, 1024);
        EXPECT_EQ(preview.fullHeight, 512);
    }
    const Thumbnail thumbnail = readThumbnail(path, 64);
    EXPECT_EQ(thumbnail.width, 64);
    EXPECT_EQ(thumbnail.imageWidth, 1024);
    const auto centre = thumbnailPixel(thumbnail, 32, 16);
    EXPECT_NEAR(centre[0], 40, 4);
    EXPECT_NEAR(centre[1], 160, 4);
    EXPECT_NEAR(centre[2], 220, 4);
}

TEST(Thumbnail, OtherFormatsGiveTheirSizeFromTheHeaderAndBrokenFilesThrow) {
    TemporaryDirectory folder;
    const std::vector<std::uint8_t> pixels = makePanorama(96, 48);
    const std::string good = folder.write("sky.hdr", radianceHeader(resolution(96, 48), true) +
                                                         std::string(pixels.begin(), pixels.end()));
    // A Radiance file yields no thumbnail pixels, only the size of the picture, so a caller must
    // check for an empty rgb before reading any.
    const Thumbnail sizeOnly = readThumbnail(good, 64);
    EXPECT_EQ(sizeOnly.width, 0);
    EXPECT_TRUE(sizeOnly.rgb.empty());
    EXPECT_EQ(sizeOnly.imageWidth, 96);
    EXPECT_EQ(sizeOnly.imageHeight, 48);

    const std::string empty = folder.write("empty.hdr", "");
    EXPECT_THROW(readThumbnail(empty, 64), ImageFileError);
}
