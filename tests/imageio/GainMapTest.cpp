// JPEG files with a gain map, written to the published layout, read as HDR and compared with the
// published formula applied to the independently decoded base and map; and every way a gain map can be
// unusable, which leaves the SDR base and says why.
#include "JpegDecoder.h"

#include "DecodedPixelCheck.h"
#include "GainMapFixtures.h"
#include "SrgbReference.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>

namespace {

using namespace fixtures;

// Gain-map JPEGs are built from known pixels, decoded with decodeJpegImage and checked against
// TurboJPEG's own decode of the same parts. rampFile describes a file, a test alters that
// description, gainMapJpeg encodes it into a base and a map, and parts.file() supplies the bytes
// to decode. JPEG loses detail, so the references come from turboJpegPixels on the encoded parts
// and not from the ramps themselves. HDR results are compared through formula within a tolerance,
// while SDR results must match the base byte for byte.
std::vector<std::uint8_t> turboJpegPixels(const std::string& jpeg, int width, int height, int channels) {
    tjhandle handle = tjInitDecompress();
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * channels);
    // A pitch of 0 tells TurboJPEG that rows are packed without padding, which the index
    // arithmetic in the tests relies on.
    const int result =
        tjDecompress2(handle, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), pixels.data(),
                      width, 0, height, channels == 1 ? TJPF_GRAY : TJPF_RGB, 0);
    tjDestroy(handle);
    // An empty vector stands for a failed decode; callers check for emptiness or compare sizes
    // before they read pixels.
    if (result != 0) pixels.clear();
    return pixels;
}

DecodedImage decode(const std::string& bytes, const DecodeControl& control = {}) {
    return decodeJpegImage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "gain.jpg",
                           control);
}

bool hasNoteWith(const DecodedImage& image, const std::string& words) {
    for (const std::string& note : image.notes)
        if (note.find(words) != std::string::npos) return true;
    return false;
}

// A base of colour ramps and a map whose codes change every `block` map pixels: with blocks of 16, each
// is flat even after JPEG's chroma subsampling, so that inside a block the stretched map holds the
// block's own code whatever the interpolation.
GainMapJpeg rampFile(int mapChannels, int scale, int block) {
    GainMapJpeg f;
    // Both sizes keep the ramps within a byte: at 128 x 96 the largest values are 127 * 2 = 254
    // and 95 * 5 / 2 = 237.
    f.width = block == 1 ? 64 : 128;
    f.height = block == 1 ? 48 : 96;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            f.base.insert(f.base.end(),
                          {std::uint8_t(x * 2), std::uint8_t(y * 5 / 2), std::uint8_t(255 - x * 2)});
    f.mapWidth = f.width / scale;
    f.mapHeight = f.height / scale;
    f.mapChannels = mapChannels;
    // Samples are stored row by row with channels interleaved. With blocks of 16, map pixel (20,
    // 35) in channel 1 gets 1 * 37 + 2 * 53 + 71 = 214.
    for (int y = 0; y < f.mapHeight; ++y)
        for (int x = 0; x < f.mapWidth; ++x)
            for (int c = 0; c < mapChannels; ++c)
                f.map.push_back(std::uint8_t((x / block * 37 + y / block * 53 + c * 71) % 256));
    return f;
}

// The published formula at full headroom, from the decoded base and map.
std::array<double, 3> formula(const GainMapValues& v, const std::uint8_t* sdr, const std::uint8_t* map,
                              int mapChannels) {
    std::array<double, 3> hdr{};
    for (std::size_t c = 0; c < 3; ++c) {
        // A single-channel map gives all three colours the same recovery, whatever the number of
        // metadata values.
        const double recovery = map[mapChannels == 1 ? 0 : c] / 255.0;
        const std::size_t m = v.perChannel ? c : 0; // one value written for all channels
        const double g = std::pow(recovery, 1 / v.gamma[m]);
        // The boost is interpolated in stops: recovery 0 gives min and recovery 1 gives max, with
        // gamma bending the path between them.
        const double log2Boost = v.min[m] * (1 - g) + v.max[m] * g;
        // The offsets are added and removed in linear light, around the multiplication. For SDR
        // 255, map code 255, max 3 and offsets 0.01 and 0.015 this is 1.01 * 8 - 0.015 = 8.065.
        hdr[c] =
            (reference::srgbDecoded(sdr[c] / 255.0) + v.offsetSdr[m]) * std::exp2(log2Boost) - v.offsetHdr[m];
    }
    return hdr;
}

struct GainMapCase {
    const char* name;
    SecondaryImageIndex index;
    int mapChannels;
    // Independent of mapChannels: this selects one metadata value per colour, while mapChannels
    // sets how many samples a map pixel has.
    bool perChannel;
    bool valuesInBaseXmp;
    int scale; // base pixels per map pixel along each side
};

class GainMapFormula : public ::testing::TestWithParam<GainMapCase> {};

TEST_P(GainMapFormula, MatchesThePublishedFormulaAtEveryComparablePixel) {
    const GainMapCase& c = GetParam();
    // At scale 1 each base pixel has its own map pixel, so codes may change at every pixel. A
    // stretched map needs flat blocks of 16 to make the expected value independent of the
    // interpolation.
    GainMapJpeg f = rampFile(c.mapChannels, c.scale, c.scale == 1 ? 1 : 16);
    f.index = c.index;
    f.valuesInBaseXmp = c.valuesInBaseXmp;
    f.values.perChannel = c.perChannel;
    // The three channels get different values so that a mix-up between them shows in the result.
    // When perChannel is false, formula uses just the first of each.
    f.values.min = {-0.5, -0.25, 0};
    f.values.max = {3, 2.5, 1.5};
    f.values.gamma = {2.2, 1, 0.8};
    f.values.offsetSdr = {0.01, 0.02, 0};
    f.values.offsetHdr = {0.015, 0, 0.03};
    // This is the 3 stops that the headroom note below must report, and it equals the largest max
    // above.
    f.values.capacityMax = 3;
    const GainMapParts parts = gainMapJpeg(f);
    const DecodedImage image = decode(parts.file());
    ASSERT_EQ(image.layout, PixelLayout::RGBE);
    ASSERT_EQ(image.width, f.width);
    ASSERT_EQ(image.height, f.height);
    EXPECT_TRUE(image.hasGainMap);
    EXPECT_TRUE(hasNoteWith(image, "gain map: HDR, headroom 3 stops"))
        << ::testing::PrintToString(image.notes);

    const std::vector<std::uint8_t> sdr = turboJpegPixels(parts.base, f.width, f.height, 3);
    const std::vector<std::uint8_t> map = turboJpegPixels(parts.map, f.mapWidth, f.mapHeight, c.mapChannels);
    ASSERT_FALSE(sdr.empty());
    ASSERT_FALSE(map.empty());
    int compared = 0;
    // Records that some expected value exceeds 1; otherwise the comparison would never leave the
    // SDR range.
    bool above1 = false;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            // With a stretched map, only pixels well inside a block (chroma is smoothed over its edges).
            const int blockPixels = 16 * c.scale, margin = 3 * c.scale;
            // At scale 2 a block spans 32 base pixels and the margin is 6, so offsets 6 to 25 are
            // kept along each side.
            if (c.scale > 1 && (x % blockPixels < margin || x % blockPixels >= blockPixels - margin ||
                                y % blockPixels < margin || y % blockPixels >= blockPixels - margin))
                continue;
            const std::size_t i = std::size_t(y) * f.width + std::size_t(x);
            // Integer division finds the map pixel that covers a base pixel: at scale 2, base
            // pixel (10, 10) uses map pixel (5, 5), index 5 * 64 + 5 = 325.
            const std::size_t m = std::size_t(y / c.scale) * f.mapWidth + std::size_t(x / c.scale);
            const std::array<double, 3> expected =
                formula(f.values, &sdr[3 * i], &map[std::size_t(c.mapChannels) * m], c.mapChannels);
            above1 = above1 || expected[0] > 1 || expected[1] > 1 || expected[2] > 1;
            // RGBE holds each component to a step of 1/128 of the largest.
            expectPixel(image, i, expected, 0.009);
            ++compared;
        }
    // Guards against margins that skip nearly everything. At scale 2, 12 blocks of 20 x 20 pixels
    // give 4800 comparisons, against a limit of 12288 / 5 = 2457.
    EXPECT_GT(compared, f.width * f.height / 5);
    EXPECT_TRUE(above1);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, GainMapFormula,
    ::testing::Values(GainMapCase{"MpfGreyMap", SecondaryImageIndex::mpf, 1, false, false, 1},
                      GainMapCase{"MpfColourMapPerChannel", SecondaryImageIndex::mpf, 3, true, false, 1},
                      GainMapCase{"ContainerDirectory", SecondaryImageIndex::containerDirectory, 3, true,
                                  false, 1},
                      GainMapCase{"ValuesInTheBaseXmp", SecondaryImageIndex::mpf, 1, false, true, 1},
                      GainMapCase{"HalfSizeMapStretched", SecondaryImageIndex::mpf, 3, true, false, 2}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(GainMap, BaseOnlyAskedForIsThePlainSdrPicture) {
    const GainMapJpeg f = rampFile(1, 2, 1);
    const GainMapParts parts = gainMapJpeg(f);
    DecodeControl control;
    control.gainMapBaseOnly = true;
    const DecodedImage image = decode(parts.file(), control);
    ASSERT_EQ(image.layout, PixelLayout::RGB);
    // The flag reports that the file has a usable gain map, even though the pixels returned are
    // the SDR base.
    EXPECT_TRUE(image.hasGainMap);
    EXPECT_TRUE(hasNoteWith(image, "SDR base shown")) << ::testing::PrintToString(image.notes);
    const std::vector<std::uint8_t> sdr = turboJpegPixels(parts.base, f.width, f.height, 3);
    // The sizes must agree first, because std::equal takes its length from sdr alone and would
    // read past a shorter image.
    ASSERT_EQ(sdr.size(), image.pixels.size());
    EXPECT_TRUE(std::equal(sdr.begin(), sdr.end(), image.pixels.data()));
}

// Every fault leaves the SDR base, decoded exactly as without a gain map, and a note naming the fault.
struct BrokenCase {
    const char* name;
    // Alters the description before encoding; null leaves the ramp file as it is.
    std::function<void(GainMapJpeg&)> change;
    // Assembles the bytes from the encoded parts, for faults that encoding cannot express; null
    // means parts.file().
    std::function<std::string(const GainMapParts&)> file;
    const char* noteWords;
};

class BrokenGainMap : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenGainMap, LeavesTheSdrBaseWithANote) {
    const BrokenCase& c = GetParam();
    GainMapJpeg f = rampFile(3, 2, 1);
    if (c.change) c.change(f);
    const GainMapParts parts = gainMapJpeg(f);
    const DecodedImage image = decode(c.file ? c.file(parts) : parts.file());
    ASSERT_EQ(image.layout, PixelLayout::RGB);
    EXPECT_FALSE(image.hasGainMap);
    // The closing bracket is left out because noteWords need only be the start of the reason.
    EXPECT_TRUE(hasNoteWith(image, std::string("gain map ignored (") + c.noteWords))
        << ::testing::PrintToString(image.notes);
    const std::vector<std::uint8_t> sdr = turboJpegPixels(parts.base, f.width, f.height, 3);
    ASSERT_EQ(sdr.size(), image.pixels.size());
    EXPECT_TRUE(std::equal(sdr.begin(), sdr.end(), image.pixels.data()));
}

// Keeps the whole base and half of the map's bytes, so the base still decodes while the second
// image ends early.
std::string cutInsideTheMap(const GainMapParts& parts) {
    return parts.file().substr(0, parts.base.size() + parts.map.size() / 2);
}
// Overwriting one byte of the frame marker keeps the map's length, so sizes and offsets recorded
// in the base still match.
std::string mapWithoutItsFrame(const GainMapParts& parts) {
    std::string map = parts.map;
    const std::size_t frame = map.find("\xFF\xC0");
    map[frame + 1] = char(0xCF); // a frame type libjpeg does not decode
    return parts.base + map;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenGainMap,
    ::testing::Values(BrokenCase{"NoSecondImage", nullptr, [](const GainMapParts& p) { return p.base; },
                                 "the file names a gain map"},
                      BrokenCase{"CutInsideTheMap", nullptr, cutInsideTheMap, "the file names a gain map"},
                      BrokenCase{"UndecodableMap", nullptr, mapWithoutItsFrame,
                                 "Failed to decode JPEG file 'gain map'"},
                      BrokenCase{"ZeroGamma",
                                 [](GainMapJpeg& f) {
                                     // The formula raises the recovery to 1 / gamma, which has no
                                     // value at zero.
                                     f.values.gamma = {0, 0, 0};
                                 },
                                 nullptr, "hdrgm:Gamma"},
                      BrokenCase{"MaxBelowMin",
                                 [](GainMapJpeg& f) {
                                     f.values.min = {3, 3, 3};
                                 },
                                 nullptr, "hdrgm:GainMapMax"},
                      BrokenCase{"BoostBeyondReason",
                                 [](GainMapJpeg& f) {
                                     // A boost of 2^900 is far beyond the range of a float, whose
                                     // largest value is just under 2^128.
                                     f.values.max = {900, 900, 900};
                                 },
                                 nullptr, "an hdrgm boost"},
                      BrokenCase{"MapLargerThanTheBase",
                                 [](GainMapJpeg& f) {
                                     // The base is 64 x 48, so the map becomes 72 x 8: too large
                                     // in width alone, and the size the expected note quotes.
                                     f.mapWidth = f.width + 8;
                                     f.mapHeight = 8;
                                     // The samples must be replaced along with the dimensions: 72
                                     // * 8 pixels of three channels make 1728 bytes.
                                     f.map.assign(std::size_t(f.mapWidth) * 8 * 3, 100);
                                 },
                                 nullptr, "the gain map (72 x 8) is larger"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(GainMap, SecondImageWithoutGainMapMetadataIsAPlainJpeg) {
    // A camera's multi-picture file: an MPF index and a preview image, no hdrgm anywhere.
    GainMapJpeg f = rampFile(3, 2, 1);
    JpegEncoding encoding;
    const std::string preview = encodeJpeg(f.map, f.mapWidth, f.mapHeight, encoding);
    // The index is first inserted with zeros, because it has to state the base's size, which
    // includes the index itself.
    std::string base =
        withSegments(encodeJpeg(f.base, f.width, f.height, encoding), 0xE2, {mpfPayload(0, 0, 0)});
    // MPF offsets count from just after this four-byte signature. The explicit length keeps its
    // terminating zero in the search.
    const std::size_t mark = base.find(std::string("MPF\0", 4)) + 4;
    const std::string index = mpfPayload(std::uint32_t(base.size()), std::uint32_t(preview.size()),
                                         std::uint32_t(base.size() - mark));
    // Replacing as many bytes as are written keeps the base's length, so the sizes and offset just
    // computed stay true.
    base.replace(mark - 4, index.size(), index);
    const DecodedImage image = decode(base + preview);
    EXPECT_EQ(image.layout, PixelLayout::RGB);
    EXPECT_FALSE(image.hasGainMap);
    // Unlike the broken maps above, a file that names no gain map must not mention one at all.
    EXPECT_FALSE(hasNoteWith(image, "gain map")) << ::testing::PrintToString(image.notes);
}

} // namespace
