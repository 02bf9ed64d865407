#include "ImageDifference.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

// width x height pixels of the layout, each pixel's bytes from pixelAt(x, y).
DecodedImage imageOf(int width, int height, PixelLayout layout,
                     const std::function<std::array<std::uint8_t, 4>(int, int)>& pixelAt) {
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.layout = layout;
    const int size = bytesPerPixel(layout);
    image.pixels = PixelBuffer(static_cast<std::size_t>(width) * height * size);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(image.pixels.data() + (static_cast<std::size_t>(y) * width + x) * size,
                        pixelAt(x, y).data(), static_cast<std::size_t>(size));
    return image;
}

DecodedImage uniformRgbe(int width, int height, std::uint8_t mantissa) {
    return imageOf(width, height, PixelLayout::RGBE, [=](int, int) {
        return std::array<std::uint8_t, 4>{mantissa, mantissa, mantissa, 128};
    });
}

constexpr double epsilon = 1.0 / 1024;
// Grey RGBE pixels with exponent byte 128: (mantissa + 0.5) / 256.
constexpr double a = 127.5 / 256, b = 63.5 / 256;

TEST(ImageDifference, ConstantDifferenceGivesItEverywhereAtAnySizeOfTheReference) {
    const DecodedImage image = uniformRgbe(64, 32, 127);
    for (const int referenceWidth : {64, 32, 128}) {
        SCOPED_TRACE(referenceWidth);
        const ImageDifference d =
            imageDifference(image, uniformRgbe(referenceWidth, referenceWidth / 2, 63), epsilon);
        EXPECT_TRUE(d.solidAngleWeighted);
        EXPECT_NEAR(d.meanAbsoluteError, a - b, 1e-12);
        EXPECT_NEAR(d.rootMeanSquareError, a - b, 1e-12);
        EXPECT_NEAR(d.meanRelativeError, (a - b) / (b + epsilon), 1e-12);
        EXPECT_FALSE(d.psnr) << "no PSNR for HDR images";
    }
}

// A cap from 45 degrees north to the pole (the top quarter of the rows) covers (1 - sin 45) / 2 of the
// sphere; a plain mean over the rows would give it a quarter.
TEST(ImageDifference, PatchCountsByItsSolidAngleOnPanoramasAndByItsPixelsOtherwise) {
    const auto capped = [](int width, int height) {
        return imageOf(width, height, PixelLayout::RGBE, [=](int, int y) {
            const std::uint8_t m = y < height / 4 ? 127 : 63;
            return std::array<std::uint8_t, 4>{m, m, m, 128};
        });
    };
    const double share = (1 - std::sqrt(0.5)) / 2;
    ImageDifference d = imageDifference(capped(64, 32), uniformRgbe(64, 32, 63), epsilon);
    EXPECT_TRUE(d.solidAngleWeighted);
    EXPECT_NEAR(d.meanAbsoluteError, share * (a - b), 1e-12);
    EXPECT_NEAR(d.rootMeanSquareError, std::sqrt(share) * (a - b), 1e-12);
    EXPECT_NEAR(d.meanRelativeError, share * (a - b) / (b + epsilon), 1e-12);

    // Not a 2:1 panorama: a quarter of the pixels.
    d = imageDifference(capped(40, 32), uniformRgbe(40, 32, 63), epsilon);
    EXPECT_FALSE(d.solidAngleWeighted);
    EXPECT_NEAR(d.meanAbsoluteError, 0.25 * (a - b), 1e-12);
    EXPECT_NEAR(d.rootMeanSquareError, 0.5 * (a - b), 1e-12);
}

TEST(ImageDifference, IdenticalImagesGiveZerosAndAnInfinitePsnrAnd8BitOffsetsTheirPsnr) {
    const auto rgb = [](int offset) {
        return imageOf(64, 32, PixelLayout::RGB, [=](int x, int y) {
            return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(40 + x + offset),
                                               static_cast<std::uint8_t>(60 + y + offset),
                                               static_cast<std::uint8_t>(100 + offset), 0};
        });
    };
    ImageDifference d = imageDifference(rgb(0), rgb(0), epsilon);
    EXPECT_EQ(d.meanAbsoluteError, 0);
    EXPECT_EQ(d.rootMeanSquareError, 0);
    EXPECT_EQ(d.meanRelativeError, 0);
    ASSERT_TRUE(d.psnr);
    EXPECT_TRUE(std::isinf(*d.psnr));
    d = imageDifference(uniformRgbe(64, 32, 90), uniformRgbe(32, 16, 90), epsilon);
    EXPECT_EQ(d.meanAbsoluteError, 0);

    // Every byte 5 apart: 20 log10(255 / 5) dB.
    d = imageDifference(rgb(5), rgb(0), epsilon);
    ASSERT_TRUE(d.psnr);
    EXPECT_NEAR(*d.psnr, 20 * std::log10(255.0 / 5), 1e-9);
    EXPECT_GT(d.meanAbsoluteError, 0);
}

} // namespace
