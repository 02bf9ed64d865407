// The readout's values of TIFF and PNG files held as light: the samples as stored (integers as they are,
// floats with the fewest digits that read back), at the pixels of the picture as the reader shows it: TIFF
// strips and tiles, contiguous and separate planes, every orientation tag; PNG rows read in any order,
// interlaced or not.
#include "LibraryImageWriters.h"
#include "LinearLight.h"
#include "PngReader.h"
#include "StoredPixelReader.h"
#include "TemporaryDirectory.h"
#include "TiffReader.h"

#include <Imath/half.h>

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// The count includes alpha, so it is the number of samples written for a pixel, not the number of
// channels the readout gives. Types without a case of their own, such as plain grey, carry one
// sample.
int samplesPerPixelOf(int colourType) {
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

// Unequal sides make a turned picture differ in shape from the stored one (orientations 5 to 8
// show 6 x 9), and both are below the tile size of 16, so a tiled file needs a padded tile.
constexpr std::uint32_t width = 9, height = 6;

// The RGBE pixel of a decoded image as floats.
std::array<double, 3> decodedAt(const DecodedImage& image, int x, int y) {
    // Valid for PixelLayout::RGBE only, with four bytes a pixel and no padding between rows. The
    // tests assert the layout before calling this.
    const std::uint8_t* p = image.pixels.data() + (std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4;
    std::array<double, 3> rgb{};
    // An exponent byte of 0 means black. Otherwise 136 is the exponent bias of 128 plus 8 for the
    // mantissa's bits, and the added half takes the middle of the step: mantissa 128 with exponent
    // 129 gives 128.5 / 128, about 1.004.
    for (int c = 0; c < 3; ++c)
        rgb[std::size_t(c)] = p[3] ? std::ldexp(p[c] + 0.5, p[3] - 136) : 0.0;
    return rgb;
}

// Two independent routes through the same file are compared at the same shown coordinates: the
// decoded picture and the stored values. An exact search ties each text to a written sample, and
// the comparison with the picture ties it to its place.
TEST(TiffStoredValues, SamplesAsStoredAtThePixelsOfThePictureAsShown) {
    TemporaryDirectory directory;
    struct Case {
        const char* name;
        std::uint16_t bits, sampleFormat, samplesPerPixel, photometric;
        std::uint16_t planar = PLANARCONFIG_CONTIG;
        std::uint32_t tileSize = 0;
        std::uint16_t orientation = ORIENTATION_TOPLEFT;
        // These are counted within samplesPerPixel, not on top of it: the half-float case has 4
        // samples, 1 of them alpha, and so 3 colours.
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
    // Orientation 1 is the default of the cases above. Odd orientations are written with tiles and
    // even ones without, so that turning is tried on both storage forms.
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
        // The compression has to be lossless, because the samples are later looked up by exact
        // equality.
        parameters.compression = COMPRESSION_ADOBE_DEFLATE;
        // Every sample its own value, far enough from the others that the picture tells them apart.
        const std::size_t count = std::size_t(width) * height * c.samplesPerPixel;
        // Holds each sample after rounding to the file's own type, not the ideal value, since the
        // readout can only return what the type can hold.
        std::vector<double> stored(count);
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < count; ++i) {
            // Starts at 2^-9 and grows by a factor of 2^0.073, about 5 %, from one sample to the
            // next, well beyond the 1 % allowed against the picture. The second factor, at most 1
            // + 6e-7, touches only the last digits. The largest value, about 104 at sample 215, is
            // well within a half's range.
            const double value = std::exp2(0.073 * double(i) - 9) * (1 + 1e-7 * double(i % 7));
            if (c.sampleFormat == SAMPLEFORMAT_UINT) {
                const double top = c.bits == 16 ? 65535.0 : 4294967295.0;
                // Runs from 5 % towards 95 % of the range: with 16 bits the first sample is 3277.
                // Staying off zero matters because the tolerance below is relative and would
                // vanish there.
                stored[i] = std::round(top * (0.05 + 0.9 * double(i) / double(count)));
            } else if (c.bits == 16) {
                stored[i] = double(float(half(float(value))));
            } else if (c.bits == 32) {
                stored[i] = double(float(value));
            } else {
                stored[i] = value;
            }
            const std::size_t before = bytes.size();
            bytes.resize(before + c.bits / 8);
            // The integer formats are tested first because 16 and 32 bits occur both as integers
            // and as floats; the width alone would not tell them apart. The bytes are laid down in
            // the host's order.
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
        // The orientation cases share one name, so its number keeps their files apart in the
        // directory.
        const std::string file = (directory.path / (std::string(c.name) + std::to_string(c.orientation) + ".tif")).string();
        fixtures::writeTiff(file, {{parameters, bytes}});
        const DecodedImage picture = readTiffImage(file);
        ASSERT_EQ(picture.layout, PixelLayout::RGBE);
        const std::unique_ptr<StoredValueSource> values = openTiffValues(file);
        const std::size_t colours = c.samplesPerPixel - c.alphaSamples;
        // The picture's own sides bound the loops, not the constants above, because orientations 5
        // to 8 exchange them.
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const StoredPixel pixel = values->pixel(x, y);
                ASSERT_EQ(pixel.state, StoredPixel::State::Values) << pixel.reason;
                // Alpha must not appear among the channels: four stored samples with one alpha
                // give three.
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
                    // The text is parsed at the sample's own precision because the fewest digits
                    // identify a value only within its type. The half nearest 0.1 is
                    // 0.0999755859375; the text "0.1" gives it only once rounded to a half.
                    EXPECT_EQ(read, channel.value) << channel.text;
                    // Equality here is exact, but it accepts a sample from any pixel; the position
                    // is settled by the comparison with the picture.
                    EXPECT_NE(std::find(stored.begin(), stored.end(), read), stored.end()) << channel.text;
                    // And it is the sample the picture shows at this pixel (to RGBE's precision).
                    const double light = c.sampleFormat == SAMPLEFORMAT_UINT
                                             ? double(srgbToLinear(float(read / (c.bits == 16 ? 65535.0 : 4294967295.0))))
                                             : read;
                    // Integers are taken as sRGB signals and floats as light already: 3277 of
                    // 65535 is a signal of 0.05, or about 0.0039 as light. The tolerance is
                    // relative to the channel itself, so a sample from a neighbouring place falls
                    // outside it.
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
    // A TIFF colour map has one run of 256 entries for each of red, green and blue, one entry for
    // each 8-bit index.
    palette.colourMap.assign(3 * 256, 0);
    const std::string bytes = (directory.path / "bytes.tif").string();
    const std::string indexed = (directory.path / "palette.tif").string();
    // Every byte is the same, so this checks how a value is written out, not where it is read
    // from.
    fixtures::writeTiff(bytes, {{rgb, std::vector<std::uint8_t>(width * height * 3, 77)}});
    fixtures::writeTiff(indexed, {{palette, std::vector<std::uint8_t>(width * height, 3)}});
    const StoredPixel pixel = openTiffValues(bytes)->pixel(2, 3);
    ASSERT_EQ(pixel.state, StoredPixel::State::Values);
    ASSERT_EQ(pixel.channels.size(), 3u);
    // The integer is given unscaled, not as the fraction 77 / 255.
    EXPECT_EQ(pixel.channels[1].text, "77");
    EXPECT_EQ(openTiffValues(indexed)->pixel(2, 3).state, StoredPixel::State::AsDecoded);
}

TEST(PngStoredValues, SamplesAsStoredInAnyOrderOfRows) {
    TemporaryDirectory directory;
    constexpr std::uint32_t w = 5, h = 150; // more rows than one band
    struct Case {
        const char* name;
        int bitDepth, colourType;
        bool interlaced;
        // Empty means the samples are expected to follow the sRGB curve; 1.0 means they are
        // proportional to light.
        std::optional<double> gamma;
    };
    const Case cases[] = {
        {"rgb16", 16, PNG_COLOR_TYPE_RGB, false, {}},
        {"grey16-alpha", 16, PNG_COLOR_TYPE_GRAY_ALPHA, false, {}},
        {"rgb16-interlaced", 16, PNG_COLOR_TYPE_RGB, true, {}},
        {"grey4-linear", 4, PNG_COLOR_TYPE_GRAY, false, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::PngParameters parameters;
        parameters.width = w;
        parameters.height = h;
        parameters.bitDepth = c.bitDepth;
        parameters.colourType = c.colourType;
        parameters.interlaced = c.interlaced;
        parameters.gamma = c.gamma;
        const int channels = samplesPerPixelOf(c.colourType);
        // Alpha is written but not read back, so channels sizes the rows and colours sizes the
        // expectations: 2 and 1 for grey with alpha.
        const int colours = c.colourType & PNG_COLOR_MASK_COLOR ? 3 : 1;
        const unsigned top = (1u << c.bitDepth) - 1;
        // Sample k of pixel (x, y): its own value, spread over the range.
        const auto valueOf = [&](std::uint32_t x, std::uint32_t y, int k) {
            // Computed from the position alone, so writing and checking share it without a table.
            // The remainder keeps it within the bit depth: x = 1, y = 0, k = 0 gives 7919, which
            // is 15 at 4 bits. The largest sum, about 18 million, does not overflow.
            return unsigned((x * 7919u + y * 104729u + unsigned(k) * 1299709u) % (top + 1));
        };
        std::vector<std::uint8_t> samples;
        for (std::uint32_t y = 0; y < h; ++y) {
            std::vector<std::uint8_t> row;
            for (std::uint32_t x = 0; x < w; ++x)
                for (int k = 0; k < channels; ++k) {
                    const unsigned value = valueOf(x, y, k);
                    if (c.bitDepth == 16) {
                        const auto v = std::uint16_t(value);
                        // The two bytes are in the host's order, whereas a PNG file stores the
                        // high byte first.
                        row.insert(row.end(), reinterpret_cast<const std::uint8_t*>(&v),
                                   reinterpret_cast<const std::uint8_t*>(&v) + 2);
                    } else {
                        row.push_back(std::uint8_t(value));
                    }
                }
            // Packing is done row by row because each PNG row starts on a byte of its own. Five
            // samples take three bytes, the last low nibble staying 0; samples 15 and 2 become
            // 0xF2.
            if (c.bitDepth == 4) {
                // Two samples a byte, the first in the high nibble.
                std::vector<std::uint8_t> packed((row.size() + 1) / 2, 0);
                for (std::size_t i = 0; i < row.size(); ++i)
                    packed[i / 2] |= std::uint8_t(row[i] << (i % 2 ? 0 : 4));
                row = packed;
            }
            samples.insert(samples.end(), row.begin(), row.end());
        }
        const std::string file = (directory.path / (std::string(c.name) + ".png")).string();
        fixtures::writePng(file, parameters, samples);
        const DecodedImage picture = readPngImage(file);
        ASSERT_EQ(picture.layout, PixelLayout::RGBE);
        // One source serves all the rows below, so its reading position carries over from row to
        // row. Opening a new one for each pixel would leave the way back up untested.
        const std::unique_ptr<StoredValueSource> values = openPngValues(file);
        // Down, back up (the file starts again), into the middle.
        for (const std::uint32_t y : {140u, 3u, 4u, 70u, 149u, 0u})
            for (std::uint32_t x = 0; x < w; ++x) {
                const StoredPixel pixel = values->pixel(int(x), int(y));
                ASSERT_EQ(pixel.channels.size(), std::size_t(colours));
                EXPECT_TRUE(pixel.luminanceFromPicture);
                const std::array<double, 3> shown = decodedAt(picture, int(x), int(y));
                const auto lightOf = [&](int k) {
                    return c.gamma ? double(valueOf(x, y, k)) / top
                                   : double(srgbToLinear(float(valueOf(x, y, k)) / float(top)));
                };
                // RGBE's shared exponent: a step of about 1 % of the pixel's largest channel.
                double largest = 0;
                // Unlike in the TIFF test, the channels of a pixel are unrelated, so a dark one
                // can stand beside a bright one and lose its own precision to the shared exponent.
                // Pixel (0, 0) of the 16-bit RGB case has red 0 beside green 54525, about 0.66 as
                // light: red decodes to half a step, about 0.002, within the 0.0066 allowed.
                for (int k = 0; k < colours; ++k)
                    largest = std::max(largest, lightOf(k));
                for (int k = 0; k < colours; ++k) {
                    const StoredChannel& channel = pixel.channels[std::size_t(k)];
                    EXPECT_EQ(channel.name, colours == 1 ? "Y" : std::string(1, "RGB"[k]));
                    // The expected sample is known for this very position, so the text is compared
                    // directly, without a search.
                    EXPECT_EQ(channel.text, std::to_string(valueOf(x, y, k))) << x << ", " << y;
                    // The small constant keeps the tolerance above zero for a black pixel, such as
                    // (0, 0) of the grey cases.
                    EXPECT_NEAR(shown[std::size_t(k)], lightOf(k), 0.01 * largest + 1e-6) << x << ", " << y;
                }
            }
    }
}

} // namespace
