#include "ReadoutText.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TexelSample texel(int x, int y, std::array<unsigned char, 4> bytes, bool inside = true) {
    TexelSample sample;
    sample.inside = inside;
    sample.x = x;
    sample.y = y;
    sample.bytes = bytes;
    return sample;
}

TEST(ReadoutText, RgbeValuesAreDecodedWithTheHalfStep) {
    // (m + 0.5) * 2^(E - 136): E = 136 gives m + 0.5, E = 128 gives (m + 0.5) / 256; E = 0 is black.
    // A mantissa of 0 is 0: pure colours stay pure.
    EXPECT_EQ(decodeRGBE({10, 0, 255, 136}), (std::array<double, 3>{10.5, 0, 255.5}));
    EXPECT_EQ(decodeRGBE({0, 200, 0, 140}), (std::array<double, 3>{0, 200.5 * 16, 0}));
    EXPECT_EQ(decodeRGBE({128, 64, 32, 128}), (std::array<double, 3>{128.5 / 256, 64.5 / 256, 32.5 / 256}));
    EXPECT_EQ(decodeRGBE({200, 100, 50, 0}), (std::array<double, 3>{0, 0, 0}));
    EXPECT_DOUBLE_EQ(luminance709({1, 0, 0}), 0.2126);
    EXPECT_DOUBLE_EQ(luminance709({0, 1, 0}), 0.7152);
    EXPECT_DOUBLE_EQ(luminance709({0, 0, 1}), 0.0722);
}

TEST(ReadoutText, ValuesLineForEachKindOfImage) {
    struct Case {
        const char* what;
        TexelSample sample;
        bool rgbe;
        double luminanceMean;
        const char* line;
    } cases[] = {
        {"8-bit", texel(12, 345, {200, 0, 255, 255}), false, 0, "x=12 y=345 R=200 G=0 B=255"},
        // 10.5, 0, 255.5: L = 0.2126 * 10.5 + 0.0722 * 255.5 = 20.6794; log2(L / 4) = 2.37
        {"bright HDR", texel(0, 0, {10, 0, 255, 136}, true), true, 4,
         "x=0 y=0 R=10.5 G=0 B=255.5 L=20.6794 EV=2.4"},
        // 6 significant digits: 128.5 / 256 = 0.501953125, 64.5 / 256 = 0.251953125, 32.5 / 256 = 0.126953125
        {"six digits", texel(7, 8, {128, 64, 32, 128}), true, 1,
         "x=7 y=8 R=0.501953 G=0.251953 B=0.126953 L=0.296078 EV=-1.8"},
        // Tiny and huge values switch to exponent notation.
        {"small", texel(1, 2, {1, 1, 1, 100}), true, 1,
         "x=1 y=2 R=2.18279e-11 G=2.18279e-11 B=2.18279e-11 L=2.18279e-11 EV=-35.4"},
        {"large", texel(3, 4, {255, 255, 255, 200}), true, 0.5,
         "x=3 y=4 R=4.71314e+21 G=4.71314e+21 B=4.71314e+21 L=4.71314e+21 EV=73.0"},
        {"black", texel(5, 6, {9, 9, 9, 0}), true, 1, "x=5 y=6 R=0 G=0 B=0 L=0 EV=-inf"},
        // Without lit pixels the mean is 2^NaN from the exponent statistics, or 0: no EV to give.
        {"no lit pixels", texel(5, 6, {0, 0, 0, 0}), true, std::nan(""),
         "x=5 y=6 R=0 G=0 B=0 L=0 (the image holds no lit pixels)"},
        {"no lit pixels, mean 0", texel(7, 1, {0, 0, 0, 0}), true, 0,
         "x=7 y=1 R=0 G=0 B=0 L=0 (the image holds no lit pixels)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(texelValuesLine(c.sample, c.rgbe, c.luminanceMean).toStdString(), c.line) << c.what;
        EXPECT_EQ(readoutText(c.sample, c.rgbe, c.luminanceMean).toStdString(), c.line) << c.what;
    }
}

TEST(ReadoutText, OutsideTheImageIsSaid) {
    const TexelSample margin = texel(0, 0, {0, 0, 0, 255}, false);
    EXPECT_EQ(readoutText(margin, false, 0).toStdString(), "outside the image");
    EXPECT_EQ(readoutText(margin, true, 1).toStdString(), "outside the image");
}

TEST(ReadoutText, PlacementKeepsClearOfTheOverlay) {
    const auto overlayLine = [](int y, int width) { return MeasuredLine{{10, y, "overlay"}, width}; };
    // Alone: right-aligned 10 pixels from the right edge on the bottom baseline.
    OverlayLine placed = readoutPlacement("values", 150, 800, 600, {});
    EXPECT_EQ(placed.x, 800 - 10 - 150);
    EXPECT_EQ(placed.y, 580);
    EXPECT_EQ(placed.text.toStdString(), "values");

    // A wide window leaves room beside the overlay's lines.
    const std::vector<MeasuredLine> overlay = {overlayLine(580, 250), overlayLine(560, 90),
                                               overlayLine(540, 120)};
    EXPECT_EQ(readoutPlacement("values", 150, 800, 600, overlay).y, 580);

    // Too narrow: the line goes up past every overlay line it would cover.
    placed = readoutPlacement("values", 300, 500, 600, overlay); // x = 190
    EXPECT_EQ(placed.x, 190);
    EXPECT_EQ(placed.y, 560) << "the 90-pixel line ends at 100, far enough from 190";
    placed = readoutPlacement("values", 385, 500, 600, overlay); // x = 105: closer than 10 to 100 and 130
    EXPECT_EQ(placed.y, 520);
    // The full-screen file name at the top is not in the way at the bottom.
    EXPECT_EQ(readoutPlacement("values", 150, 800, 600, {overlayLine(20, 700)}).y, 580);
}

} // namespace
