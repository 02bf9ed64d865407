// RADIANCE pictures stored in other forms than the usual top-down RGB: the eight scanline orientations of
// the resolution line, EXPOSURE values to divide out, and CIE XYZ pixels.
#include "RadianceReader.h"

#include "ImageLoad.h"
#include "RadianceFixtures.h"
#include "RgbeReference.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace fixtures;

std::array<std::uint8_t, 4> pixelAt(const DecodedImage& image, int x, int y) {
    const std::uint8_t* p =
        image.pixels.data() + (std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// A distinct pixel for every position of the shown picture.
std::array<std::uint8_t, 4> shownPixel(int x, int y) {
    return {std::uint8_t(10 + x), std::uint8_t(100 + y), std::uint8_t(x * y),
            std::uint8_t(128 + (x + y) % 3)};
}

// Where index k of an axis of n positions lies in the picture: +X runs left to right, and since Y points
// up, -Y runs top to bottom.
int coordinate(char sign, char axis, int k, int n) {
    const bool forwards = (axis == 'X') == (sign == '+');
    return forwards ? k : n - 1 - k;
}

TEST(RadianceStoredForms, EveryOrientationOfTheResolutionLineShowsThePictureUpright) {
    constexpr int width = 9, height = 8; // both at least 8: each way round, scanlines can be run-length
    const char* const lines[] = {"-Y 8 +X 9", "-Y 8 -X 9", "+Y 8 -X 9", "+Y 8 +X 9",
                                 "+X 9 -Y 8", "-X 9 -Y 8", "-X 9 +Y 8", "+X 9 +Y 8"};
    TemporaryDirectory directory;
    for (const std::string line : lines) {
        const char majorSign = line[0], majorAxis = line[1], minorSign = line[line.find(' ', 3) + 1],
                   minorAxis = line[line.find(' ', 3) + 2];
        const int scanlines = majorAxis == 'Y' ? height : width,
                  scanlinePixels = majorAxis == 'Y' ? width : height;
        std::vector<std::uint8_t> stored;
        for (int s = 0; s < scanlines; ++s)
            for (int i = 0; i < scanlinePixels; ++i) {
                const int major = coordinate(majorSign, majorAxis, s, scanlines);
                const int minor = coordinate(minorSign, minorAxis, i, scanlinePixels);
                const auto pixel = majorAxis == 'Y' ? shownPixel(minor, major) : shownPixel(major, minor);
                stored.insert(stored.end(), pixel.begin(), pixel.end());
            }
        for (const bool runLength : {false, true}) {
            SCOPED_TRACE(line + (runLength ? ", run-length" : ", flat"));
            const std::string pixels = runLength ? encodeRunLength(stored, scanlinePixels, scanlines)
                                                 : std::string(stored.begin(), stored.end());
            const std::string path = directory.write("turned.hdr", radianceHeader(line, runLength) + pixels);
            std::pair<int, int> checked;
            DecodeControl control;
            control.checkSize = [&](int w, int h) { checked = {w, h}; };
            const DecodedImage image = readRadianceImage(path, control);
            EXPECT_EQ(checked, std::pair(width, height));
            ASSERT_EQ(image.width, width);
            ASSERT_EQ(image.height, height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(pixelAt(image, x, y), shownPixel(x, y)) << "at " << x << "," << y;
            EXPECT_EQ(image.notes.size(), line == "-Y 8 +X 9" ? 0u : 1u);
        }
    }
}

struct ExposureCase {
    const char* what;
    std::string headerLines;
    double factor; // the pixels are the stored ones divided by it
    const char* note;
};

// Every EXPOSURE value multiplies the stored values; the reader divides them out and says so.
TEST(RadianceStoredForms, ExposureValuesAreDividedOut) {
    constexpr int width = 16, height = 4;
    std::vector<std::uint8_t> stored;
    for (int i = 0; i < width * height; ++i)
        stored.insert(stored.end(), {std::uint8_t(40 + i), std::uint8_t(200 - i), std::uint8_t(i % 7),
                                     std::uint8_t(120 + i % 20)});
    const ExposureCase cases[] = {
        {"one of 2", "EXPOSURE=2\n", 2,
         "the header's EXPOSURE (2 in all) divided out: the stored values are 2 times the ones shown"},
        {"2 and 4 (pfilt twice)", "EXPOSURE=2\nEXPOSURE= 4 \n", 8,
         "the header's EXPOSURE (8 in all) divided out: the stored values are 8 times the ones shown"},
        {"one of 0.5", "EXPOSURE=0.5\n", 0.5,
         "the header's EXPOSURE (0.5 in all) divided out: the stored values are 0.5 times the ones shown"},
        {"one of 3", "EXPOSURE=3\n", 3,
         "the header's EXPOSURE (3 in all) divided out: the stored values are 3 times the ones shown"},
        {"1.0 alone", "EXPOSURE=1.0\n", 1, nullptr},
        {"not a number", "EXPOSURE=bright\n", 1,
         "'EXPOSURE=bright' in the header is not a positive number: ignored"},
        {"zero", "EXPOSURE=0\n", 1, "'EXPOSURE=0' in the header is not a positive number: ignored"},
    };
    TemporaryDirectory directory;
    for (const ExposureCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n" + c.headerLines + "\n-Y 4 +X 16\n" +
                                 encodeRunLength(stored, width, height);
        const std::string path = directory.write("exposed.hdr", file);
        const LoadedImage loaded = loadImageFile(path);
        const DecodedImage& image = loaded.image;
        ASSERT_EQ(image.pixels.size(), stored.size());
        for (std::size_t i = 0; i < stored.size() / 4; ++i) {
            const auto value = reference::decoded(&stored[4 * i]);
            const auto shown = reference::decoded(image.pixels.data() + 4 * i);
            for (std::size_t k = 0; k < 3; ++k) {
                // Powers of two move the exponent only; other factors round to the RGBE step once more.
                int exponent = 0;
                const bool exact = std::frexp(c.factor, &exponent) == 0.5;
                EXPECT_NEAR(shown[k], value[k] / c.factor,
                            exact ? 0.0 : std::ldexp(1.0, image.pixels.data()[4 * i + 3] - 136))
                    << "pixel " << i << " channel " << k;
            }
        }
        EXPECT_EQ(image.notes, c.note ? std::vector<std::string>{c.note} : std::vector<std::string>{});
        // The loader's statistics are those of the values shown, not of the stored ones.
        const reference::Statistics expected =
            reference::statisticsOf(image.pixels.data(), std::size_t(width * height));
        EXPECT_EQ(loaded.statistics.maximum, expected.maximum);
        EXPECT_EQ(loaded.statistics.minimum, expected.minimum);
    }
}

// 32-bit_rle_xyze pixels hold CIE XYZ; the reader converts them to Rec.709 with the sRGB standard's matrix.
TEST(RadianceStoredForms, XyzePixelsAreConvertedToRec709) {
    const double toXyz[3][3] = {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
    constexpr int width = 12, height = 2;
    std::vector<std::uint8_t> stored;
    std::vector<std::array<double, 3>> expected;
    for (int i = 0; i < width * height; ++i) {
        const std::array<double, 3> rgb{0.2 + 0.1 * i, 0.9 - 0.03 * i, 0.4 + 0.02 * (i % 5)};
        std::array<float, 3> xyz{};
        for (int row = 0; row < 3; ++row)
            xyz[std::size_t(row)] =
                float(toXyz[row][0] * rgb[0] + toXyz[row][1] * rgb[1] + toXyz[row][2] * rgb[2]);
        const auto pixel = reference::rgbe(xyz[0], xyz[1], xyz[2]);
        stored.insert(stored.end(), pixel.begin(), pixel.end());
        expected.push_back(rgb);
    }
    TemporaryDirectory directory;
    const std::string path = directory.write("xyz.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 2 +X 12\n" +
                                                            encodeRunLength(stored, width, height));
    const DecodedImage image = readRadianceImage(path);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto shown = reference::decoded(image.pixels.data() + 4 * i);
        const double largest = std::max({expected[i][0], expected[i][1], expected[i][2]});
        for (std::size_t k = 0; k < 3; ++k)
            // RGBE's step in the file and again in the result, through a matrix with entries up to 3.2.
            EXPECT_NEAR(shown[k], expected[i][k], largest * 0.04) << "pixel " << i << " channel " << k;
    }
    EXPECT_EQ(image.notes, std::vector<std::string>{"CIE XYZ pixels (32-bit_rle_xyze) converted to Rec.709"});
}

} // namespace
