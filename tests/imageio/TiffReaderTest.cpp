// TIFF files written by libtiff from known samples read back exactly: 8-bit images as stored, deeper
// ones as linear light within RGBE's rounding.
#include "TiffReader.h"

#include "DecodedPixelCheck.h"
#include "ImageFileFixtures.h"
#include "ImageLoad.h"
#include "LibraryImageWriters.h"
#include "RgbeReference.h"
#include "SrgbReference.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using namespace fixtures;

// The width must stay a multiple of 8: bilevel stores width / 8 bytes a row and palette4 steps two
// pixels at a time, and neither pads a row. In 16-pixel tiles the image takes 3 by 2 tiles, with 8
// pixels used in the last column and in the last row.
constexpr std::uint32_t width = 40, height = 24; // 16-pixel tiles leave partial ones on both edges

// A half float's value by its definition (normal numbers only).
double halfValue(std::uint16_t bits) {
    // Ten mantissa bits under an implied leading 1, then a five-bit exponent biased by 15, then
    // the sign: 0x3C00 has exponent 15 and mantissa 0, which gives 1. Exponent fields 0 and 31
    // follow other rules, so the samples must avoid them.
    return std::ldexp(1 + (bits & 0x3FF) / 1024.0, ((bits >> 10) & 0x1F) - 15) * (bits & 0x8000 ? -1 : 1);
}

// Pixels of a case: the samples written and, per pixel, the colour expected from the reader (bytes for
// 8-bit RGB results, linear light for RGBE ones).
struct Samples {
    // Row by row from the top, with the samples of a pixel side by side. Alpha samples are
    // included here but have no entry in expected.
    std::vector<std::uint8_t> bytes;
    std::vector<std::array<double, 3>> expected;
};

// Every pixel's samples from one function of (x, y, sample), which also gives the expected colour.
template <typename Sample>
Samples makeSamples(int samplesPerPixel, int colourSamples,
                    const std::function<Sample(std::uint32_t, std::uint32_t, int)>& sample,
                    const std::function<double(Sample)>& expected) {
    std::vector<Sample> values;
    Samples result;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::array<double, 3> colour{};
            for (int s = 0; s < samplesPerPixel; ++s) {
                // The expected colour is computed from the value after its conversion to Sample,
                // so any wrap-around or rounding in the sample function is already part of what
                // the reader must return.
                values.push_back(sample(x, y, s));
                if (s < colourSamples) colour[std::size_t(s)] = expected(values.back());
            }
            // Grey is expected back as three equal components, because the reader returns RGB or
            // RGBE for grey files too.
            if (colourSamples == 1) colour[1] = colour[2] = colour[0];
            result.expected.push_back(colour);
        }
    result.bytes = bytesOf(values);
    return result;
}

// One file to write and the result that reading it must give. Table rows that leave out the
// tolerance get 0, the exact comparison.
struct TiffCase {
    const char* what;
    TiffParameters parameters;
    Samples samples;
    PixelLayout layout;
    // For RGBE results: 0 when the RGBE bytes must be the exact conversion of the expected floats, else
    // the largest error allowed as a share of the pixel's largest component.
    double tolerance = 0;
};

TiffParameters parameters(std::uint16_t samplesPerPixel, std::uint16_t bits, std::uint16_t photometric,
                          std::uint16_t sampleFormat = SAMPLEFORMAT_UINT) {
    // Sets just the size and the description of the samples. Compression, tiling, planes, alpha
    // and orientation keep the defaults of TiffParameters until a case changes them.
    TiffParameters s;
    s.width = width;
    s.height = height;
    s.samplesPerPixel = samplesPerPixel;
    s.bits = bits;
    s.photometric = photometric;
    s.sampleFormat = sampleFormat;
    return s;
}

std::uint8_t byteSample(std::uint32_t x, std::uint32_t y, int s) {
    // Wraps modulo 256: x = 39, y = 0, s = 0 gives 273, stored as 17. The three factors differ, so
    // a shifted row or column or a swapped channel changes the bytes.
    return std::uint8_t(x * 7 + y * 13 + s * 71);
}
float floatSample(std::uint32_t x, std::uint32_t y, int s) {
    // From 2^-20 to about 2^20 across the image, a negative value and a zero.
    if (x == 3 && y == 2) return s == 0 ? -1.5f : 0.0f;
    // The column sets the power of two, while row and sample change the factor in front. The
    // largest sample, at x = 39, y = 23, s = 2, is 1.43 * 2^19, about 750000.
    return std::ldexp(1.0f + 0.1f * float(s) + 0.01f * float(y), int(x) - 20);
}
double asIs(float value) {
    return value;
}
double asByte(std::uint8_t value) {
    return value;
}

// The samples of a 1-bit grey image packed eight to a byte, first pixel in the high bit; and its colours.
Samples bilevel(bool whiteIsZero) {
    Samples result;
    result.bytes.assign(width / 8 * height, 0);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const bool set = (x * 3 + y) % 5 < 2;
            // For pixel (2, 0), 6 % 5 = 1 is below 2, so bit 0x80 >> 2 = 0x20 of byte 0 is set.
            // The bytes must start at zero, since bits are only ever added.
            if (set) result.bytes[y * width / 8 + x / 8] |= std::uint8_t(0x80 >> (x % 8));
            // Both interpretations store the same bits and differ only in the colour expected: a
            // set bit is white normally and black when white is zero.
            const double value = set != whiteIsZero ? 255 : 0;
            result.expected.push_back({value, value, value});
        }
    return result;
}

// A 4-bit palette of 16 colours (16-bit map entries), two pixels a byte.
std::pair<Samples, std::vector<std::uint16_t>> palette4() {
    // A TIFF colour map holds all reds, then all greens, then all blues, so colour i uses entries
    // i, 16 + i and 32 + i.
    std::vector<std::uint16_t> map(48);
    for (int i = 0; i < 16; ++i) {
        map[std::size_t(i)] = std::uint16_t(i * 4369);
        map[std::size_t(16 + i)] = std::uint16_t(65535 - i * 4000);
        // The low byte of 255 tells taking the high byte from rounding: entry 1 is 7 * 4096 + 255
        // = 28927, whose high byte is 112, while dividing by 257 would round to 113. The expected
        // colours use the high byte.
        map[std::size_t(32 + i)] = std::uint16_t((i * 7 % 16) * 4096 + 255);
    }
    Samples result;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; x += 2) {
            // Index a belongs to the pixel at x and goes into the high four bits, b to the pixel
            // at x + 1. The expected colours are appended in that same order.
            const unsigned a = (x + y) % 16, b = (x + 1 + 3 * y) % 16;
            result.bytes.push_back(std::uint8_t(a << 4 | b));
            for (unsigned index : {a, b})
                result.expected.push_back(
                    {double(map[index] >> 8), double(map[16 + index] >> 8), double(map[32 + index] >> 8)});
        }
    return {result, map};
}

// Each set of samples is built once and shared by the cases that differ only in how the file is
// laid out, so strips, tiles, planes and compression must all give the same picture.
std::vector<TiffCase> tiffCases() {
    using U8 = std::uint8_t;
    using U16 = std::uint16_t;
    using U32 = std::uint32_t;
    const auto rgb8 = makeSamples<U8>(3, 3, byteSample, asByte);
    // Alpha switches between 255 and 0 from pixel to pixel while the expected colours ignore it,
    // so multiplying colour by alpha would turn every other pixel black and fail.
    const auto rgba8 = makeSamples<U8>(
        4, 3, [](U32 x, U32 y, int s) { return s == 3 ? U8(x % 2 ? 0 : 255) : byteSample(x, y, s); }, asByte);
    const auto grey8 = makeSamples<U8>(1, 1, byteSample, asByte);
    const auto grey8Inverted = makeSamples<U8>(1, 1, byteSample, [](U8 v) { return 255.0 - v; });
    // Integer samples deeper than 8 bits count as sRGB-encoded, so the expected light is v / 65535
    // decoded. The sum exceeds 65535 for part of the image and wraps; the expected light comes
    // from the wrapped value.
    const auto rgb16 = makeSamples<U16>(
        3, 3, [](U32 x, U32 y, int s) { return U16(x * 1021 + y * 4099 + U32(s) * 17000); },
        [](U16 v) { return reference::srgbDecoded(v / 65535.0); });
    // The last pixel has the largest sample, 39 * 97000000 + 23 * 13000000 = 4082000000, which
    // still fits in 32 bits, so nothing wraps here.
    const auto grey32 = makeSamples<U32>(
        1, 1, [](U32 x, U32 y, int) { return U32(x * 97000000u + y * 13000000u); },
        [](U32 v) { return reference::srgbDecoded(v / 4294967295.0); });
    // The bit patterns run from 0x2000, with exponent field 8, to 8192 + 15600 + 851 + 10 = 24653,
    // with exponent field 24. All are normal positive numbers, as halfValue requires.
    const auto half = makeSamples<U16>(
        3, 3, [](U32 x, U32 y, int s) { return U16(0x2000 + x * 400 + y * 37 + U32(s) * 5); }, halfValue);
    const auto rgbFloat = makeSamples<float>(3, 3, floatSample, asIs);
    const auto rgbaFloat = makeSamples<float>(
        4, 3, [](U32 x, U32 y, int s) { return s == 3 ? 0.0f : floatSample(x, y, s); }, asIs);
    const auto greyDouble = makeSamples<double>(
        1, 1, [](U32 x, U32 y, int) { return (x + 1) * 0.25 / (y + 1); }, [](double v) { return v; });
    const auto [palette, map] = palette4();

    TiffParameters tiled = parameters(3, 32, PHOTOMETRIC_RGB, SAMPLEFORMAT_IEEEFP);
    tiled.tileSize = 16;
    // The floating-point predictor reorders and differences the bytes of a row before deflate, so
    // a reader that did not undo it would return quite different floats.
    TiffParameters compressed = parameters(3, 32, PHOTOMETRIC_RGB, SAMPLEFORMAT_IEEEFP);
    compressed.compression = COMPRESSION_ADOBE_DEFLATE;
    compressed.predictor = PREDICTOR_FLOATINGPOINT;
    // The planar cases are given the same interleaved rgbFloat bytes as the contiguous ones; just
    // the parameters ask for one plane per component.
    TiffParameters separate = parameters(3, 32, PHOTOMETRIC_RGB, SAMPLEFORMAT_IEEEFP);
    separate.planar = PLANARCONFIG_SEPARATE;
    TiffParameters separateTiles = separate;
    separateTiles.tileSize = 16;
    TiffParameters paletted = parameters(1, 4, PHOTOMETRIC_PALETTE);
    paletted.colourMap = map;

    // The tolerance of 1/128 is one step of an RGBE mantissa at its coarsest, since the largest
    // component of a normalised pixel has a mantissa from 128 to 255. The float rows give no
    // tolerance and must match the reference conversion exactly.
    return {
        {"8-bit RGB", parameters(3, 8, PHOTOMETRIC_RGB), rgb8, PixelLayout::RGB},
        {"8-bit RGB, LZW, one strip",
         with(with(parameters(3, 8, PHOTOMETRIC_RGB), &TiffParameters::compression, U16(COMPRESSION_LZW)),
              &TiffParameters::rowsPerStrip, height),
         rgb8, PixelLayout::RGB},
        {"8-bit RGB with alpha 0 on every other pixel",
         with(parameters(4, 8, PHOTOMETRIC_RGB), &TiffParameters::alphaSamples, U16(1)), rgba8,
         PixelLayout::RGB},
        {"8-bit grey", parameters(1, 8, PHOTOMETRIC_MINISBLACK), grey8, PixelLayout::RGB},
        {"8-bit grey, white is zero", parameters(1, 8, PHOTOMETRIC_MINISWHITE), grey8Inverted,
         PixelLayout::RGB},
        {"1-bit grey", parameters(1, 1, PHOTOMETRIC_MINISBLACK), bilevel(false), PixelLayout::RGB},
        {"1-bit grey, white is zero", parameters(1, 1, PHOTOMETRIC_MINISWHITE), bilevel(true),
         PixelLayout::RGB},
        {"4-bit palette", paletted, palette, PixelLayout::RGB},
        {"8-bit RGB in tiles", with(parameters(3, 8, PHOTOMETRIC_RGB), &TiffParameters::tileSize, U32(16)),
         rgb8, PixelLayout::RGB},
        {"16-bit RGB", parameters(3, 16, PHOTOMETRIC_RGB), rgb16, PixelLayout::RGBE, 1.0 / 128},
        {"16-bit RGB, big-endian BigTIFF",
         with(parameters(3, 16, PHOTOMETRIC_RGB), &TiffParameters::bigTiff, true), rgb16, PixelLayout::RGBE,
         1.0 / 128},
        {"32-bit integer grey", parameters(1, 32, PHOTOMETRIC_MINISBLACK), grey32, PixelLayout::RGBE,
         1.0 / 128},
        {"16-bit half RGB", parameters(3, 16, PHOTOMETRIC_RGB, SAMPLEFORMAT_IEEEFP), half, PixelLayout::RGBE},
        {"32-bit float RGB", parameters(3, 32, PHOTOMETRIC_RGB, SAMPLEFORMAT_IEEEFP), rgbFloat,
         PixelLayout::RGBE},
        {"32-bit float RGB with alpha 0",
         with(parameters(4, 32, PHOTOMETRIC_RGB, SAMPLEFORMAT_IEEEFP), &TiffParameters::alphaSamples, U16(1)),
         rgbaFloat, PixelLayout::RGBE},
        {"32-bit float RGB, deflate with the float predictor", compressed, rgbFloat, PixelLayout::RGBE},
        {"32-bit float RGB in tiles", tiled, rgbFloat, PixelLayout::RGBE},
        {"32-bit float RGB, separate planes", separate, rgbFloat, PixelLayout::RGBE},
        {"32-bit float RGB, separate planes in tiles", separateTiles, rgbFloat, PixelLayout::RGBE},
        {"32-bit float RGB, BigTIFF", with(tiled, &TiffParameters::bigTiff, true), rgbFloat,
         PixelLayout::RGBE},
        {"64-bit float grey", parameters(1, 64, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP), greyDouble,
         PixelLayout::RGBE},
    };
}

TEST(TiffReader, LibtiffFilesReadBackAsWritten) {
    TemporaryDirectory directory;
    for (const TiffCase& c : tiffCases()) {
        SCOPED_TRACE(c.what);
        // Every case overwrites the same file, so a case has to be read before the next one is
        // written.
        const std::string path = (directory.path / "case.tif").string();
        writeTiff(path, {{c.parameters, c.samples.bytes}});
        const DecodedImage image = readTiffImage(path);
        ASSERT_EQ(image.width, std::int32_t(width));
        ASSERT_EQ(image.height, std::int32_t(height));
        ASSERT_EQ(image.layout, c.layout);
        // The index runs row by row, the order in which the expected colours were appended. The
        // notes checked afterwards may be empty only for an RGB result without alpha: a conversion
        // to RGBE or an alpha sample must leave one.
        for (std::size_t i = 0; i < c.samples.expected.size(); ++i)
            expectPixel(image, i, c.samples.expected[i], c.tolerance);
        // Deeper data says what was done to it, for the overlay.
        EXPECT_EQ(image.notes.empty(), c.layout == PixelLayout::RGB && c.parameters.alphaSamples == 0);
    }
}

// LogLuv stores CIE XYZ in coarse steps (SGILOG24 least finely: its colours are a 14-bit index); the reader
// converts it to Rec.709 with the sRGB standard's matrix. The colours are made from known Rec.709 ones.
TEST(TiffReader, LogLuvIsConvertedFromXyzToRec709) {
    // The rows give X, Y and Z. The middle row adds up to 1, so Rec.709 white (1, 1, 1) has Y = 1.
    const double toXyz[3][3] = {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
    std::vector<float> xyz;
    std::vector<std::array<double, 3>> expected;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Red grows with x from 0.05 to 7.85 and green with y from 0.5 to 2.8, while blue
            // stays between 0.3 and 0.7. All components are positive, and exchanged axes or
            // channels would show.
            const std::array<double, 3> rgb{0.05 + 0.2 * x, 0.5 + 0.1 * y, 0.3 + 0.05 * double((x * y) % 9)};
            expected.push_back(rgb);
            for (const auto& row : toXyz)
                xyz.push_back(float(row[0] * rgb[0] + row[1] * rgb[1] + row[2] * rgb[2]));
        }
    TemporaryDirectory directory;
    // The tolerances are shares of the pixel's largest component: 2% for SGILOG and 6% for the
    // coarser SGILOG24.
    for (const auto& [compression, tolerance] :
         {std::pair{COMPRESSION_SGILOG, 0.02}, std::pair{COMPRESSION_SGILOG24, 0.06}}) {
        SCOPED_TRACE(compression);
        TiffParameters s = parameters(3, 32, PHOTOMETRIC_LOGLUV, SAMPLEFORMAT_IEEEFP);
        s.compression = std::uint16_t(compression);
        const std::string path = (directory.path / "logluv.tif").string();
        writeTiff(path, {{s, bytesOf(xyz)}});
        const DecodedImage image = readTiffImage(path);
        ASSERT_EQ(image.layout, PixelLayout::RGBE);
        for (std::size_t i = 0; i < expected.size(); ++i)
            expectPixel(image, i, expected[i], tolerance);
        // This has to stop the test when it fails, because the next check reads the first note.
        ASSERT_FALSE(image.notes.empty());
        EXPECT_NE(image.notes[0].find(compression == COMPRESSION_SGILOG ? "(SGILOG)" : "(SGILOG24)"),
                  std::string::npos);
    }
}

// Each orientation tag as the format defines it: where the stored first row and first column are shown.
TEST(TiffReader, TheOrientationTagTurnsAndMirrors) {
    // The sides differ so that a missing exchange of width and height is noticed, and both are
    // above 1 so that each mirroring moves a pixel.
    constexpr std::uint32_t w = 3, h = 2;
    struct Placement {
        int orientation;
        // Shown position of stored (column c, row r).
        std::function<std::pair<std::uint32_t, std::uint32_t>(std::uint32_t c, std::uint32_t r)> shown;
    };
    // Tags 5 to 8 exchange the axes, so the shown picture is h wide and w high. With tag 6 the
    // stored pixel (0, 0) goes to (2 - 1 - 0, 0) = (1, 0), the top right corner of a picture 2
    // wide and 3 high.
    const Placement placements[] = {
        {1,
         [](auto c, auto r) {
             return std::pair{c, r};
         }},
        {2,
         [](auto c, auto r) {
             return std::pair{w - 1 - c, r};
         }}, // first column on the right
        {3,
         [](auto c, auto r) {
             return std::pair{w - 1 - c, h - 1 - r};
         }}, // first row at the bottom, column right
        {4,
         [](auto c, auto r) {
             return std::pair{c, h - 1 - r};
         }}, // first row at the bottom
        {5,
         [](auto c, auto r) {
             return std::pair{r, c};
         }}, // first row on the left, column at the top
        {6,
         [](auto c, auto r) {
             return std::pair{h - 1 - r, c};
         }}, // first row on the right, column at the top
        {7,
         [](auto c, auto r) {
             return std::pair{h - 1 - r, w - 1 - c};
         }}, // first row right, column at the bottom
        {8,
         [](auto c, auto r) {
             return std::pair{r, w - 1 - c};
         }}, // first row left, column at the bottom
    };
    TemporaryDirectory directory;
    // Both result layouts are turned: the 8-bit files decode to three bytes a pixel and the float
    // files to four, so a step that assumed one pixel size would fail for the other.
    for (const bool deep : {false, true})
        for (const Placement& placement : placements) {
            SCOPED_TRACE(testing::Message()
                         << "orientation " << placement.orientation << (deep ? ", float" : ", 8-bit"));
            TiffParameters s = deep ? parameters(1, 32, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP)
                                    : parameters(1, 8, PHOTOMETRIC_MINISBLACK);
            s.width = w;
            s.height = h;
            s.orientation = std::uint16_t(placement.orientation);
            std::vector<std::uint8_t> bytes;
            std::vector<float> floats;
            for (std::uint32_t i = 0; i < w * h; ++i) {
                // The six stored pixels get the distinct values 10 to 60, or 1 to 6 as floats, so
                // each one can be recognised wherever it ends up.
                bytes.push_back(std::uint8_t(10 * (i + 1)));
                floats.push_back(float(i + 1));
            }
            const std::string path = (directory.path / "turned.tif").string();
            writeTiff(path, {{s, deep ? bytesOf(floats) : bytes}});
            // Starts as (0, 0), so the comparison below also fails if the reader never calls
            // checkSize.
            std::pair<int, int> checked;
            DecodeControl control;
            control.checkSize = [&](int cw, int ch) { checked = {cw, ch}; };
            const DecodedImage image = readTiffImage(path, control);
            const bool turned = placement.orientation >= 5;
            ASSERT_EQ(image.width, std::int32_t(turned ? h : w));
            ASSERT_EQ(image.height, std::int32_t(turned ? w : h));
            EXPECT_EQ(checked, std::pair(image.width, image.height)) << "the size check sees the shown size";
            const std::size_t pixelBytes = deep ? 4 : 3;
            for (std::uint32_t r = 0; r < h; ++r)
                for (std::uint32_t c = 0; c < w; ++c) {
                    const auto [x, y] = placement.shown(c, r);
                    const std::uint8_t* p =
                        image.pixels.data() + (std::size_t(y) * image.width + x) * pixelBytes;
                    // The index is that of the stored pixel, while p points at its shown place.
                    // Every stored pixel is looked up, so a wrong turn cannot hide behind the
                    // corners.
                    const std::size_t i = r * w + c;
                    if (deep)
                        EXPECT_EQ((std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]}),
                                  reference::rgbe(floats[i], floats[i], floats[i]))
                            << "stored " << c << "," << r;
                    else
                        EXPECT_EQ(p[0], bytes[i]) << "stored " << c << "," << r;
                }
        }
}

// A multi-page file shows its first page, whose size alone reaches the size check, and says so.
TEST(TiffReader, MultiPageFilesShowTheirFirstPage) {
    TiffParameters first = parameters(3, 8, PHOTOMETRIC_RGB);
    // The second page differs in size and sample count; its 8 * 4 = 32 grey bytes are passed to
    // the writer below.
    TiffParameters second = parameters(1, 8, PHOTOMETRIC_MINISBLACK);
    second.width = 8;
    second.height = 4;
    TemporaryDirectory directory;
    const std::string path = (directory.path / "pages.tif").string();
    const Samples firstSamples = makeSamples<std::uint8_t>(3, 3, byteSample, asByte);
    writeTiff(path, {{first, firstSamples.bytes}, {second, std::vector<std::uint8_t>(32, 200)}});
    // Collects every call instead of the last one, so a size check made for the second page as
    // well would show up as an extra entry.
    std::vector<std::pair<int, int>> checked;
    DecodeControl control;
    control.checkSize = [&](int w, int h) { checked.emplace_back(w, h); };
    const DecodedImage image = readTiffImage(path, control);
    EXPECT_EQ(checked, (std::vector<std::pair<int, int>>{{int(width), int(height)}}));
    ASSERT_EQ(image.width, std::int32_t(width));
    for (std::size_t i = 0; i < firstSamples.expected.size(); ++i)
        expectPixel(image, i, firstSamples.expected[i], 0);
    EXPECT_EQ(image.notes, std::vector<std::string>{"first page of several shown"});
}

// A TIFF that decodes to RGBE is an HDR image for the loader (statistics, exposure, diagnostic lines).
TEST(TiffReader, DeepTiffsLoadAsHdrImages) {
    TemporaryDirectory directory;
    const std::string path = (directory.path / "float.tif").string();
    writeTiff(path, {{parameters(3, 32, PHOTOMETRIC_RGB, SAMPLEFORMAT_IEEEFP),
                      makeSamples<float>(3, 3, floatSample, asIs).bytes}});
    const LoadedImage loaded = loadImageFile(path);
    EXPECT_EQ(loaded.formatName, "TIFF");
    EXPECT_TRUE(loaded.isHDR);
    // The largest sample is about 750000, between 2^19 and 2^20, and so well above the 1e5 asked
    // of the largest value below.
    EXPECT_EQ(loaded.statistics.maximum, 20);
    EXPECT_GT(loaded.largestValue, 1e5);
}

struct BrokenCase {
    const char* what;
    std::string bytes;
    // The text that comes before the quoted path in the error message.
    const char* messageStart;
};

// Damaged and unsupported files end in an error that names the file and the fault.
TEST(TiffReader, DamagedAndUnsupportedFilesAreRefusedWithTheReason) {
    TemporaryDirectory directory;
    // The file itself is complete; just its colour interpretation is not supported. It must
    // therefore be reported as unsupported and not as damaged.
    const std::string cmyk = (directory.path / "cmyk.tif").string();
    writeTiff(cmyk,
              {{parameters(4, 8, PHOTOMETRIC_SEPARATED), std::vector<std::uint8_t>(width * height * 4, 9)}});
    const std::string floatFile = (directory.path / "float.tif").string();
    TiffParameters compressed = parameters(3, 32, PHOTOMETRIC_RGB, SAMPLEFORMAT_IEEEFP);
    compressed.compression = COMPRESSION_ADOBE_DEFLATE;
    writeTiff(floatFile, {{compressed, makeSamples<float>(3, 3, floatSample, asIs).bytes}});
    std::ifstream in(floatFile, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::string deflated((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // libtiff writes the directory after the pixels: corrupting the first strip's deflate stream keeps it.
    std::string corrupted = deflated;
    // Starting at byte 10 leaves the 8-byte TIFF header intact, so the file still opens and the
    // fault appears only when pixels are decompressed.
    for (std::size_t i = 10; i < 40; ++i)
        corrupted[i] = char(0xA5);
    // The header-only string needs its explicit length because it contains zero bytes; its
    // directory offset of 8 points just past its end. Cutting the deflated file in half removes
    // the directory, which lies behind the pixels.
    const BrokenCase cases[] = {
        {"pixels shorter than the strip", tiffFile(7, 5, rgbPattern(7, 2)), "Damaged TIFF file"},
        {"header only", std::string("II*\0\x08\0\0\0", 8), "Damaged TIFF file"},
        {"directory cut off", deflated.substr(0, deflated.size() / 2), "Damaged TIFF file"},
        {"corrupted deflate stream", corrupted, "Damaged TIFF file"},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = directory.write("broken.tif", c.bytes);
        // A read that succeeds reaches ADD_FAILURE, so a file that is accepted fails the test as
        // surely as one with the wrong message.
        try {
            readTiffImage(path);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& error) {
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix test. The detail after the path may vary.
            EXPECT_EQ(std::string(error.what()).rfind(std::string(c.messageStart) + " '" + path + "'", 0), 0u)
                << error.what();
        }
    }
    try {
        readTiffImage(cmyk);
        ADD_FAILURE() << "read";
    } catch (const std::runtime_error& error) {
        // Here the whole message is compared, so a change to its wording needs a change here. The
        // 5 is the value of PHOTOMETRIC_SEPARATED.
        EXPECT_EQ(std::string(error.what()),
                  "Unsupported TIFF file '" + cmyk +
                      "': photometric interpretation 5 (CMYK, CIE L*a*b* and others are not read)");
    }
}

} // namespace
