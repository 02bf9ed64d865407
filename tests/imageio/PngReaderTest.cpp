// PNG files written by libpng from known samples read back exactly: 8-bit sRGB images as stored, the
// others as linear light within RGBE's rounding.
#include "PngReader.h"

#include "DecodedPixelCheck.h"
#include "ImageLoad.h"
#include "LibraryImageWriters.h"
#include "RgbeReference.h"
#include "SrgbReference.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace {

using namespace fixtures;

constexpr std::uint32_t width = 19, height = 13; // odd sizes leave interlace passes partly empty

// One file to write and what reading it must give. The samples and the expected colours come from
// the same call of pixels, so they match pixel by pixel.
struct PngCase {
    const char* what;
    PngParameters parameters;
    std::vector<std::uint8_t> samples;
    PixelLayout layout;
    // Per pixel: bytes for RGB results, linear light for RGBE ones.
    std::vector<std::array<double, 3>> expected;
};

PngParameters pngParameters(int bitDepth, int colourType) {
    PngParameters s;
    s.width = width;
    s.height = height;
    s.bitDepth = bitDepth;
    s.colourType = colourType;
    return s;
}

// Unsigned arithmetic wraps, which scatters the values without a random generator, and the mask
// keeps the low bits that fit a sample. For x = 0, y = 1, c = 0 and 8 bits: 40503 >> 7 is 316, and
// 316 & 255 is 60.
unsigned sampleValue(std::uint32_t x, std::uint32_t y, int c, int bits) {
    return (x * 2654435761u + y * 40503u + unsigned(c) * 977u) >> 7 & ((1u << bits) - 1);
}

// Samples of `channels` per pixel of `bits` each (packed when below 8, 16-bit in the machine's order),
// and the colour of each pixel through `colour` from its samples.
std::pair<std::vector<std::uint8_t>, std::vector<std::array<double, 3>>>
pixels(int channels, int bits, const std::function<std::array<double, 3>(const unsigned*)>& colour) {
    std::vector<std::uint8_t> bytes;
    std::vector<std::array<double, 3>> expected;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Every row starts on a byte of its own, so the size is rounded up: 19 one-bit samples
        // take 3 bytes and leave the last 5 bits zero. The zeroed bytes matter, as packed samples
        // are or-ed into them.
        std::vector<std::uint8_t> row((std::size_t(width) * channels * bits + 7) / 8);
        for (std::uint32_t x = 0; x < width; ++x) {
            unsigned values[4] = {};
            for (int c = 0; c < channels; ++c) {
                values[c] = sampleValue(x, y, c, bits);
                const std::size_t index = std::size_t(x) * channels + std::size_t(c);
                if (bits == 16) {
                    const std::uint16_t v = std::uint16_t(values[c]);
                    std::memcpy(row.data() + 2 * index, &v, 2);
                } else {
                    // The first sample goes into the high bits of a byte. With 2 bits, sample 5
                    // starts at bit 10: byte 1, shifted left by 8 - 2 - 2 = 4. With 8 bits the
                    // shift is 0.
                    const std::size_t bit = index * std::size_t(bits);
                    row[bit / 8] |= std::uint8_t(values[c] << (8 - bits - int(bit % 8)));
                }
            }
            // Channels the file does not have are still zero in values, so a colour function must
            // read only those its case writes.
            expected.push_back(colour(values));
        }
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    return {bytes, expected};
}

std::vector<PngCase> pngCases() {
    const auto bytesAsStored = [](const unsigned* v) {
        return std::array<double, 3>{double(v[0]), double(v[1]), double(v[2])};
    };
    // The largest sample becomes 255 at any depth: a step is worth 255 at 1 bit, 85 at 2, 17 at 4
    // and 1 at 8. Only v[0] is read, so an alpha channel behind it leaves the expected grey
    // unchanged.
    const auto greyScaled = [](int bits) {
        return [bits](const unsigned* v) {
            const double value = v[0] * 255.0 / ((1 << bits) - 1);
            return std::array<double, 3>{value, value, value};
        };
    };
    const auto linear16 = [](const unsigned* v) {
        return std::array<double, 3>{reference::srgbDecoded(v[0] / 65535.0),
                                     reference::srgbDecoded(v[1] / 65535.0),
                                     reference::srgbDecoded(v[2] / 65535.0)};
    };
    const auto grey16 = [](const unsigned* v) {
        const double value = reference::srgbDecoded(v[0] / 65535.0);
        return std::array<double, 3>{value, value, value};
    };
    // The exponent is the inverse of the file's gAMA value: a gAMA of 1/1.8 is undone by the power
    // 1.8, and a gAMA of 1 leaves v / 255.
    const auto power = [](double exponent) {
        return [exponent](const unsigned* v) {
            return std::array<double, 3>{std::pow(v[0] / 255.0, exponent), std::pow(v[1] / 255.0, exponent),
                                         std::pow(v[2] / 255.0, exponent)};
        };
    };
    // A palette of 16 colours, half of them transparent (which is not shown).
    std::vector<png_color> palette;
    // A 4-bit sample can name exactly these 16 entries, so no index falls outside. Red differs in
    // every entry, so a wrong index shows: entry 3 is (48, 228, 80).
    for (int i = 0; i < 16; ++i)
        palette.push_back({png_byte(i * 16), png_byte(255 - i * 9), png_byte(i * 7 % 16 * 16)});
    const auto paletteColour = [palette](const unsigned* v) {
        return std::array<double, 3>{double(palette[v[0]].red), double(palette[v[0]].green),
                                     double(palette[v[0]].blue)};
    };
    PngParameters paletted = pngParameters(4, PNG_COLOR_TYPE_PALETTE);
    paletted.palette = palette;
    // Entries 0 to 7 get alpha 0, and PNG takes those beyond the list as opaque. The expected
    // colours ignore both.
    paletted.transparency = std::vector<std::uint8_t>(8, 0);

    std::vector<PngCase> cases;
    // The channel count has to match the colour type in parameters, since it decides how many
    // samples a row gets: 1 for grey and palette, 2 for grey with alpha, 3 for RGB, 4 with alpha.
    const auto add = [&](const char* what, const PngParameters& parameters, int channels,
                         const std::function<std::array<double, 3>(const unsigned*)>& colour,
                         PixelLayout layout) {
        auto [bytes, expected] = pixels(channels, parameters.bitDepth, colour);
        cases.push_back({what, parameters, bytes, layout, expected});
    };
    add("8-bit RGB", pngParameters(8, PNG_COLOR_TYPE_RGB), 3, bytesAsStored, PixelLayout::RGB);
    add("8-bit RGB, interlaced", with(pngParameters(8, PNG_COLOR_TYPE_RGB), &PngParameters::interlaced, true),
        3, bytesAsStored, PixelLayout::RGB);
    add("8-bit RGB with alpha", pngParameters(8, PNG_COLOR_TYPE_RGBA), 4, bytesAsStored, PixelLayout::RGB);
    // PngCase keeps only the pointer to its name, so the names are literals and not strings put
    // together in the loop.
    for (const int bits : {1, 2, 4, 8})
        add(bits == 1   ? "1-bit grey"
            : bits == 2 ? "2-bit grey"
            : bits == 4 ? "4-bit grey"
                        : "8-bit grey",
            pngParameters(bits, PNG_COLOR_TYPE_GRAY), 1, greyScaled(bits), PixelLayout::RGB);
    add("8-bit grey with alpha", pngParameters(8, PNG_COLOR_TYPE_GRAY_ALPHA), 2, greyScaled(8),
        PixelLayout::RGB);
    add("4-bit palette with transparency", paletted, 1, paletteColour, PixelLayout::RGB);
    // 0.45455 is close enough to the sRGB curve for the bytes to be kept as stored, unlike the
    // values 1 and 1/1.8 below, which must give linear light in RGBE even at 8 bits.
    add("8-bit RGB, gAMA of 1/2.2",
        with(pngParameters(8, PNG_COLOR_TYPE_RGB), &PngParameters::gamma, std::optional(0.45455)), 3,
        bytesAsStored, PixelLayout::RGB);
    add("8-bit RGB, sRGB chunk", with(pngParameters(8, PNG_COLOR_TYPE_RGB), &PngParameters::srgb, true), 3,
        bytesAsStored, PixelLayout::RGB);
    add("16-bit RGB", pngParameters(16, PNG_COLOR_TYPE_RGB), 3, linear16, PixelLayout::RGBE);
    add("16-bit RGB, interlaced",
        with(pngParameters(16, PNG_COLOR_TYPE_RGB), &PngParameters::interlaced, true), 3, linear16,
        PixelLayout::RGBE);
    add("16-bit RGB with alpha", pngParameters(16, PNG_COLOR_TYPE_RGBA), 4, linear16, PixelLayout::RGBE);
    add("16-bit grey", pngParameters(16, PNG_COLOR_TYPE_GRAY), 1, grey16, PixelLayout::RGBE);
    add("8-bit RGB, gAMA of 1 (linear)",
        with(pngParameters(8, PNG_COLOR_TYPE_RGB), &PngParameters::gamma, std::optional(1.0)), 3, power(1),
        PixelLayout::RGBE);
    add("8-bit RGB, gAMA of 1/1.8",
        with(pngParameters(8, PNG_COLOR_TYPE_RGB), &PngParameters::gamma, std::optional(1 / 1.8)), 3,
        power(1.8), PixelLayout::RGBE);
    return cases;
}

TEST(PngReader, LibpngFilesReadBackAsWritten) {
    TemporaryDirectory directory;
    for (const PngCase& c : pngCases()) {
        SCOPED_TRACE(c.what);
        const std::string path = (directory.path / "case.png").string();
        writePng(path, c.parameters, c.samples);
        const DecodedImage image = readPngImage(path);
        // Size and layout are asserted first, because the pixel checks below index the image by
        // the expected size and depend on its layout.
        ASSERT_EQ(image.width, std::int32_t(width));
        ASSERT_EQ(image.height, std::int32_t(height));
        ASSERT_EQ(image.layout, c.layout);
        // RGBE keeps 8 bits of the largest component: an error of at most one step of it.
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            expectPixel(image, i, c.expected[i], 1.0 / 128);
        // Images kept as bytes carry no note; those converted to linear light must say so.
        EXPECT_EQ(image.notes.empty(), c.layout == PixelLayout::RGB);
    }
}

// cHRM primaries other than sRGB's are converted to Rec.709: here BT.2020's, whose conversion ITU-R
// BT.2087 publishes (to four decimals); grey stays grey, both having the D65 white.
TEST(PngReader, ChrmPrimariesAreConvertedToRec709) {
    // Each row adds up to 1 within 0.0001, which is why equal components stay equal: the grey 200
    // keeps 200 / 255 in all three channels.
    const double toRec709[3][3] = {
        {1.6605, -0.5876, -0.0728}, {-0.1246, 1.1329, -0.0083}, {-0.0182, -0.1006, 1.1187}};
    PngParameters s = pngParameters(8, PNG_COLOR_TYPE_RGB);
    s.width = 4;
    s.height = 1;
    // With a gAMA of 1 the stored samples are linear already, so the matrix can be applied to byte
    // / 255 with no curve to undo first.
    s.gamma = 1.0;
    // White point first, then red, green and blue, as x and y pairs.
    s.chrm = std::array<double, 8>{0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046};
    // None of these colours leaves the range 0 to 255 in Rec.709, so no clipping disturbs the
    // comparison, and RGBE has no way to hold a negative component. The last one becomes about
    // (76, 100, 212).
    const std::vector<std::array<std::uint8_t, 3>> colours = {
        {200, 200, 200}, {200, 180, 170}, {120, 160, 140}, {90, 100, 200}};
    std::vector<std::uint8_t> samples;
    for (const auto& colour : colours)
        samples.insert(samples.end(), colour.begin(), colour.end());
    TemporaryDirectory directory;
    const std::string path = (directory.path / "bt2020.png").string();
    writePng(path, s, samples);
    const DecodedImage image = readPngImage(path);
    ASSERT_EQ(image.layout, PixelLayout::RGBE);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        std::array<double, 3> expected{};
        for (std::size_t row = 0; row < 3; ++row)
            for (std::size_t column = 0; column < 3; ++column)
                expected[row] += toRec709[row][column] * colours[i][column] / 255.0;
        // The published matrix's rounding adds about 0.1 % to RGBE's step.
        expectPixel(image, i, expected, 1.0 / 128 + 0.002);
    }
    // Asserted, not just expected, since notes[0] below must exist.
    ASSERT_EQ(image.notes.size(), 1u);
    EXPECT_EQ(image.notes[0],
              "8-bit PNG, gAMA 1, cHRM primaries converted to Rec.709: linear light stored as RGBE");
}

// A 16-bit PNG is an HDR image for the loader, which says what was done in the overlay's notes.
TEST(PngReader, SixteenBitPngsLoadAsHdrImages) {
    TemporaryDirectory directory;
    const std::string path = (directory.path / "deep.png").string();
    // Only the samples are needed here, so the colour function returns black.
    auto [samples, expected] = pixels(3, 16, [](const unsigned*) { return std::array<double, 3>{}; });
    writePng(path, pngParameters(16, PNG_COLOR_TYPE_RGB), samples);
    const LoadedImage loaded = loadImageFile(path);
    EXPECT_EQ(loaded.formatName, "PNG");
    EXPECT_TRUE(loaded.isHDR);
    EXPECT_EQ(loaded.image.notes,
              std::vector<std::string>{"16-bit PNG, sRGB curve undone: linear light stored as RGBE"});
}

// Binary mode keeps the bytes as they are on disk, so offsets into the string are offsets into the
// file. A file that cannot be opened gives an empty string.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncated and damaged files end in an error naming the file and libpng's reason, with nothing leaked
// (the address sanitizer's leak check runs these in the test command).
TEST(PngReader, DamagedFilesAreRefusedWithTheReason) {
    TemporaryDirectory directory;
    const std::string good = (directory.path / "good.png").string();
    PngParameters deep = pngParameters(16, PNG_COLOR_TYPE_RGB);
    deep.width = 300;
    deep.height = 200;
    // Three channels of two bytes make 6 bytes per pixel, 360000 in all before compression.
    std::vector<std::uint8_t> samples(std::size_t(300) * 200 * 6);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::uint8_t(i * 2654435761u >> 13);
    writePng(good, deep, samples);
    const std::string bytes = fileBytes(good);
    std::string badCrc = bytes;
    // The checksum starts at byte 29: 8 bytes of signature, 4 of length, 4 of chunk type and 13 of
    // header data come before it.
    badCrc[29] = char(badCrc[29] ^ 0x40); // the header chunk's checksum
    std::string badData = bytes;
    // Overwriting keeps the file's length, so this error has to come from the content and not from
    // a missing end.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
        badData[i] = char(0x5A);
    // The header chunk runs from byte 8 to 32, so 20 bytes end inside it and 33 right behind it.
    // The end chunk takes 12 bytes; cutting 20 also removes the last 8 bytes of the chunk before
    // it.
    const std::pair<const char*, std::string> cases[] = {
        {"signature only", bytes.substr(0, 8)},
        {"header cut", bytes.substr(0, 20)},
        {"cut after the header", bytes.substr(0, 33)},
        {"cut in the image data", bytes.substr(0, bytes.size() / 3)},
        {"cut before the end chunk", bytes.substr(0, bytes.size() - 20)},
        {"header checksum wrong", badCrc},
        {"image data damaged", badData},
    };
    for (const auto& [what, content] : cases) {
        SCOPED_TRACE(what);
        const std::string path = directory.write("broken.png", content);
        try {
            readPngImage(path);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& error) {
            // Only the start is compared. What follows the colon is the reason, which differs from
            // case to case and is printed if the check fails.
            EXPECT_EQ(std::string(error.what()).rfind("Damaged PNG file '" + path + "': ", 0), 0u)
                << error.what();
        }
    }
}

} // namespace
