#include "ReadoutText.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>
#include <limits>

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
        {"black", texel(5, 6, {9, 9, 9, 0}), true, 1, "x=5 y=6 R=0 G=0 B=0 L=0 EV=-inf (black)"},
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

    // Too narrow: the line goes up past the overlay's box, which is as wide as its widest line.
    EXPECT_EQ(readoutPlacement("values", 200, 500, 600, overlay).y, 580) << "x = 290 clears the box (260)";
    placed = readoutPlacement("values", 300, 500, 600, overlay); // x = 190
    EXPECT_EQ(placed.x, 190);
    EXPECT_EQ(placed.y, 520) << "beside the 90-pixel line is still the box of the 250-pixel line";
    placed = readoutPlacement("values", 385, 500, 600, overlay); // x = 105
    EXPECT_EQ(placed.y, 520);
    // The full-screen file name at the top is not in the way at the bottom.
    EXPECT_EQ(readoutPlacement("values", 150, 800, 600, {overlayLine(20, 700)}).y, 580);
}

StoredPixel storedValues(std::vector<StoredChannel> channels, double luminance) {
    StoredPixel pixel;
    pixel.channels = std::move(channels);
    pixel.luminance = luminance;
    return pixel;
}

TEST(ReadoutText, FieldsWithStoredValuesDirectionAndSpecialValues) {
    const double inf = std::numeric_limits<double>::infinity();
    StoredPixel unreadable;
    unreadable.state = StoredPixel::State::Unreadable;
    unreadable.reason = "the file has changed since it was loaded";
    StoredPixel noData;
    noData.state = StoredPixel::State::NoData;
    struct Case {
        const char* what;
        int x, y, width, height;
        std::optional<StoredPixel> stored;
        double luminanceMean;
        const char* copied;
    } cases[] = {
        // The bytes say nothing here: the file's values stand in their place.
        {"stored floats", 3, 4, 100, 70,
         storedValues({{"R", "1", 1}, {"G", "0.001", 0.001}, {"B", "0.0001", 0.0001}}, 0.2133224), 1,
         "x=3\ty=4\tR=1\tG=0.001\tB=0.0001\tL=0.213322\tEV=-2.2"},
        // 2:1: the centre of pixel (0, 0) of 360 x 180 is half a degree from the top-left corner.
        {"panorama corner", 0, 0, 360, 180, storedValues({{"Y", "2", 2}}, 2), 2,
         "x=0\ty=0\tlon=-179.50\tlat=89.50\tY=2\tL=2\tEV=0.0"},
        {"panorama centre", 180, 90, 360, 180,
         storedValues({{"diffuse.R", "4", 4}, {"diffuse.G", "4", 4}, {"diffuse.B", "4", 4}}, 4), 1,
         "x=180\ty=90\tlon=0.50\tlat=-0.50\tdiffuse.R=4\tdiffuse.G=4\tdiffuse.B=4\tL=4\tEV=2.0"},
        {"nan", 1, 1, 10, 10,
         storedValues({{"R", "nan", std::nan("")}, {"G", "0", 0}, {"B", "0", 0}}, std::nan("")), 1,
         "x=1\ty=1\tR=nan\tG=0\tB=0\tL=nan\tEV=nan"},
        {"infinite", 1, 1, 10, 10, storedValues({{"R", "inf", inf}, {"G", "0", 0}, {"B", "0", 0}}, inf), 1,
         "x=1\ty=1\tR=inf\tG=0\tB=0\tL=inf\tEV=inf"},
        {"stored black", 1, 1, 10, 10, storedValues({{"R", "0", 0}, {"G", "0", 0}, {"B", "0", 0}}, 0), 1,
         "x=1\ty=1\tR=0\tG=0\tB=0\tL=0\tEV=-inf (black)"},
        {"file changed", 2, 2, 10, 10, unreadable, 1, "x=2\ty=2\t(the file has changed since it was loaded)"},
        {"outside the data window", 2, 2, 10, 10, noData, 1,
         "x=2\ty=2\t(no data: outside the file's data window)"},
    };
    for (const Case& c : cases) {
        ReadoutInput input;
        input.sample = texel(c.x, c.y, {1, 2, 3, 130});
        input.isRGBE = true;
        input.luminanceMean = c.luminanceMean;
        input.stored = c.stored;
        input.imageWidth = c.width;
        input.imageHeight = c.height;
        EXPECT_EQ(copiedReadout(input).toStdString(), c.copied) << c.what;
        EXPECT_EQ(readoutText(input), QString(c.copied).replace('\t', ' ')) << c.what;
    }
}

TEST(ReadoutText, NarrowWindowsWrapTheLineAtSpaces) {
    const auto width = [](const QString& text) { return 7 * static_cast<int>(text.size()); };
    const QString line = "x=1 y=2 lon=-179.50 lat=89.50 R=1 G=0.001 B=0.0001 L=0.213322 EV=-2.2";
    EXPECT_EQ(wrapText(line, 1000, width), QStringList{line});
    const QStringList wrapped = wrapText(line, 7 * 20, width);
    EXPECT_EQ(wrapped.join(' '), line);
    for (const QString& part : wrapped)
        EXPECT_LE(width(part), 7 * 20) << part.toStdString();
    EXPECT_EQ(wrapped.front(), "x=1 y=2 lon=-179.50");
    // A word wider than the window keeps a line of its own.
    EXPECT_EQ(wrapText("a verylongword b", 35, width), (QStringList{"a", "verylongword", "b"}));

    // Placed as a block: the last line on the bottom baseline, all right-aligned, the block above the
    // overlay line it would cover.
    const std::vector<MeasuredLine> lines = {{{0, 0, "first"}, 200}, {{0, 0, "second"}, 100}};
    std::vector<OverlayLine> placed = readoutBlockPlacement(lines, 500, 600, {});
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].x, 290);
    EXPECT_EQ(placed[0].y, 560);
    EXPECT_EQ(placed[1].x, 390);
    EXPECT_EQ(placed[1].y, 580);
    // An overlay line that reaches to x = 310 on the first line's baseline.
    placed = readoutBlockPlacement(lines, 500, 600, {{{10, 560, "overlay"}, 300}});
    EXPECT_EQ(placed[1].y, 560) << "the first line covered the overlay line";
    EXPECT_EQ(readoutBlockPlacement(lines, 500, 600, {}, 40)[1].y, 540);
}

} // namespace

namespace {

ReadoutInput inputOf(const TexelSample& sample, bool rgbe, double luminanceMean = 0.25) {
    ReadoutInput input;
    input.sample = sample;
    input.isRGBE = rgbe;
    input.luminanceMean = luminanceMean;
    return input;
}

// The compared readout: both lines' fields, the reference's marked, and shown minus reference in the
// files' units for two HDR images, in linear light (HDR times the shown exposure's scale) otherwise.
TEST(ReadoutText, ComparedFieldsGiveBothValuesAndTheirDifference) {
    const TexelSample hdrShown = texel(3, 4, {128, 64, 32, 128});    // 128.5, 64.5, 32.5 / 256
    const TexelSample hdrReference = texel(5, 6, {64, 64, 64, 128}); // 64.5 / 256 each
    const TexelSample eightBit = texel(7, 8, {255, 0, 188, 255});    // linear 1, 0, 0.5029
    struct Case {
        const char* what;
        ComparedReadoutInput input;
        const char* line;
    } cases[] = {
        {"two HDR images: the files' units, whatever the scale",
         {inputOf(hdrShown, true), inputOf(hdrReference, true), true, true, 8.0},
         "x=3 y=4 R=0.501953 G=0.251953 B=0.126953 L=0.296078 EV=0.2 ref.x=5 ref.y=6 ref.R=0.251953 "
         "ref.G=0.251953 ref.B=0.251953 ref.L=0.251953 ref.EV=0.0 diff.R=0.25 diff.G=0 diff.B=-0.125 "
         "diff.L=0.044125"},
        {"8-bit shown, HDR reference: linear light, HDR at half its value",
         {inputOf(eightBit, false), inputOf(hdrReference, true), false, true, 0.5},
         "x=7 y=8 R=255 G=0 B=188 ref.x=5 ref.y=6 ref.R=0.251953 ref.G=0.251953 ref.B=0.251953 "
         "ref.L=0.251953 ref.EV=0.0 diff.R=0.874023 diff.G=-0.125977 diff.B=0.37691 diff.L=0.122932"},
        {"the reference shows nothing there",
         {inputOf(hdrShown, true), inputOf(texel(0, 0, {}, false), true), true, true, 1.0},
         "x=3 y=4 R=0.501953 G=0.251953 B=0.126953 L=0.296078 EV=0.2 ref=(outside the image)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList fields = comparedReadoutFields(c.input);
        // Fields are separated by spaces outside parentheses.
        const QStringList expected = QString(c.line).split(QRegularExpression(" (?![^(]*\\))"));
        ASSERT_EQ(fields.size(), expected.size()) << fields.join(' ').toStdString();
        for (int i = 0; i < fields.size(); ++i) {
            const QString name = expected[i].section('=', 0, 0);
            EXPECT_EQ(fields[i].section('=', 0, 0), name);
            // Differences as numbers (the last digit of a difference of roundings may differ).
            if (name.startsWith("diff."))
                EXPECT_NEAR(fields[i].section('=', 1).toDouble(), expected[i].section('=', 1).toDouble(),
                            2e-6)
                    << name.toStdString();
            else
                EXPECT_EQ(fields[i], expected[i]);
        }
    }
}

// The colour compared: a file's own R, G, B channels (of a layer too) where it gives them, its luminance
// in all three where it has no such channels.
TEST(ReadoutText, ReadoutColourTakesTheFilesOwnChannels) {
    ReadoutInput layered = inputOf(texel(0, 0, {1, 2, 3, 128}), true);
    StoredPixel stored;
    stored.channels = {{"diffuse.B", "0.5", 0.5}, {"diffuse.G", "2", 2.0}, {"diffuse.R", "-1", -1.0}};
    stored.luminance = 1.2;
    layered.stored = stored;
    EXPECT_EQ(readoutColour(layered), (std::array<double, 3>{-1.0, 2.0, 0.5}));
    stored.channels = {{"Y", "0.7", 0.7}};
    stored.luminance = 0.7;
    layered.stored = stored;
    EXPECT_EQ(readoutColour(layered), (std::array<double, 3>{0.7, 0.7, 0.7}));
    EXPECT_EQ(readoutColour(inputOf(texel(0, 0, {0, 255, 0, 255}), false)), (std::array<double, 3>{0, 1, 0}));
}

} // namespace
