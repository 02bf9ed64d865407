// The file's own values at single pixels (the readout's exact values): every OpenEXR pixel type with
// values RGBE cannot hold, scan-line files of every compression (each with its own chunk height) and
// tiled files, windows, layers, primaries, PFM of both byte orders, and files changed after loading.
#include "StoredPixelReader.h"
#include "ExrFileWriter.h"
#include "ExrFixtures.h"
#include "ImageLoad.h"
#include "ShortestText.h"
#include "TemporaryDirectory.h"

#include <Imath/half.h>
#include <ImfChromaticities.h>
#include <ImfFrameBuffer.h>
#include <ImfInputFile.h>
#include <ImfRgbaFile.h>
#include <ImfStandardAttributes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>
#include <random>

namespace {

using namespace exrfixtures;

// Values RGBE cannot hold side by side: a bright channel beside tiny ones, denormal halves, floats far
// beyond the half range and far below it, and integers beyond a float's 24 bits.
std::vector<float> hardValues(std::size_t pixels, Imf::PixelType type, unsigned seed) {
    // 65504 is the largest finite half and 5.96046e-08 the smallest positive one, so these triples
    // touch both ends of the type. Every triple sets a large value beside a far smaller one, which
    // a single shared exponent cannot hold.
    const std::vector<std::array<float, 3>> halfTriples = {
        {1000, 0.001f, 0.0001f}, {65504, 5.96046e-08f, 0}, {0.1f, 3.0e-05f, 2048}, {1, 1.2e-06f, 60000}};
    // Scaling below multiplies by at most 127/64, so the largest value here, 1.7e38, reaches about
    // 3.37e38 and stays under the float maximum of about 3.40e38.
    const std::vector<std::array<float, 3>> floatTriples = {{1e30f, 1e-30f, 3e-40f},
                                                            {1, 0.001f, 0.0001f},
                                                            {1.7e38f, 1.17549435e-38f, 7},
                                                            {0.1f, 16777217.0f, 1e-45f}};
    // 4294967040 is 2^32 - 256, the largest float below 2^32, so it still fits an unsigned 32-bit
    // sample.
    const std::vector<std::array<float, 3>> uintTriples = {
        {4000000000.0f, 1, 0}, {16777217.0f, 2, 3}, {123456789.0f, 0, 4294967040.0f}};
    // The values have to suit the type they will be stored in: 1e30 would overflow a half, and a
    // fraction would be lost in an integer.
    const auto& triples = type == Imf::HALF ? halfTriples : type == Imf::FLOAT ? floatTriples : uintTriples;
    std::mt19937 random(seed);
    std::vector<float> values;
    for (std::size_t i = 0; i < pixels; ++i) {
        // The standard fixes the output of mt19937, so a seed gives the same pixels in each run
        // and a failing pixel can be found again.
        const auto& triple = triples[random() % triples.size()];
        // Each pixel its own value, the ratios kept.
        const float scale = type == Imf::UINT ? 1.0f : 1.0f + float(random() % 64) / 64;
        // Integers go in unscaled: a factor above 1 would push 4294967040 past 32 bits. The result
        // is three floats for each pixel, in the order of the layout's channels, row after row.
        for (float value : triple)
            values.push_back(type == Imf::UINT ? value : value * scale);
    }
    return values;
}

// The stored samples of R, G, B over the data window, each in its own 32 bits (a half's bits, a
// float's bits, an integer), read in one piece by the library in the channels' own type.
std::vector<std::uint32_t> storedSamples(const std::string& path, Imf::PixelType type) {
    // This reads the file through the library directly and shares no code with StoredPixelReader,
    // so it can serve as the reference for it.
    Imf::InputFile file(path.c_str());
    const Imath::Box2i data = file.header().dataWindow();
    const std::size_t w = std::size_t(widthOf(data)), h = std::size_t(heightOf(data));
    // Three samples of 4 bytes make a pixel 12 bytes wide, which is the x stride used below
    // whatever the channel type.
    std::vector<std::uint32_t> samples(w * h * 3, 0);
    // The library addresses a sample as base + x * xStride + y * yStride with the file's own
    // coordinates, so the base is moved back until the window's first pixel falls on samples[0].
    // For a window starting at (3, 5) and 37 wide that is (5 * 37 + 3) * 12 = 2256 bytes.
    char* base = reinterpret_cast<char*>(samples.data()) -
                 (std::ptrdiff_t(data.min.y) * std::ptrdiff_t(w) + data.min.x) * 12;
    Imf::FrameBuffer frameBuffer;
    const char* names[3] = {"R", "G", "B"};
    // Naming the channels' own type in the slice keeps the library from converting. A half fills
    // only the first two of its 4 bytes; on a little-endian machine those are the low 16 bits, the
    // ones sampleValue and readsBackTo take.
    for (int c = 0; c < 3; ++c)
        frameBuffer.insert(names[c], Imf::Slice(type, base + 4 * c, 12, 12 * w, 1, 1, 0.0));
    file.setFrameBuffer(frameBuffer);
    // Both row numbers are inclusive, and they are file rows, not rows counted from 0.
    file.readPixels(data.min.y, data.max.y);
    return samples;
}

// The value of a stored sample, and whether a text reads back to exactly that sample.
double sampleValue(std::uint32_t sample, Imf::PixelType type) {
    // A double holds each of the three types exactly (32-bit integers, halves and floats), so
    // callers can compare the results with ==.
    if (type == Imf::UINT) return sample;
    if (type == Imf::HALF) {
        half value;
        value.setBits(std::uint16_t(sample));
        return float(value);
    }
    float value;
    std::memcpy(&value, &sample, 4);
    return value;
}

// Bits are compared, not values, so a zero that lost its sign or a denormal flushed to zero counts
// as wrong. An integer's text must be its full decimal spelling, because parsing it as a float
// would keep only 24 bits and let neighbouring integers pass.
bool readsBackTo(const std::string& text, std::uint32_t sample, Imf::PixelType type) {
    if (type == Imf::UINT) return text == std::to_string(sample);
    const float parsed = std::strtof(text.c_str(), nullptr);
    if (type == Imf::HALF) return half(parsed).bits() == std::uint16_t(sample);
    std::uint32_t bits;
    std::memcpy(&bits, &parsed, 4);
    return bits == sample;
}

// Significant digits of a decimal text: leading zeros, sign, point and exponent not counted.
int significantDigits(const std::string& text) {
    // "0.001" and "1e+03" both count 1, "0.125" counts 3. Zeros after the first other digit do
    // count, and "0" gives 0 because its only digit is still a leading zero.
    int digits = 0;
    bool leading = true;
    for (char c : text) {
        // Without this stop the exponent's digits would be counted too, and "1e+03" would give 3.
        if (c == 'e') break;
        if (c < '0' || c > '9') continue;
        if (c == '0' && leading) continue;
        leading = false;
        ++digits;
    }
    return digits;
}

// GoogleTest builds a new fixture object for each test, so each test has its own directory member.
// Within one test the same file name may be written again and again, each time replacing the last
// file.
class StoredPixelReaderTest : public testing::Test {
protected:
    TemporaryDirectory directory;

    std::string path(const std::string& name) const { return (directory.path / name).string(); }

    // The stamp is taken here, at the moment of the call, and ties the reader to that state of the
    // file. Call this after the file is written: a later rewrite makes reads report a changed
    // file. A missing file throws, which GoogleTest reports as a failure of the test.
    static StoredPixelReader readerFor(const std::string& file, const std::string& format) {
        const std::optional<FileStamp> stamp = fileStampOf(file);
        if (!stamp) throw std::runtime_error("no file " + file);
        return StoredPixelReader(file, format, *stamp);
    }
};

TEST(ShortestText, EveryHalfReadsBackAndNoShorterTextWould) {
    // There are only 65536 halves, so the loop tries all of them, negative zero and the denormals
    // included.
    for (std::uint32_t bits = 0; bits < 0x10000; ++bits) {
        half stored;
        stored.setBits(std::uint16_t(bits));
        const std::string text = shortestHalfText(std::uint16_t(bits));
        // Many bit patterns are NaN but share one text, so the pattern cannot be recovered from it
        // and the round trip below does not apply.
        if (stored.isNan()) {
            EXPECT_EQ(text, "nan");
            continue;
        }
        if (stored.isInfinity()) {
            EXPECT_EQ(text, stored.isNegative() ? "-inf" : "inf");
            continue;
        }
        // The assertion ends the test at the first wrong half; otherwise one mistake in the
        // formatting could print thousands of failures.
        ASSERT_EQ(half(std::strtof(text.c_str(), nullptr)).bits(), bits) << text;
        // One significant digit fewer no longer names this half.
        const int digits = significantDigits(text);
        // There is nothing shorter to try: printf treats a precision of 0 as 1, so a one-digit
        // text would be compared with itself, and for zero, which counts 0 digits, the precision
        // would be negative.
        if (digits <= 1) continue;
        char shorter[400];
        // This prints the decimal nearest to the half with one digit fewer. If even that one reads
        // back as another half, the last digit of the text was needed.
        std::snprintf(shorter, sizeof shorter, "%.*g", digits - 1, double(float(stored)));
        EXPECT_NE(half(std::strtof(shorter, nullptr)).bits(), bits) << text << " could be " << shorter;
    }
    // The half nearest 0.1 is really 0.0999755859375; the short text is right because it rounds
    // back to that same half. The spellings with exponents follow printf's %g, which writes 1000
    // at one digit as 1e+03.
    EXPECT_EQ(shortestHalfText(half(0.1f).bits()), "0.1");
    EXPECT_EQ(shortestHalfText(half(1000.0f).bits()), "1e+03");
    EXPECT_EQ(shortestHalfText(0x0001), "6e-08"); // the smallest denormal
    EXPECT_EQ(shortestFloatText(0.1f), "0.1");
    // The smallest denormal float is about 1.4e-45 and its neighbours are 0 and about 2.8e-45, so
    // a single digit is enough to name it.
    EXPECT_EQ(shortestFloatText(1e-45f), "1e-45");
    EXPECT_EQ(shortestFloatText(-std::numeric_limits<float>::infinity()), "-inf");
    EXPECT_EQ(shortestFloatText(std::nanf("")), "nan");
}

// Every pixel of the display window, in an order that jumps between chunks and tiles, against the
// library's own reading of the whole data window in the channels' type.
void expectStoredValues(StoredPixelReader& reader, const Layout& layout, const std::string& file) {
    const std::vector<std::uint32_t> samples = storedSamples(file, layout.type);
    const Imath::Box2i& data = layout.dataWindow;
    const Imath::Box2i& display = layout.displayWindow;
    // The order visits each display pixel once, shuffled with a fixed seed. A reader that keeps a
    // decoded chunk or tile between calls must then return to earlier ones, which a row by row
    // walk would hardly test.
    std::vector<int> order(std::size_t(widthOf(display) * heightOf(display)));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    int wrong = 0;
    for (int index : order) {
        // The reader counts pixels from the display window's corner, while the file's coordinates
        // are absolute. With a display 45 wide, index 100 is pixel (10, 2).
        const int x = index % widthOf(display), y = index / widthOf(display);
        const int fileX = x + display.min.x, fileY = y + display.min.y;
        const StoredPixel pixel = reader.read(x, y);
        const bool inData =
            fileX >= data.min.x && fileX <= data.max.x && fileY >= data.min.y && fileY <= data.max.y;
        // A display pixel outside the data window has no sample to compare with; the reader has to
        // say so instead of giving zeros.
        if (!inData) {
            wrong += pixel.state != StoredPixel::State::NoData;
            continue;
        }
        // A failed assertion leaves this helper only; the calling test goes on with its next file.
        ASSERT_EQ(pixel.state, StoredPixel::State::Values) << pixel.reason;
        ASSERT_EQ(pixel.channels.size(), 3u);
        // With data starting at (3, 5) and 37 wide, file pixel (10, 6) begins at (1 * 37 + 7) * 3
        // = 132.
        const std::size_t at =
            (std::size_t(fileY - data.min.y) * std::size_t(widthOf(data)) + std::size_t(fileX - data.min.x)) *
            3;
        double rgb[3];
        for (int c = 0; c < 3; ++c) {
            const StoredChannel& channel = pixel.channels[std::size_t(c)];
            rgb[c] = sampleValue(samples[at + std::size_t(c)], layout.type);
            // Name, value and text must all be right. The text is checked by parsing it back, so
            // its exact spelling is left to the ShortestText test.
            const bool right = channel.name == std::string(1, "RGB"[c]) && channel.value == rgb[c] &&
                               readsBackTo(channel.text, samples[at + std::size_t(c)], layout.type);
            // Errors beyond the fifth are counted but not printed, so a file read wrongly
            // throughout gives a readable report and still fails at the end.
            if (!right && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " " << channel.name << "=" << channel.text
                              << ", stored " << rgb[c];
        }
        const double luminance = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
        // Equality comes first for infinite luminances: their difference is NaN, which no
        // tolerance accepts. The relative tolerance of 1e-12 leaves room for rounding when the sum
        // is formed in another way.
        wrong += !(pixel.luminance == luminance ||
                   std::abs(pixel.luminance - luminance) <= 1e-12 * std::abs(luminance));
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(StoredPixelReaderTest, EveryPixelTypeAndCompressionScanLineAndTiled) {
    // Chunk heights 1 (none, RLE, ZIPS), 16 (ZIP, PXR24), 32 (PIZ, B44, B44A, DWAA), 256 (DWAB); the
    // lossy ones are compared with what the library decodes, which is what the file holds.
    const Imf::Compression compressions[] = {
        Imf::NO_COMPRESSION,   Imf::RLE_COMPRESSION,   Imf::ZIPS_COMPRESSION, Imf::ZIP_COMPRESSION,
        Imf::PIZ_COMPRESSION,  Imf::PXR24_COMPRESSION, Imf::B44_COMPRESSION,  Imf::B44A_COMPRESSION,
        Imf::DWAA_COMPRESSION, Imf::DWAB_COMPRESSION};
    // The counter is also the seed for hardValues, so each file has different pixels and values
    // left over from the previous file would show up.
    int files = 0;
    for (Imf::PixelType type : {Imf::HALF, Imf::FLOAT, Imf::UINT})
        for (Imf::Compression compression : compressions)
            for (bool tiled : {false, true}) {
                if (tiled && (compression == Imf::DWAA_COMPRESSION || compression == Imf::DWAB_COMPRESSION))
                    continue; // DWA needs scan lines for its block sizes to mean anything; one tiled lossy is
                              // B44
                SCOPED_TRACE(testing::Message() << "type " << int(type) << " compression " << int(compression)
                                                << (tiled ? " tiled" : " scan lines"));
                Layout layout;
                layout.type = type;
                layout.compression = compression;
                layout.tiled = tiled;
                // Neither side of the 37 x 70 data is a multiple of the tile size, so the last
                // tiles are cut off: 37 = 2 * 16 + 5 columns and 70 = 8 * 8 + 6 rows.
                layout.tiles = Imf::TileDescription(16, 8, Imf::ONE_LEVEL);
                // 37 x 70 pixels of data, not at the origin, inside a larger display window.
                layout.dataWindow = Imath::Box2i({3, 5}, {39, 74});
                // The display is 45 x 80, which leaves a margin on all four sides of the data
                // where the reader must answer NoData.
                layout.displayWindow = Imath::Box2i({0, 0}, {44, 79});
                const std::string file = path("values.exr");
                writeExr(file, layout, hardValues(37 * 70, type, unsigned(files)));
                // The same path is rewritten in each round, so the reader has to be made anew
                // after the write; one from the round before would carry an old stamp.
                StoredPixelReader reader = readerFor(file, "OpenEXR");
                expectStoredValues(reader, layout, file);
                ++files;
            }
    // Three types times 18 combinations (10 compressions in two forms, less the two tiled DWA
    // ones) make 54. The count guards against a loop that skips files unnoticed.
    EXPECT_EQ(files, 54);
}

// A data window inside a 2:1 display window is decoded alone (a part of a panorama): the image's pixel
// (x, y) is the file's pixel at the data window's corner plus (x, y), and the values read there are those
// the decoded image holds.
TEST_F(StoredPixelReaderTest, DataWindowDecodedAloneIsReadAtTheDecodedImagesPixels) {
    Layout layout;
    layout.type = Imf::FLOAT;
    layout.dataWindow = Imath::Box2i({100, 60}, {199, 109});
    layout.displayWindow = Imath::Box2i({0, 0}, {399, 199});
    // R and G name the file's column and row (RGBE keeps them to within 1).
    std::vector<float> values;
    // The file's own coordinates are stored, so a misplaced read shows by how far it missed. Pixel
    // (37, 11) of the image must give 137 and 71.
    for (int y = 60; y <= 109; ++y)
        for (int x = 100; x <= 199; ++x)
            values.insert(values.end(), {float(x), float(y), 1.0f});
    const std::string file = path("part.exr");
    writeExr(file, layout, values);
    // The decoder and the reader each work out the image's origin from the file. This test holds
    // them to the same answer, since a readout would otherwise show the value of another pixel
    // than the one on screen.
    const LoadedImage loaded = loadImageFile(file);
    ASSERT_EQ(loaded.image.width, 100);
    ASSERT_EQ(loaded.image.height, 50);
    StoredPixelReader reader = readerFor(file, "OpenEXR");
    // The four corners would show an offset or swapped axes, and the inner point a wrong stride.
    const std::pair<int, int> pixels[] = {{0, 0}, {99, 49}, {37, 11}, {99, 0}, {0, 49}};
    for (const auto& [x, y] : pixels) {
        SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
        const StoredPixel pixel = reader.read(x, y);
        ASSERT_EQ(pixel.state, StoredPixel::State::Values) << pixel.reason;
        ASSERT_EQ(pixel.channels.size(), 3u);
        EXPECT_EQ(pixel.channels[0].value, 100 + x);
        EXPECT_EQ(pixel.channels[1].value, 60 + y);
        const std::vector<float> decoded = rgbeToFloats(
            loaded.image.pixels.data() + (std::size_t(y) * std::size_t(loaded.image.width) + std::size_t(x)) * 4, 1);
        // The pixel's channels share one exponent. The largest value here is 199, below 256, so an
        // 8-bit mantissa has steps of at most 1, which gives the tolerance.
        EXPECT_NEAR(decoded[0], pixel.channels[0].value, 1.0);
        EXPECT_NEAR(decoded[1], pixel.channels[1].value, 1.0);
    }
}

// Beside a channel of 1, RGBE's step is 1/128, about 0.0078, so 0.001 and 0.0001 are both below
// one step and could not be told from the texture.
TEST_F(StoredPixelReaderTest, RgbeWouldRoundWhatTheFileHolds) {
    // The case that RGBE gets wrong: (1, 0.001, 0.0001) as floats reads back exactly.
    Layout layout;
    layout.type = Imf::FLOAT;
    layout.dataWindow = layout.displayWindow = Imath::Box2i({0, 0}, {3, 2});
    std::vector<float> values;
    for (int i = 0; i < 12; ++i)
        values.insert(values.end(), {1.0f, 0.001f, 0.0001f});
    const std::string file = path("float.exr");
    writeExr(file, layout, values);
    StoredPixelReader reader = readerFor(file, "OpenEXR");
    const StoredPixel pixel = reader.read(2, 1);
    ASSERT_EQ(pixel.state, StoredPixel::State::Values) << pixel.reason;
    ASSERT_EQ(pixel.channels.size(), 3u);
    EXPECT_EQ(pixel.channels[0].text, "1");
    EXPECT_EQ(pixel.channels[1].text, "0.001");
    EXPECT_EQ(pixel.channels[2].text, "0.0001");
    // The expected sum widens the floats 0.001f and 0.0001f, not the decimals 0.001 and 0.0001:
    // the reader starts from stored floats, and the difference is larger than EXPECT_DOUBLE_EQ
    // allows.
    EXPECT_DOUBLE_EQ(pixel.luminance, 0.2126 * 1.0 + 0.7152 * double(0.001f) + 0.0722 * double(0.0001f));
}

// A luminance/chroma file: the luminance Y as stored, then the colour the library's RGBA interface
// reconstructs, half for half, at pixels with and without a chroma sample of their own, in several chunks.
TEST_F(StoredPixelReaderTest, LuminanceChromaAsStoredLuminanceAndTheLibrarysColour) {
    const int w = 40, h = 36;
    const Imath::Box2i window({0, 0}, {w - 1, h - 1});
    std::vector<Imf::Rgba> written;
    // Red varies along x, green along y, and blue jumps to 900 on the diagonal. Such sharp steps
    // make the reconstructed colour depend on neighbouring chroma samples, so a reader that
    // skipped the library's filtering would differ.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            written.emplace_back(half(0.05f + x / 7.0f), half(0.3f + y / 11.0f),
                                 half(x == y ? 900.0f : 3.0f - x / 17.0f));
    const std::string file = path("yc.exr");
    writeLuminanceChromaExr(file, window, written);

    std::vector<half> luminance(std::size_t(w) * h);
    std::vector<Imf::Rgba> colour(std::size_t(w) * h);
    {
        Imf::InputFile input(file.c_str());
        // Without a chroma channel the file would be no test of the reconstruction, so the test
        // stops here.
        ASSERT_TRUE(input.header().channels().findChannel("RY"));
        Imf::FrameBuffer frameBuffer;
        frameBuffer.insert("Y", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(luminance.data()), sizeof(half),
                                           sizeof(half) * std::size_t(w)));
        input.setFrameBuffer(frameBuffer);
        input.readPixels(0, h - 1);
        Imf::RgbaInputFile rgba(file.c_str());
        // These strides count Rgba elements, whereas those of Imf::Slice above count bytes. The
        // window starts at (0, 0), so neither base pointer needs shifting.
        rgba.setFrameBuffer(colour.data(), 1, std::size_t(w));
        rgba.readPixels(0, h - 1);
    }
    StoredPixelReader reader = readerFor(file, "OpenEXR");
    // Chroma is stored at even columns of even rows: (0, 0), (8, 16) and (20, 20) have a sample of
    // their own, the others are interpolated. Rows 15, 16 and 17 lie around a multiple of 16, and
    // (39, 35) is the last pixel, where the filter runs out of neighbours.
    const std::pair<int, int> positions[] = {{0, 0},  {1, 0},   {7, 15},  {8, 16},
                                             {9, 17}, {39, 35}, {20, 20}, {3, 1}};
    for (const auto& [x, y] : positions) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        const StoredPixel pixel = reader.read(x, y);
        ASSERT_EQ(pixel.state, StoredPixel::State::Values) << pixel.reason;
        ASSERT_EQ(pixel.channels.size(), 4u);
        const std::size_t at = std::size_t(y) * w + std::size_t(x);
        const half expected[] = {luminance[at], colour[at].r, colour[at].g, colour[at].b};
        const char* names[] = {"Y", "R", "G", "B"};
        for (std::size_t c = 0; c < 4; ++c) {
            EXPECT_EQ(pixel.channels[c].name, names[c]);
            EXPECT_EQ(pixel.channels[c].text, shortestHalfText(expected[c].bits())) << names[c];
            EXPECT_EQ(pixel.channels[c].value, double(float(expected[c]))) << names[c];
        }
        // The luminance must be the stored Y itself, not a weighted sum of the reconstructed
        // colour, which has been through filtering and rounding.
        EXPECT_EQ(pixel.luminance, double(float(luminance[at])));
    }
}

TEST_F(StoredPixelReaderTest, LayerLuminanceAndPrimariesAsTheReaderShowsThem) {
    const Imath::Box2i window({0, 0}, {7, 5});
    std::vector<float> values(8 * 6 * 3);
    // Multiples of 1/8 up to 3.125 are exact as halves and as floats, so the checks below can use
    // equality. The period 13 is no multiple of 3, so a pixel's three channels differ.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = 0.25f * float(i % 13) + 0.125f;
    {
        SCOPED_TRACE("a named layer");
        Layout layout;
        // The samples follow this list, blue first, while the reader must answer red first. For
        // pixel (4, 3) the triple starts at 84, so red is values[86] = 2.125 and blue values[84] =
        // 1.625.
        layout.channels = {"diffuse.B", "diffuse.G", "diffuse.R"};
        layout.dataWindow = layout.displayWindow = window;
        const std::string file = path("layer.exr");
        writeExr(file, layout, values);
        StoredPixelReader reader = readerFor(file, "OpenEXR");
        const StoredPixel pixel = reader.read(4, 3);
        ASSERT_EQ(pixel.state, StoredPixel::State::Values) << pixel.reason;
        ASSERT_EQ(pixel.channels.size(), 3u);
        EXPECT_EQ(pixel.channels[0].name, "diffuse.R");
        EXPECT_EQ(pixel.channels[2].name, "diffuse.B");
        const std::size_t at = (3 * 8 + 4) * 3;
        EXPECT_EQ(pixel.channels[0].value, values[at + 2]);
        EXPECT_EQ(pixel.channels[2].value, values[at]);
    }
    {
        SCOPED_TRACE("luminance only");
        Layout layout;
        layout.channels = {"Y"};
        layout.dataWindow = layout.displayWindow = window;
        const std::string file = path("grey.exr");
        // One channel needs one value for each of the 8 x 6 pixels, hence the first 48.
        writeExr(file, layout, std::vector<float>(values.begin(), values.begin() + 48));
        StoredPixelReader reader = readerFor(file, "OpenEXR");
        const StoredPixel pixel = reader.read(5, 2);
        ASSERT_EQ(pixel.channels.size(), 1u);
        EXPECT_EQ(pixel.channels[0].name, "Y");
        EXPECT_EQ(pixel.channels[0].value, values[2 * 8 + 5]);
        EXPECT_EQ(pixel.luminance, pixel.channels[0].value);
    }
    {
        SCOPED_TRACE("other primaries: stored values, luminance of the converted colour");
        Layout layout;
        layout.type = Imf::FLOAT;
        layout.dataWindow = layout.displayWindow = window;
        Imf::Header header = headerFor(layout);
        const Imf::Chromaticities xyz({1, 0}, {0, 1}, {0, 0}, {1.0f / 3, 1.0f / 3});
        // The primaries are part of the header, so they must be added before the output file is
        // made from it; that is why this file is written by hand.
        Imf::addChromaticities(header, xyz);
        const std::string file = path("xyz.exr");
        {
            // A frame buffer holds pointers to the samples, not copies, so the pixels must live
            // until writePixels has returned.
            const ExrPixels pixels(layout, values);
            Imf::OutputFile output(file.c_str(), header);
            output.setFrameBuffer(pixels.frameBuffer());
            output.writePixels(heightOf(window));
        }
        StoredPixelReader reader = readerFor(file, "OpenEXR");
        const StoredPixel pixel = reader.read(1, 1);
        ASSERT_EQ(pixel.channels.size(), 3u);
        // At pixel (1, 1) the stored triple is 0.375, 0.625, 0.875. Weighting it as if it were
        // ordinary RGB would give about 0.590, outside the tolerance around 0.625, so the check
        // fails unless the primaries are applied.
        const std::size_t at = (1 * 8 + 1) * 3;
        EXPECT_EQ(pixel.channels[1].value, values[at + 1]);
        // In XYZ primaries with the equal-energy white, Y is the luminance (up to the white's scaling).
        EXPECT_NEAR(pixel.luminance, values[at + 1], 0.02 * values[at + 1]);
    }
}

// In a PFM header the sign of the scale gives the byte order, negative for little-endian. The
// samples are written in the order given, so the caller decides which row comes first.
void writePfm(const std::string& file, const char* magic, int width, int height, bool littleEndian,
              const std::vector<float>& samples) {
    std::ofstream out(file, std::ios::binary);
    out << magic << "\n" << width << " " << height << "\n" << (littleEndian ? "-1.0" : "1.0") << "\n";
    for (float sample : samples) {
        std::uint32_t bits;
        std::memcpy(&bits, &sample, 4);
        // Bytes are swapped only when the file's order differs from the machine's. The swap works
        // on the integer bits, because a swapped pattern held in a float might be a NaN that does
        // not survive copying.
        if (littleEndian != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)) bits = __builtin_bswap32(bits);
        out.write(reinterpret_cast<const char*>(&bits), 4);
    }
}

TEST_F(StoredPixelReaderTest, PfmOfBothByteOrdersColourAndGrey) {
    const int w = 5, h = 4;
    for (bool littleEndian : {true, false})
        for (int components : {3, 1}) {
            SCOPED_TRACE(testing::Message()
                         << (littleEndian ? "little" : "big") << "-endian, " << components);
            std::vector<float> samples = hardValues(std::size_t(w * h), Imf::FLOAT, 9);
            // hardValues gives three values for each pixel; the grey file keeps the first 20 of
            // the 60.
            if (components == 1) samples.resize(std::size_t(w * h));
            const std::string file = path("values.pfm");
            writePfm(file, components == 3 ? "PF" : "Pf", w, h, littleEndian, samples);
            StoredPixelReader reader = readerFor(file, "PFM");
            // Image row 0 is the top one and so the last in the file: in colour, pixel (2, 0)
            // starts at (3 * 5 + 2) * 3 = 51.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const StoredPixel pixel = reader.read(x, y);
                    ASSERT_EQ(pixel.state, StoredPixel::State::Values) << pixel.reason;
                    ASSERT_EQ(pixel.channels.size(), std::size_t(components));
                    // Rows are stored bottom row first.
                    const std::size_t at =
                        (std::size_t(h - 1 - y) * w + std::size_t(x)) * std::size_t(components);
                    for (int c = 0; c < components; ++c) {
                        const float stored = samples[at + std::size_t(c)];
                        EXPECT_EQ(pixel.channels[std::size_t(c)].value, stored);
                        EXPECT_EQ(std::strtof(pixel.channels[std::size_t(c)].text.c_str(), nullptr), stored);
                    }
                    EXPECT_EQ(pixel.channels[0].name, components == 3 ? "R" : "Y");
                }
        }
}

TEST_F(StoredPixelReaderTest, AFileChangedOrGoneSinceLoadingIsNamedInsteadOfValues) {
    Layout layout;
    layout.type = Imf::FLOAT;
    layout.dataWindow = layout.displayWindow = Imath::Box2i({0, 0}, {7, 7});
    const std::string exr = path("changed.exr");
    writeExr(exr, layout, std::vector<float>(64 * 3, 2.0f));
    const std::string pfm = path("changed.pfm");
    writePfm(pfm, "PF", 8, 8, true, std::vector<float>(64 * 3, 2.0f));
    for (const auto& [file, format] : {std::pair{exr, "OpenEXR"}, std::pair{pfm, "PFM"}}) {
        SCOPED_TRACE(format);
        StoredPixelReader reader = readerFor(file, format);
        // A first successful read matters: the change has to be noticed by a reader already in
        // use, not only by one that has yet to open the file.
        ASSERT_EQ(reader.read(1, 1).state, StoredPixel::State::Values);
        // Rewritten with other values: the same size, another modification time or file.
        const std::string other = file + ".new";
        if (std::string(format) == "PFM")
            writePfm(other, "PF", 8, 8, true, std::vector<float>(64 * 3, 3.0f));
        else
            writeExr(other, layout, std::vector<float>(64 * 3, 3.0f));
        // Renaming puts a different file under the old path, while a handle opened earlier would
        // still see the old contents. The reader therefore has to look at the path again on each
        // read.
        ASSERT_EQ(std::rename(other.c_str(), file.c_str()), 0);
        const StoredPixel changed = reader.read(1, 1);
        EXPECT_EQ(changed.state, StoredPixel::State::Unreadable);
        EXPECT_EQ(changed.reason, "the file has changed since it was loaded");
        EXPECT_TRUE(changed.channels.empty());
        // With the path empty the same reader must give another reason, so the two cases stay
        // distinguishable for the user.
        std::remove(file.c_str());
        const StoredPixel gone = reader.read(1, 1);
        EXPECT_EQ(gone.state, StoredPixel::State::Unreadable);
        EXPECT_EQ(gone.reason, "the file is gone");
    }
    // Formats whose values the texture rounds; an 8-bit TIFF's bytes are its values.
    const struct {
        const char* format;
        // For TIFF and PNG the answer depends on how the image is held: held as RGBE its values
        // were rounded and the file is worth reading, otherwise not. RADIANCE is refused even when
        // held as RGBE, since its file stores that form already.
        bool heldAsRgbe, reads;
    } formats[] = {{"OpenEXR", true, true}, {"PFM", true, true},   {"TIFF", true, true},
                   {"TIFF", false, false},  {"PNG", true, true},   {"PNG", false, false},
                   {"RADIANCE", true, false}, {"JPEG", false, false}};
    for (const auto& f : formats)
        EXPECT_EQ(StoredPixelReader::readsFormat(f.format, f.heldAsRgbe), f.reads) << f.format << f.heldAsRgbe;
}

} // namespace
