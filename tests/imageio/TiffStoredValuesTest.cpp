// The readout's values of TIFF files held as light: the samples as stored (integers as they are, floats
// with the fewest digits that read back), at the pixels of the picture as the reader turns it, for strips
// and tiles, contiguous and separate planes, and every orientation tag.
#include "LibraryImageWriters.h"
#include "LinearLight.h"
#include "StoredPixelReader.h"
#include "TemporaryDirectory.h"
#include "TiffReader.h"

#include <Imath/half.h>

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Smaller than one 16-pixel tile in both directions, so tiled files hold mostly padding that must
// not reach the picture. The sides differ, which makes exchanged axes visible.
constexpr std::uint32_t width = 9, height = 6;

// The RGBE pixel of a decoded image as floats.
std::array<double, 3> decodedAt(const DecodedImage& image, int x, int y) {
    const std::uint8_t* p = image.pixels.data() + (std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4;
    std::array<double, 3> rgb{};
    // A component is (mantissa + 0.5) * 2^(exponent - 136), the middle of its rounding step: 128
    // with exponent 129 gives 128.5 / 128 = 1.0039. Exponent 0 means black whatever the mantissas
    // hold.
    for (int c = 0; c < 3; ++c)
        rgb[std::size_t(c)] = p[3] ? std::ldexp(p[c] + 0.5, p[3] - 136) : 0.0;
    return rgb;
}

TEST(TiffStoredValues, SamplesAsStoredAtThePixelsOfThePictureAsShown) {
    TemporaryDirectory directory;
    // The members with defaults come last, so a row in the table names them only when it departs
    // from contiguous strips, upright and without alpha.
    struct Case {
        const char* name;
        std::uint16_t bits, sampleFormat, samplesPerPixel, photometric;
        std::uint16_t planar = PLANARCONFIG_CONTIG;
        std::uint32_t tileSize = 0;
        std::uint16_t orientation = ORIENTATION_TOPLEFT;
        std::uint16_t alphaSamples = 0;
    };
    std::vector<Case> cases = {
        {"float-rgb", 32, SAMPLEFORMAT_IEEEFP, 3, PHOTOMETRIC_RGB},
        {"float-tiles-planes", 32, SAMPLEFORMAT_IEEEFP, 3, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, 16},
        {"half-rgb-alpha", 16, SAMPLEFORMAT_IEEEFP, 4, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, 0, 1, 1},
        {"double-grey", 64, SAMPLEFORMAT_IEEEFP, 1, PHOTOMETRIC_MINISBLACK},
        {"uint16-rgb", 16, SAMPLEFORMAT_UINT, 3, PHOTOMETRIC_RGB},
        {"uint16-grey-tiles", 16, SAMPLEFORMAT_UINT, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 16},
        {"uint32-rgb-planes", 32, SAMPLEFORMAT_UINT, 3, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE},
    };
    // Orientation 1 is covered by the rows above. Odd tags are written in 16-pixel tiles and even
    // ones in strips, so both the mirroring and the axis-exchanging tags meet both layouts.
    for (std::uint16_t orientation = 2; orientation <= 8; ++orientation)
        cases.push_back({"float-oriented", 32, SAMPLEFORMAT_IEEEFP, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG,
                         orientation % 2 ? 16u : 0u, orientation});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " orientation " + std::to_string(c.orientation));
        fixtures::TiffParameters parameters;
        parameters.width = width;
        parameters.height = height;
        parameters.bits = c.bits;
        parameters.sampleFormat = c.sampleFormat;
        parameters.samplesPerPixel = c.samplesPerPixel;
        parameters.photometric = c.photometric;
        parameters.planar = c.planar;
        parameters.tileSize = c.tileSize;
        parameters.orientation = c.orientation;
        parameters.alphaSamples = c.alphaSamples;
        parameters.compression = COMPRESSION_ADOBE_DEFLATE;
        // Every sample its own value, far enough from the others that the picture tells them apart.
        const std::size_t count = std::size_t(width) * height * c.samplesPerPixel;
        // A double holds every 16-bit and 32-bit integer, half and float exactly, so one vector
        // serves all sample types without further rounding.
        std::vector<double> stored(count);
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < count; ++i) {
            // Each value is about 2^0.073 = 1.05 times the one before, from 2^-9 to roughly 100
            // for the longest case. That stays within the normal range of a half, and the 5% steps
            // are wider than the 1% allowed below.
            const double value = std::exp2(0.073 * double(i) - 9) * (1 + 1e-7 * double(i % 7));
            if (c.sampleFormat == SAMPLEFORMAT_UINT) {
                const double top = c.bits == 16 ? 65535.0 : 4294967295.0;
                stored[i] = std::round(top * (0.05 + 0.9 * double(i) / double(count)));
            } else if (c.bits == 16) {
                // Rounded to the file's precision before it is stored, since the comparison is
                // with what the file can hold and not with the original double.
                stored[i] = double(float(half(float(value))));
            } else if (c.bits == 32) {
                stored[i] = double(float(value));
            } else {
                stored[i] = value;
            }
            const std::size_t before = bytes.size();
            // The bytes are copied in the machine's own order. The address is taken after the
            // resize, which may move the buffer.
            bytes.resize(before + c.bits / 8);
            if (c.sampleFormat == SAMPLEFORMAT_UINT && c.bits == 16) {
                const auto v = std::uint16_t(stored[i]);
                std::memcpy(&bytes[before], &v, 2);
            } else if (c.sampleFormat == SAMPLEFORMAT_UINT) {
                const auto v = std::uint32_t(stored[i]);
                std::memcpy(&bytes[before], &v, 4);
            } else if (c.bits == 16) {
                const std::uint16_t v = half(float(stored[i])).bits();
                std::memcpy(&bytes[before], &v, 2);
            } else if (c.bits == 32) {
                const float v = float(stored[i]);
                std::memcpy(&bytes[before], &v, 4);
            } else {
                std::memcpy(&bytes[before], &stored[i], 8);
            }
        }
        // The orientation is part of the file name because the seven oriented cases share one
        // name.
        const std::string file = (directory.path / (std::string(c.name) + std::to_string(c.orientation) + ".tif")).string();
        fixtures::writeTiff(file, {{parameters, bytes}});
        const DecodedImage picture = readTiffImage(file);
        ASSERT_EQ(picture.layout, PixelLayout::RGBE);
        const std::unique_ptr<StoredValueSource> values = openTiffValues(file);
        // Alpha is not offered as a channel: the half file has 4 - 1 = 3 colours.
        const std::size_t colours = c.samplesPerPixel - c.alphaSamples;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                // The coordinates are those of the turned picture, so for orientations 5 to 8 x
                // runs to 6 and y to 9, and the source must map them back to the stored pixel.
                const StoredPixel pixel = values->pixel(x, y);
                ASSERT_EQ(pixel.state, StoredPixel::State::Values) << pixel.reason;
                ASSERT_EQ(pixel.channels.size(), colours);
                EXPECT_TRUE(pixel.luminanceFromPicture);
                const std::array<double, 3> shown = decodedAt(picture, x, y);
                for (std::size_t k = 0; k < colours; ++k) {
                    const StoredChannel& channel = pixel.channels[k];
                    EXPECT_EQ(channel.name, colours == 1 ? "Y" : std::string(1, "RGB"[k]));
                    // The text is the stored sample itself: one of those written, read back exactly.
                    const double read = c.sampleFormat == SAMPLEFORMAT_UINT ? std::strtod(channel.text.c_str(), nullptr)
                                        : c.bits == 16 ? double(float(half(std::strtof(channel.text.c_str(), nullptr))))
                                        : c.bits == 32 ? double(std::strtof(channel.text.c_str(), nullptr))
                                                       : std::strtod(channel.text.c_str(), nullptr);
                    // The text was parsed at the width of the sample. Digits just long enough for
                    // a float, such as 0.1, name another number when read as a double, so parsing
                    // them with strtod would break this equality.
                    EXPECT_EQ(read, channel.value) << channel.text;
                    // This shows only that the value was written somewhere in the file; the
                    // comparison with the picture below ties it to this pixel and channel.
                    EXPECT_NE(std::find(stored.begin(), stored.end(), read), stored.end()) << channel.text;
                    // And it is the sample the picture shows at this pixel (to RGBE's precision).
                    const double light = c.sampleFormat == SAMPLEFORMAT_UINT
                                             ? double(srgbToLinear(float(read / (c.bits == 16 ? 65535.0 : 4294967295.0))))
                                             : read;
                    // Integer samples are decoded from sRGB first, because the picture holds light
                    // while the readout holds the stored number. For floats the components of a
                    // pixel lie within about 11% of each other, so the shared exponent costs each
                    // less than 1%.
                    EXPECT_NEAR(shown[colours == 1 ? 0 : k], light, 0.01 * light) << "at " << x << ", " << y;
                }
            }
    }
}

// Eight-bit samples are given as the bytes they are (the picture holds them as light only when a profile
// converts them); palette indexes are no colour: the picture's own values are read instead.
TEST(TiffStoredValues, EightBitSamplesAsTheyAreAndPaletteImagesLeftToThePicture) {
    TemporaryDirectory directory;
    fixtures::TiffParameters rgb;
    rgb.width = width;
    rgb.height = height;
    fixtures::TiffParameters palette = rgb;
    palette.samplesPerPixel = 1;
    palette.photometric = PHOTOMETRIC_PALETTE;
    // Three tables of 256 entries, one for each 8-bit index. The colours do not matter here, only
    // that the file has a palette.
    palette.colourMap.assign(3 * 256, 0);
    const std::string bytes = (directory.path / "bytes.tif").string();
    const std::string indexed = (directory.path / "palette.tif").string();
    fixtures::writeTiff(bytes, {{rgb, std::vector<std::uint8_t>(width * height * 3, 77)}});
    fixtures::writeTiff(indexed, {{palette, std::vector<std::uint8_t>(width * height, 3)}});
    // The source is a temporary that ends with this statement; the pixel is kept by value and can
    // still be checked afterwards.
    const StoredPixel pixel = openTiffValues(bytes)->pixel(2, 3);
    ASSERT_EQ(pixel.state, StoredPixel::State::Values);
    ASSERT_EQ(pixel.channels.size(), 3u);
    EXPECT_EQ(pixel.channels[1].text, "77");
    // The stored 3 is an index, so the state sends the caller to the decoded picture instead of
    // offering 3 as a value.
    EXPECT_EQ(openTiffValues(indexed)->pixel(2, 3).state, StoredPixel::State::AsDecoded);
}

} // namespace
