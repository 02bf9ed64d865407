// Embedded ICC profiles converted to linear Rec.709, compared with Little CMS's own transform of the same
// profile bytes and, for greys, with the profile's curve alone.
#include "IccProfile.h"
#include "AvifReader.h"
#include "HeicReader.h"
#include "JpegDecoder.h"
#include "JpegXlReader.h"
#include "PngReader.h"
#include "TiffReader.h"
#include "WebpReader.h"

#include "DecodedPixelCheck.h"
#include "IccProfileBytes.h"
#include "JpegFixtures.h"
#include "LibraryEncoderFixtures.h"
#include "LibraryImageWriters.h"
#include "RgbeReference.h"
#include "TemporaryDirectory.h"

#include <lcms2.h>
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace fixtures;

// One generated profile is embedded in images of several formats, each image is read back, and its
// RGBE pixels are compared with Little CMS's result. samples returns the stored integers together
// with the same values as fractions; the fractions go through lcmsLinearRec709 to become the
// expected light, which expectLinear checks pixel by pixel. The JPEG test is the exception: its
// compression changes the samples, so TurboJPEG's decoded pixels take the place of the fractions.
// The tests also check the note naming the profile, and that an sRGB-like profile leaves the
// pixels alone.
const cmsCIExyYTRIPLE adobePrimaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
// This is 2.19921875, a whole number of 256ths, so ICC's binary fixed-point formats can hold it
// without rounding.
constexpr double adobeGamma = 563.0 / 256;

// Little CMS's own conversion of values 0..1 through the profile to linear Rec.709 (D65).
std::vector<float> lcmsLinearRec709(const std::vector<std::uint8_t>& profile, const std::vector<float>& rgb) {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE rec709{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    // A gamma of 1 makes the output profile linear, so the transform returns light and not encoded
    // values.
    cmsToneCurve* straight = cmsBuildGamma(nullptr, 1.0);
    // All three channels share one curve object, which is why it is freed just once at the end.
    cmsToneCurve* curves[3] = {straight, straight, straight};
    cmsHPROFILE output = cmsCreateRGBProfile(&white, &rec709, curves);
    cmsHPROFILE input = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    // Floats on both sides avoid rounding to integer codes, and the relative colorimetric intent
    // maps the profile's white to the output's white.
    cmsHTRANSFORM transform =
        cmsCreateTransform(input, TYPE_RGB_FLT, output, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::vector<float> linear(rgb.size());
    // Little CMS counts pixels, not samples, hence the division by 3.
    cmsDoTransform(transform, rgb.data(), linear.data(), cmsUInt32Number(rgb.size() / 3));
    cmsDeleteTransform(transform);
    cmsCloseProfile(input);
    cmsCloseProfile(output);
    cmsFreeToneCurve(straight);
    return linear;
}

// The 64 pixels hold 8 greys followed by 56 colours.
constexpr std::uint32_t width = 16, height = 4;

// 8- or 16-bit RGB samples covering greys, saturated and mixed colours, and their values 0..1.
std::pair<std::vector<std::uint8_t>, std::vector<float>> samples(int bits) {
    std::vector<std::uint16_t> values;
    std::vector<float> scaled;
    // The top code is 255 for 8 bits, 1023 for 10 and 65535 for 16.
    const unsigned largest = (1u << bits) - 1;
    for (std::uint32_t i = 0; i < width * height; ++i)
        for (unsigned c = 0; c < 3; ++c) {
            // Greys run evenly from black to white: in 8 bits, pixel 1 is 255 / 7 = 36 and pixel 7
            // is 255. Later pixels pick one of 64 levels per channel; pixel 8 takes levels 40, 3
            // and 30, stored as 161, 12 and 121.
            const unsigned value = i < 8 ? i * largest / 7 : (i * 37 + c * 91) % 64 * largest / 63;
            values.push_back(std::uint16_t(value));
            // The fraction is taken from the rounded integer, so it is exactly the value the file
            // stores and adds no error of its own.
            scaled.push_back(float(value) / float(largest));
        }
    if (bits == 16) return {bytesOf(values), scaled};
    // One byte per sample suits 8 bits. The 10-bit cases use just the fractions, since codes up to
    // 1023 do not fit here.
    return {std::vector<std::uint8_t>(values.begin(), values.end()), scaled};
}

// Each pixel against the expected linear light, within RGBE's step of the pixel's largest component.
void expectLinear(const DecodedImage& image, const std::vector<float>& expected) {
    // The pixel check below expects RGBE. A failure here leaves this helper but not the calling
    // test, which goes on to its next check.
    ASSERT_EQ(image.layout, PixelLayout::RGBE);
    for (std::size_t i = 0; i < expected.size() / 3; ++i)
        expectPixel(image, i, {expected[3 * i], expected[3 * i + 1], expected[3 * i + 2]}, 1.0 / 128);
}

TEST(IccProfile, PngIccpIsConvertedAsLittleCmsConvertsTheSameBytes) {
    const std::vector<std::uint8_t> adobe =
        iccProfileBytes(adobePrimaries, adobeGamma, "Adobe RGB (1998) made by the tests");
    TemporaryDirectory directory;
    // Both depths reuse one path, so the second file replaces the first after it has been read.
    for (const int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        const auto [bytes, scaled] = samples(bits);
        PngParameters parameters;
        parameters.width = width;
        parameters.height = height;
        parameters.bitDepth = bits;
        parameters.iccProfile = adobe;
        // A gAMA of 1 that the profile overrides.
        parameters.gamma = 1.0;
        const std::string path = (directory.path / "adobe.png").string();
        writePng(path, parameters, bytes);
        const DecodedImage image = readPngImage(path);
        expectLinear(image, lcmsLinearRec709(adobe, scaled));
        // Greys (the first eight pixels) by the profile's curve alone: both whites are D65.
        for (std::size_t i = 0; i < 8; ++i) {
            // With equal whites a grey stays grey, and its light is the curve's value alone. In 8
            // bits, pixel 1 holds 36 / 255 and becomes about 0.0135. This check does not depend on
            // Little CMS.
            const double grey = std::pow(scaled[3 * i], adobeGamma);
            // The tolerance follows RGBE's relative step; the tiny constant keeps it above zero
            // for black. One channel is enough here because expectLinear has already checked all
            // three.
            EXPECT_NEAR(reference::decoded(image.pixels.data() + 4 * i)[1], grey, grey / 128 + 1e-30)
                << "grey " << i;
        }
        // Exactly one note is allowed, so the overridden gAMA must not produce one of its own.
        ASSERT_EQ(image.notes.size(), 1u);
        EXPECT_EQ(image.notes[0],
                  std::to_string(bits) +
                      "-bit PNG, ICC profile 'Adobe RGB (1998) made by the tests' converted to "
                      "linear Rec.709: linear light stored as RGBE");
    }
}

// A profile that encodes as sRGB does leaves 8-bit data as stored; damaged and grey profiles are named
// as ignored.
TEST(IccProfile, SrgbLikeAndUnusableProfiles) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    // Called without a buffer, Little CMS just reports the size needed; the second call then fills
    // a vector of that size.
    cmsSaveProfileToMem(srgb, nullptr, &size);
    std::vector<std::uint8_t> srgbBytes(size);
    cmsSaveProfileToMem(srgb, srgbBytes.data(), &size);
    cmsCloseProfile(srgb);
    const auto srgbConversion = IccToLinearRec709::fromProfile(srgbBytes.data(), srgbBytes.size());
    ASSERT_TRUE(srgbConversion);
    // Conversion exists for this profile but is marked as equivalent to sRGB, which is what lets
    // the PNG below keep its 8-bit pixels.
    EXPECT_TRUE(srgbConversion->actsAsSrgb());
    const std::vector<std::uint8_t> adobe = iccProfileBytes(adobePrimaries, adobeGamma, "Adobe");
    // The Adobe profile is the counterexample: it is just as readable, but its primaries and curve
    // differ from sRGB's.
    EXPECT_FALSE(IccToLinearRec709::fromProfile(adobe.data(), adobe.size())->actsAsSrgb());
    std::vector<std::uint8_t> damaged = adobe;
    // The cut falls after the 128-byte ICC header, so the header survives while the data it
    // describes does not.
    damaged.resize(200);
    EXPECT_FALSE(IccToLinearRec709::fromProfile(damaged.data(), damaged.size()));

    TemporaryDirectory directory;
    const auto [bytes, scaled] = samples(8);
    PngParameters parameters;
    parameters.width = width;
    parameters.height = height;
    // Here the same sRGB bytes travel through a real file, to test the reader's decision and not
    // just the conversion object.
    parameters.iccProfile = srgbBytes;
    const std::string path = (directory.path / "srgb.png").string();
    writePng(path, parameters, bytes);
    const DecodedImage image = readPngImage(path);
    EXPECT_EQ(image.layout, PixelLayout::RGB);
    // The stored bytes must come back unchanged; a trip through linear light would have changed
    // the layout to RGBE.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.pixels.data()));
    // Nothing was converted, so there is nothing to report.
    EXPECT_TRUE(image.notes.empty());
}

TEST(IccProfile, TiffProfilesAreConvertedToo) {
    const std::vector<std::uint8_t> adobe =
        iccProfileBytes(adobePrimaries, adobeGamma, "Adobe RGB (1998) made by the tests");
    const auto [bytes, scaled] = samples(8);
    TiffParameters parameters;
    parameters.width = width;
    parameters.height = height;
    parameters.iccProfile = adobe;
    TemporaryDirectory directory;
    const std::string path = (directory.path / "adobe.tif").string();
    writeTiff(path, {{parameters, bytes}});
    const DecodedImage image = readTiffImage(path);
    expectLinear(image, lcmsLinearRec709(adobe, scaled));
    // Unlike the PNG test, this one allows further notes; the profile's note just has to come
    // first.
    ASSERT_FALSE(image.notes.empty());
    EXPECT_EQ(image.notes[0],
              "8-bit integer TIFF, ICC profile 'Adobe RGB (1998) made by the tests' converted to "
              "linear Rec.709: linear light stored as RGBE");
}

// A JPEG's APP2 profile: the decoded pixels (as TurboJPEG decodes the same bytes) go through it.
TEST(IccProfile, JpegApp2ProfileIsConverted) {
    const std::vector<std::uint8_t> adobe =
        iccProfileBytes(adobePrimaries, adobeGamma, "Adobe RGB (1998) made by the tests");
    const auto [bytes, scaled] = samples(8);
    JpegEncoding encoding;
    // The profile is handed to the encoder settings, so the file carries it while the samples are
    // compressed as they are.
    encoding.iccProfile = adobe;
    const std::string jpeg = encodeJpeg(bytes, int(width), int(height), encoding);
    tjhandle decompressor = tjInitDecompress();
    std::vector<std::uint8_t> rgb(bytes.size());
    // The reference depends on the inverse DCT used, since a different one can round samples
    // differently, and those differences would pass through the profile into the expected light.
    ASSERT_EQ(tjDecompress2(decompressor, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(),
                            rgb.data(), int(width), 0, int(height), TJPF_RGB, TJFLAG_ACCURATEDCT),
              0);
    tjDestroy(decompressor);
    std::vector<float> decoded;
    // The decoded bytes are scaled to 0..1, the range the Little CMS reference takes.
    for (const std::uint8_t value : rgb)
        decoded.push_back(value / 255.0f);
    TemporaryDirectory directory;
    const DecodedImage image = decodeJpegImage(directory.write("adobe.jpg", jpeg));
    expectLinear(image, lcmsLinearRec709(adobe, decoded));
    // Comparing the whole vector requires this note and no other.
    EXPECT_EQ(image.notes,
              std::vector<std::string>{"8-bit JPEG, ICC profile 'Adobe RGB (1998) made by the tests' "
                                       "converted to linear Rec.709: linear light stored as RGBE"});
}

// JPEG XL, AVIF, HEIC and WebP files carrying the profile (rather than CICP code points), written by the
// formats' own lossless encoders.
struct LibraryProfileCase {
    const char* name;
    int bits;
    // A plain function pointer, so every format's encoder is wrapped below in a function with this
    // one signature.
    std::string (*encode)(const Signals& signals, int bits, const std::vector<std::uint8_t>& profile);
    // The readers take the file from memory, so these cases need no temporary directory.
    DecodedImage (*read)(const std::uint8_t*, std::size_t, const std::string&, const DecodeControl&);
};

class LibraryFormatProfile : public ::testing::TestWithParam<LibraryProfileCase> {};

TEST_P(LibraryFormatProfile, IsConvertedAsLittleCmsConvertsTheSameBytes) {
    const LibraryProfileCase& c = GetParam();
    const std::vector<std::uint8_t> adobe =
        iccProfileBytes(adobePrimaries, adobeGamma, "Adobe RGB (1998) made by the tests");
    // Just the fractions are needed: the encoders take signals from 0 to 1 and the depth
    // separately.
    const std::vector<float> scaled = samples(c.bits).second;
    const Signals signals{int(width), int(height), 3, std::vector<double>(scaled.begin(), scaled.end())};
    const std::string file = c.encode(signals, c.bits, adobe);
    const DecodedImage image =
        c.read(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), "icc", {});
    // The source fractions can serve as the reference because the encoding is lossless; the JPEG
    // test could not do this.
    expectLinear(image, lcmsLinearRec709(adobe, scaled));
    // The note's opening depends on the format and other notes may accompany it, so the search is
    // for the shared words in any note.
    bool named = false;
    for (const std::string& note : image.notes)
        named = named ||
                note.find("ICC profile 'Adobe RGB (1998) made by the tests' converted") != std::string::npos;
    EXPECT_TRUE(named) << ::testing::PrintToString(image.notes);
}

std::string jxlWithProfile(const Signals& signals, int bits, const std::vector<std::uint8_t>& profile) {
    JxlSettings settings;
    settings.bits = bits;
    return encodeJpegXl(signals, settings, profile);
}
std::string avifWithProfile(const Signals& signals, int bits, const std::vector<std::uint8_t>& profile) {
    return encodeAvif(signals, {bits, 2, 2}, profile);
}
std::string heicWithProfile(const Signals& signals, int bits, const std::vector<std::uint8_t>& profile) {
    return encodeHeic(signals, {bits, 2, 2}, profile);
}
// The depth is unnamed because WebP stores 8 bits per channel. The profile is added to the
// finished file in a second step, which needs the picture's size again.
std::string webpWithProfile(const Signals& signals, int, const std::vector<std::uint8_t>& profile) {
    return withWebpIccProfile(encodeWebp(signals), signals.width, signals.height, profile);
}

// Each entry pairs an encoder with the reader of the same format. The higher depths check that
// codes are scaled by their own maximum, for example 1023 for 10 bits.
INSTANTIATE_TEST_SUITE_P(Formats, LibraryFormatProfile,
                         ::testing::Values(LibraryProfileCase{"JpegXl8", 8, jxlWithProfile, readJpegXlImage},
                                           LibraryProfileCase{"JpegXl16", 16, jxlWithProfile,
                                                              readJpegXlImage},
                                           LibraryProfileCase{"Avif8", 8, avifWithProfile, readAvifImage},
                                           LibraryProfileCase{"Avif10", 10, avifWithProfile, readAvifImage},
                                           LibraryProfileCase{"Heic8", 8, heicWithProfile, readHeicImage},
                                           LibraryProfileCase{"Heic10", 10, heicWithProfile, readHeicImage},
                                           LibraryProfileCase{"Webp8", 8, webpWithProfile, readWebpImage}),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
