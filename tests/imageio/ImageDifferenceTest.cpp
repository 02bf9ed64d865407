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
constexpr double pi = 3.14159265358979323846;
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
        // Of the same luminances, against the reference's largest.
        ASSERT_TRUE(d.psnr);
        EXPECT_NEAR(*d.psnr, 20 * std::log10(b / (a - b)), 1e-9);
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

    d = imageDifference(rgb(5), rgb(0), epsilon);
    ASSERT_TRUE(d.psnr);
    EXPECT_TRUE(std::isfinite(*d.psnr));
    EXPECT_GT(d.meanAbsoluteError, 0);

    // A flat picture white in its top quarter against a black one: the luminances differ by 1 on a
    // quarter of the pixels, so MAE 1/4, RMSE 1/2 and PSNR 10 log10(1 / (1/4)) against white.
    const auto picture = [](bool whiteTop) {
        return imageOf(40, 32, PixelLayout::RGB, [=](int, int y) {
            const std::uint8_t v = whiteTop && y < 8 ? 255 : 0;
            return std::array<std::uint8_t, 4>{v, v, v, 0};
        });
    };
    d = imageDifference(picture(true), picture(false), epsilon);
    EXPECT_FALSE(d.solidAngleWeighted);
    EXPECT_NEAR(d.meanAbsoluteError, 0.25, 1e-12);
    EXPECT_NEAR(d.rootMeanSquareError, 0.5, 1e-12);
    ASSERT_TRUE(d.psnr);
    EXPECT_NEAR(*d.psnr, 10 * std::log10(4.0), 1e-9);
}

SpherePlacement placedAs(SphereLayout layout, SphereArea area = {}) {
    SpherePlacement placement;
    placement.layout = layout;
    placement.area = area;
    return placement;
}

// A grey level that changes from pixel to pixel of a 400 x 200 panorama.
std::array<std::uint8_t, 4> levelAt(int x, int y) {
    const auto m = static_cast<std::uint8_t>(40 + (x * 7 + y * 13) % 180);
    return {m, m, m, 128};
}

// A 100 x 50 data window at (100, 60) of a 400 x 200 display window, decoded alone, holds the same values
// as the whole panorama there: nothing differs, whichever of the two is the reference.
TEST(ImageDifference, DataWindowInADisplayWindowIsComparedByDirection) {
    const DecodedImage whole = imageOf(400, 200, PixelLayout::RGBE, levelAt);
    const DecodedImage part =
        imageOf(100, 50, PixelLayout::RGBE, [](int x, int y) { return levelAt(100 + x, 60 + y); });
    const SpherePlacement placed = placedAs(SphereLayout::Equirectangular, {0.25, 0.3, 0.25, 0.25});
    const SpherePlacement wholeSphere = placedAs(SphereLayout::Equirectangular);
    // Latitudes 36 down to -9 degrees over a quarter of the longitudes.
    const double band = pi / 2 * (std::sin(36 * pi / 180) + std::sin(9 * pi / 180));
    for (const bool partShown : {true, false}) {
        SCOPED_TRACE(partShown ? "part shown" : "part as reference");
        const ImageDifference d = partShown ? imageDifference(part, whole, epsilon, placed, wholeSphere)
                                            : imageDifference(whole, part, epsilon, wholeSphere, placed);
        ASSERT_TRUE(d.compared);
        EXPECT_TRUE(d.solidAngleWeighted);
        EXPECT_EQ(d.meanAbsoluteError, 0);
        EXPECT_EQ(d.rootMeanSquareError, 0);
        EXPECT_EQ(d.meanRelativeError, 0);
        EXPECT_NEAR(d.comparedSolidAngle, band, 1e-9);
    }
}

// A 128 x 64 panorama whose columns alternate between two levels, and its 64 x 32 area average (the
// mean of each pair, one level lower in the bottom half): each coarse pixel is compared with the mean of
// the fine pixels it covers, and the figures are the same whichever of the two is shown.
TEST(ImageDifference, TwoSizesAreComparedOnTheCoarserGridWithAreaAverages) {
    const DecodedImage fine = imageOf(128, 64, PixelLayout::RGBE, [](int x, int) {
        const std::uint8_t m = x % 2 == 0 ? 60 : 100;
        return std::array<std::uint8_t, 4>{m, m, m, 128};
    });
    const DecodedImage coarse = imageOf(64, 32, PixelLayout::RGBE, [](int, int y) {
        const std::uint8_t m = y < 16 ? 80 : 90;
        return std::array<std::uint8_t, 4>{m, m, m, 128};
    });
    // The bottom half, half the sphere, is 10 mantissa steps of 2^-8 off.
    const double step = 10.0 / 256;
    for (const bool fineShown : {true, false}) {
        SCOPED_TRACE(fineShown ? "fine shown" : "coarse shown");
        const ImageDifference d =
            fineShown ? imageDifference(fine, coarse, epsilon) : imageDifference(coarse, fine, epsilon);
        ASSERT_TRUE(d.compared);
        EXPECT_NEAR(d.meanAbsoluteError, step / 2, 1e-12);
        EXPECT_NEAR(d.rootMeanSquareError, step / std::sqrt(2.0), 1e-12);
        EXPECT_NEAR(d.comparedSolidAngle, 4 * pi, 1e-9);
    }
}

// A panorama whose centre column looks a quarter turn to the right (its pose's heading 90) against the
// same scene taken facing 0: the same directions hold the same values once each image is turned by its pose.
TEST(ImageDifference, EachImageIsTurnedByItsPose) {
    const DecodedImage facingZero = imageOf(400, 200, PixelLayout::RGBE, levelAt);
    const DecodedImage facingRight =
        imageOf(400, 200, PixelLayout::RGBE, [](int x, int y) { return levelAt((x + 100) % 400, y); });
    const SpherePlacement unposed = placedAs(SphereLayout::Equirectangular);
    const struct {
        double heading;
        bool same;
    } cases[] = {{90, true}, {-90, false}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("heading " + std::to_string(c.heading));
        SpherePlacement posed = unposed;
        posed.pose.heading = c.heading;
        for (const bool posedShown : {true, false}) {
            const ImageDifference d = posedShown
                                          ? imageDifference(facingRight, facingZero, epsilon, posed, unposed)
                                          : imageDifference(facingZero, facingRight, epsilon, unposed, posed);
            ASSERT_TRUE(d.compared);
            if (c.same)
                EXPECT_EQ(d.meanAbsoluteError, 0);
            else
                EXPECT_GT(d.meanAbsoluteError, 0.05);
        }
    }
}

// Figures need a direction both images cover: two parts of the sphere side by side share none, and a
// cross too small for whole face pixels still covers the sphere.
TEST(ImageDifference, ImagesWithoutACommonDirectionHaveNoFigures) {
    const DecodedImage left = uniformRgbe(100, 100, 90), right = uniformRgbe(100, 100, 60);
    const ImageDifference apart =
        imageDifference(left, right, epsilon, placedAs(SphereLayout::Equirectangular, {0, 0.25, 0.25, 0.5}),
                        placedAs(SphereLayout::Equirectangular, {0.5, 0.25, 0.25, 0.5}));
    EXPECT_FALSE(apart.compared);
    EXPECT_FALSE(apart.psnr);

    const ImageDifference tiny = imageDifference(uniformRgbe(1, 1, 127), uniformRgbe(64, 32, 63), epsilon,
                                                 placedAs(SphereLayout::Cross),
                                                 placedAs(SphereLayout::Equirectangular));
    ASSERT_TRUE(tiny.compared);
    EXPECT_NEAR(tiny.meanAbsoluteError, a - b, 1e-12);
    EXPECT_NEAR(tiny.comparedSolidAngle, 4 * pi, 1e-6);
}

} // namespace
