// The JPEG XL, AVIF, HEIF and WebP readers on files their formats' own encoders wrote, losslessly, from
// known samples: 8-bit sRGB comes back as the very bytes; HDR encodings (PQ, HLG, linear, floats, wide
// primaries) come back as linear Rec.709 light, compared with the light the samples were made from
// through published conversion matrices.
#include "FormatString.h"
#include "ImageLoad.h"

#include "LibraryEncoderFixtures.h"
#include "RgbeReference.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace fixtures;
using Light = std::array<double, 3>;
using Matrix = std::array<double, 9>;

// Rec.709 from BT.2020 (ITU-R BT.2087) and from Display P3 (SMPTE EG 432-1), to four decimals.
constexpr Matrix identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr Matrix fromBt2020 = {1.6605, -0.5876, -0.0728, -0.1246, 1.1329, -0.0083, -0.0182, -0.1006, 1.1187};
constexpr Matrix fromDisplayP3 = {1.2249, -0.2247, 0, -0.0420, 1.0419, 0, -0.0197, -0.0786, 1.0979};
// The luminance of the BT.2020 primaries (BT.2100), for HLG's system gamma.
constexpr Light bt2020Luminance = {0.2627, 0.6780, 0.0593};

enum class Curve { Srgb, Pq, Hlg, Linear };

// Light in the source primaries, relative to reference white: greys, two colours, the pure source red
// (outside Rec.709 when the source is wider).
std::vector<Light> sourceLight(bool extended) {
    const double top = extended ? 4.0 : 1.0;
    return {{0, 0, 0},       {0.05, 0.05, 0.05}, {0.18, 0.18, 0.18}, {top / 2, top / 2, top / 2},
            {top, top, top}, {0.3, 0.5, 0.1},    {0.9, 0.2, 0.05},   {1, 0, 0}};
}

Signals signalsOf(const std::vector<Light>& light, Curve curve, bool withAlpha) {
    Signals signals{4, 2, withAlpha ? 4 : 3, {}};
    for (std::size_t i = 0; i < light.size(); ++i) {
        const Light& d = light[i];
        // HLG: the display light d comes from scene light e through the reference OOTF on a
        // 1000 cd/m² display, d = 1000 / 203 * Ys^0.2 * e.
        const double yd = bt2020Luminance[0] * d[0] + bt2020Luminance[1] * d[1] + bt2020Luminance[2] * d[2];
        const double ys = std::pow(yd * 203 / 1000, 1 / 1.2);
        for (int c = 0; c < 3; ++c) {
            switch (curve) {
            case Curve::Srgb:
                signals.values.push_back(srgbSignal(d[c]));
                break;
            case Curve::Pq:
                signals.values.push_back(pqSignal(d[c]));
                break;
            case Curve::Hlg:
                signals.values.push_back(ys > 0 ? hlgSignal(d[c] * 203 / 1000 / std::pow(ys, 0.2)) : 0.0);
                break;
            case Curve::Linear:
                signals.values.push_back(d[c]);
                break;
            }
        }
        if (withAlpha) signals.values.push_back(double(i % 3) / 2);
    }
    return signals;
}

// One case: a file, and either the RGB bytes it must give or the Rec.709 light.
struct Case {
    std::string what;
    std::function<std::string()> encode;
    bool hdr;
    std::vector<Light> light;       // in the source primaries
    Matrix toRec709 = identity;     // the published matrix for those primaries
    double tolerance = 0;           // relative to the pixel's largest component
    std::vector<std::string> notes; // texts the notes must contain
};

void expectDecoded(const Case& c, const DecodedImage& image, const Signals& signals) {
    ASSERT_EQ(image.width, signals.width);
    ASSERT_EQ(image.height, signals.height);
    std::string notes;
    for (const std::string& note : image.notes)
        notes += note + "\n";
    for (const std::string& expected : c.notes)
        EXPECT_NE(notes.find(expected), std::string::npos) << "'" << expected << "' not in\n" << notes;
    if (!c.hdr) {
        ASSERT_EQ(image.layout, PixelLayout::RGB);
        const std::vector<std::uint16_t> codes = quantised(signals, 8);
        for (int i = 0; i < signals.width * signals.height; ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(image.pixels.data()[3 * i + k], codes[std::size_t(i * signals.channels + k)])
                    << "pixel " << i << " component " << k;
        return;
    }
    ASSERT_EQ(image.layout, PixelLayout::RGBE);
    for (std::size_t i = 0; i < c.light.size(); ++i) {
        const Light& s = c.light[i];
        const Matrix& m = c.toRec709;
        Light expected{};
        for (int row = 0; row < 3; ++row)
            expected[std::size_t(row)] =
                std::max(0.0, m[3 * row] * s[0] + m[3 * row + 1] * s[1] + m[3 * row + 2] * s[2]);
        const auto decoded = reference::decoded(image.pixels.data() + 4 * i);
        const double largest = std::max({expected[0], expected[1], expected[2]});
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(decoded[std::size_t(k)], expected[std::size_t(k)], c.tolerance * largest + 1e-4)
                << "pixel " << i << " component " << k;
    }
}

void runCases(const std::vector<Case>& cases, const char* ending) {
    TemporaryDirectory directory;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = directory.write(std::string("image.") + ending, c.encode());
        const LoadedImage loaded = loadImageFile(path);
        EXPECT_EQ(loaded.isHDR, c.hdr);
        // The signals again, for the sizes and the 8-bit bytes.
        expectDecoded(c, loaded.image, signalsOf(c.light, Curve::Srgb, false));
    }
}

// The 8-bit cases read the bytes of these signals back.
std::vector<Light> standardLight() {
    return sourceLight(false);
}

TEST(JpegXlReader, LosslessFilesReadBackAsEncoded) {
    const auto jxl = [](const std::vector<Light>& light, Curve curve, bool alpha, JxlSettings settings) {
        return [=] { return encodeJpegXl(signalsOf(light, curve, alpha), settings); };
    };
    const std::vector<Light> sdr = standardLight(), hdr = sourceLight(true);
    const std::vector<Case> cases = {
        {"8-bit sRGB",
         jxl(sdr, Curve::Srgb, false, {}),
         false,
         sdr,
         identity,
         0,
         {"8-bit JPEG XL, BT.709 primaries, sRGB transfer"}},
        {"8-bit sRGB with alpha",
         jxl(sdr, Curve::Srgb, true, {}),
         false,
         sdr,
         identity,
         0,
         {"Alpha channel not shown"}},
        {"16-bit PQ, BT.2020",
         jxl(hdr, Curve::Pq, false, {16, JXL_PRIMARIES_2100, JXL_TRANSFER_FUNCTION_PQ}),
         true,
         hdr,
         fromBt2020,
         0.01,
         {"16-bit JPEG XL, BT.2020 primaries, PQ transfer: converted to linear Rec.709",
          "negative components"}},
        {"16-bit HLG, BT.2020",
         jxl(hdr, Curve::Hlg, false, {16, JXL_PRIMARIES_2100, JXL_TRANSFER_FUNCTION_HLG}),
         true,
         hdr,
         fromBt2020,
         0.01,
         {"BT.2020 primaries, HLG transfer"}},
        {"32-bit float linear",
         jxl(hdr, Curve::Linear, false, {32, JXL_PRIMARIES_SRGB, JXL_TRANSFER_FUNCTION_LINEAR}),
         true,
         hdr,
         identity,
         0.008,
         {"32-bit float JPEG XL, BT.709 primaries, linear transfer"}},
        {"32-bit float sRGB, Display P3 with alpha",
         jxl(sdr, Curve::Srgb, true, {32, JXL_PRIMARIES_P3, JXL_TRANSFER_FUNCTION_SRGB}),
         true,
         sdr,
         fromDisplayP3,
         0.01,
         {"Display P3 primaries, sRGB transfer", "Alpha channel not shown"}},
    };
    runCases(cases, "jxl");
}

// The file's orientation turns the picture a quarter clockwise (orientation 6): 4 x 2 stored, 2 x 4
// shown, on the route of RGB bytes and on the route of floats.
TEST(JpegXlReader, OrientationTurnsThePicture) {
    const std::vector<Light> light = standardLight();
    const Signals stored = signalsOf(light, Curve::Srgb, false);
    TemporaryDirectory directory;
    for (const int bits : {8, 32}) {
        SCOPED_TRACE(bits);
        JxlSettings settings{bits, JXL_PRIMARIES_SRGB, JXL_TRANSFER_FUNCTION_SRGB, JXL_ORIENT_ROTATE_90_CW};
        const LoadedImage loaded =
            loadImageFile(directory.write("turned.jxl", encodeJpegXl(stored, settings)));
        ASSERT_EQ(loaded.image.width, 2);
        ASSERT_EQ(loaded.image.height, 4);
        const int components = bytesPerPixel(loaded.image.layout);
        // Shown pixel (x, y) is stored pixel (y, 1 - x).
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 2; ++x) {
                const std::uint8_t* shown = loaded.image.pixels.data() + components * (2 * y + x);
                const std::size_t index = std::size_t(4 * (1 - x) + y);
                if (bits == 8) {
                    EXPECT_EQ(shown[0], quantised(stored, 8)[3 * index]) << x << ", " << y;
                } else {
                    EXPECT_NEAR(reference::decoded(shown)[0], light[index][0], 0.01 * light[index][0] + 1e-4)
                        << x << ", " << y;
                }
            }
    }
}

// The cases of the formats that carry CICP code points (AVIF, HEIF), named as the notes name them.
std::vector<Case> cicpCases(const std::string& format,
                            std::string (*encode)(const Signals&, const CicpSettings&)) {
    const auto file = [encode](const std::vector<Light>& light, Curve curve, bool alpha,
                               CicpSettings settings) {
        return [=] { return encode(signalsOf(light, curve, alpha), settings); };
    };
    const std::vector<Light> sdr = standardLight(), hdr = sourceLight(true);
    return {
        {"8-bit sRGB",
         file(sdr, Curve::Srgb, false, {}),
         false,
         sdr,
         identity,
         0,
         {"8-bit " + format + ", BT.709 primaries, sRGB transfer"}},
        {"8-bit sRGB with alpha",
         file(sdr, Curve::Srgb, true, {}),
         false,
         sdr,
         identity,
         0,
         {"Alpha channel not shown"}},
        {"10-bit PQ, BT.2020",
         file(hdr, Curve::Pq, false, {10, 9, 16}),
         true,
         hdr,
         fromBt2020,
         0.025,
         {"10-bit " + format + ", BT.2020 primaries, PQ transfer: converted to linear Rec.709",
          "negative components"}},
        {"12-bit HLG, BT.2020",
         file(hdr, Curve::Hlg, false, {12, 9, 18}),
         true,
         hdr,
         fromBt2020,
         0.012,
         {"12-bit " + format + ", BT.2020 primaries, HLG transfer"}},
        {"12-bit linear",
         file(sdr, Curve::Linear, false, {12, 1, 8}),
         true,
         sdr,
         identity,
         0.012,
         {"12-bit " + format + ", BT.709 primaries, linear transfer"}},
        {"8-bit sRGB, Display P3",
         file(sdr, Curve::Srgb, false, {8, 12, 13}),
         true,
         sdr,
         fromDisplayP3,
         0.035,
         {"8-bit " + format + ", Display P3 primaries, sRGB transfer"}},
    };
}

TEST(AvifReader, LosslessFilesReadBackAsEncoded) {
    runCases(cicpCases("AVIF", encodeAvif), "avif");
}

TEST(HeicReader, LosslessFilesReadBackAsEncoded) {
    runCases(cicpCases("HEIC", encodeHeic), "heic");
}

TEST(WebpReader, LosslessFilesReadBackAsEncoded) {
    const std::vector<Light> sdr = standardLight();
    const std::vector<Case> cases = {
        {"8-bit",
         [=] { return encodeWebp(signalsOf(sdr, Curve::Srgb, false)); },
         false,
         sdr,
         identity,
         0,
         {"8-bit lossless WebP, BT.709 primaries, sRGB transfer"}},
        {"8-bit with alpha",
         [=] { return encodeWebp(signalsOf(sdr, Curve::Srgb, true)); },
         false,
         sdr,
         identity,
         0,
         {"Alpha channel not shown"}},
    };
    runCases(cases, "webp");
}

// A file cut short, or with its image data damaged, is the file's fault, said in the reader's words
// (naming the format and the file), never a crash or a library's bare code.
TEST(LibraryReaders, TruncatedAndDamagedFilesAreRefusedWithTheFormatsName) {
    const Signals signals = signalsOf(standardLight(), Curve::Srgb, false);
    const std::pair<const char*, std::string> files[] = {
        {"JPEG XL", encodeJpegXl(signals, {})},
        {"AVIF", encodeAvif(signals, {})},
        {"HEIF", encodeHeic(signals, {})},
        {"WebP", encodeWebp(signals)},
    };
    TemporaryDirectory directory;
    for (const auto& [format, bytes] : files) {
        for (const std::size_t kept : {bytes.size() / 2, bytes.size() - 3}) {
            SCOPED_TRACE(std::string(format) + formatString(", %d of %d bytes", kept, bytes.size()));
            const std::string path = directory.write("cut", bytes.substr(0, kept));
            try {
                loadImageFile(path);
                ADD_FAILURE() << "read";
            } catch (const ImageFileError& error) {
                EXPECT_NE(error.reason().find(std::string(format) + " file '" + path + "'"),
                          std::string::npos)
                    << error.reason();
                EXPECT_TRUE(error.reason().rfind("Truncated", 0) == 0 ||
                            error.reason().rfind("Damaged", 0) == 0)
                    << error.reason();
            }
        }
    }
}

// A cancellation asked for before the decoding starts stops every reader.
TEST(LibraryReaders, CancelledLoadsStop) {
    const Signals signals = signalsOf(standardLight(), Curve::Srgb, false);
    const std::pair<const char*, std::string> files[] = {
        {"a.jxl", encodeJpegXl(signals, {})},
        {"a.avif", encodeAvif(signals, {})},
        {"a.heic", encodeHeic(signals, {})},
        {"a.webp", encodeWebp(signals)},
    };
    TemporaryDirectory directory;
    const std::atomic<bool> cancelled{true};
    DecodeControl control;
    control.cancel = &cancelled;
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        EXPECT_THROW(loadImageFile(directory.write(name, bytes), control), DecodeCancelled);
    }
}

} // namespace
