/*
 * Checks decodeJpegImage by encoding small pictures in memory, decoding them from a file or from a
 * buffer, and comparing size, pixels and messages with known values. Pictures are made of flat
 * quadrants where colours matter, so that lossy coding hardly changes the points that are sampled.
 * The JpegDecoder fixture writes its cases under a single file name, which lets expected messages
 * be built from one path. The JpegOrientation tests decode from memory and put Exif and XMP
 * segments into the JPEG, to check that size, pixels and panorama placement refer to the picture
 * as shown.
 */
#include "JpegDecoder.h"

#include "JpegFixtures.h"
#include "XmpFixtures.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

using namespace fixtures;
using Rgb = std::array<int, 3>;

// Decodes with TurboJPEG, an independent route through libjpeg-turbo, into RGB bytes.
std::vector<std::uint8_t> decodeWithTurboJpeg(const std::string& jpeg, int width, int height) {
    tjhandle handle = tjInitDecompress();
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    // The 0 between width and height is the pitch and tells TurboJPEG that rows follow each other
    // without padding, which matches the size of the vector.
    const int result =
        tjDecompress2(handle, reinterpret_cast<const unsigned char*>(jpeg.data()),
                      static_cast<unsigned long>(jpeg.size()), rgb.data(), width, 0, height, TJPF_RGB, 0);
    tjDestroy(handle);
    if (result != 0) rgb.clear();
    return rgb;
}

// Neither side is a multiple of 16: 70 = 4 x 16 + 6 and 50 = 3 x 16 + 2. The right and bottom
// blocks are therefore only partly visible, and the decoder has to crop them.
constexpr int width = 70, height = 50;

// Four flat quadrants split at x = 32 and y = 32, so that every 16 x 16 block is one colour.
template <std::size_t components>
std::vector<std::uint8_t> quadrants(const std::array<std::array<std::uint8_t, components>, 4>& colours) {
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The index counts quadrants row by row. For example, x = 40 and y = 10 give 0 + 1 =
            // 1, the top right one.
            const auto& colour = colours[(y >= 32 ? 2 : 0) + (x >= 32 ? 1 : 0)];
            samples.insert(samples.end(), colour.begin(), colour.end());
        }
    return samples;
}

struct ColourCase {
    const char* name;
    std::string jpeg;
    std::array<Rgb, 4> expected; // at the centres of the quadrants
    // TurboJPEG does not convert CMYK or YCCK to RGB, so those cases are checked against the
    // expected colours only.
    bool turboJpegCanDecode;
};

// Members are initialised in the order they are declared, so the directory has to stay in front of
// the path that is built from it. The path repeats the file name used in write(), and the two have
// to change together.
class JpegDecoder : public ::testing::Test {
protected:
    std::string write(const std::string& bytes) { return directory.write("picture.jpg", bytes); }

    // Returns the runtime error's message for the file, or "decoded".
    std::string messageFor(const std::string& bytes) {
        // Only std::runtime_error is turned into text. An exception of another type leaves this
        // function and fails the test by itself.
        try {
            decodeJpegImage(write(bytes));
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "decoded";
    }

    TemporaryDirectory directory;
    const std::string path = (directory.path / "picture.jpg").string();
};

TEST_F(JpegDecoder, ColourSpacesBecomeRgb) {
    const auto rgb = quadrants<3>({{{220, 30, 30}, {30, 200, 40}, {20, 40, 210}, {128, 128, 128}}});
    const auto grey = quadrants<1>({{{30}, {100}, {170}, {240}}});
    const std::array<Rgb, 4> rgbExpected = {{{220, 30, 30}, {30, 200, 40}, {20, 40, 210}, {128, 128, 128}}};
    const std::array<Rgb, 4> greyExpected = {
        {{30, 30, 30}, {100, 100, 100}, {170, 170, 170}, {240, 240, 240}}};
    // Inks: red = magenta + yellow, green = cyan + yellow, blue = cyan + magenta, grey = half black.
    const std::array<std::array<std::uint8_t, 4>, 4> inks = {
        {{0, 255, 255, 0}, {255, 0, 255, 0}, {255, 255, 0, 0}, {0, 0, 0, 128}}};
    // Files with the Adobe marker store inks inverted, with 255 for no ink. The half black 128 is
    // stored as 127, while the plain CMYK case stores 128 directly, and both have to decode to the
    // same colours.
    auto invertedInks = inks;
    for (auto& colour : invertedInks)
        for (auto& value : colour)
            value = std::uint8_t(255 - value);
    // With no coloured ink, a black of 128 leaves 255 - 128 = 127 in each channel.
    const std::array<Rgb, 4> inkExpected = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {127, 127, 127}}};

    JpegEncoding progressive;
    progressive.progressive = true;
    JpegEncoding rgbStored;
    rgbStored.stored = JCS_RGB;
    JpegEncoding greyscale;
    greyscale.input = greyscale.stored = JCS_GRAYSCALE;
    // Each variant is copied from an encoding that is already set up, so the order counts: the
    // copy has to come after the colour spaces are assigned, or it would keep the defaults.
    JpegEncoding progressiveGreyscale = greyscale;
    progressiveGreyscale.progressive = true;
    JpegEncoding adobeCmyk; // libjpeg marks CMYK files with the Adobe marker, as Photoshop does
    adobeCmyk.input = adobeCmyk.stored = JCS_CMYK;
    JpegEncoding adobeYcck = adobeCmyk;
    adobeYcck.stored = JCS_YCCK;
    JpegEncoding plainCmyk = adobeCmyk;
    plainCmyk.adobeMarker = false;

    const ColourCase cases[] = {
        {"baseline colour", encodeJpeg(rgb, width, height, {}), rgbExpected, true},
        {"progressive colour", encodeJpeg(rgb, width, height, progressive), rgbExpected, true},
        {"RGB stored without colour transform", encodeJpeg(rgb, width, height, rgbStored), rgbExpected, true},
        {"grayscale", encodeJpeg(grey, width, height, greyscale), greyExpected, true},
        {"progressive grayscale", encodeJpeg(grey, width, height, progressiveGreyscale), greyExpected, true},
        {"Adobe CMYK, inverted", encodeJpeg(quadrants<4>(invertedInks), width, height, adobeCmyk),
         inkExpected, false},
        {"Adobe YCCK, inverted", encodeJpeg(quadrants<4>(invertedInks), width, height, adobeYcck),
         inkExpected, false},
        {"CMYK without Adobe marker", encodeJpeg(quadrants<4>(inks), width, height, plainCmyk), inkExpected,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = decodeJpegImage(write(c.jpeg));
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.height, height);
        // This holds for the greyscale and CMYK cases as well: each source is expanded or
        // converted to three bytes a pixel, which the size check and the indexing below depend on.
        EXPECT_EQ(image.layout, PixelLayout::RGB);
        ASSERT_EQ(image.pixels.size(), std::size_t(width * height * 3));
        const std::uint8_t* pixels = image.pixels.data();
        // Each point lies in the block columns 0 to 15 or 48 to 63 and the rows 0 to 15 or 32 to
        // 47, several pixels away from the splits at 32, where upsampled colour could blend two
        // quadrants.
        const int centres[4][2] = {{12, 12}, {50, 12}, {12, 42}, {50, 42}};
        // For quadrant 1 the first channel is at (12 x 70 + 50) x 3 = 2670. The tolerance of 4
        // allows for the rounding of lossy coding and of the colour conversion.
        for (int q = 0; q < 4; ++q)
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(pixels[(centres[q][1] * width + centres[q][0]) * 3 + channel],
                            c.expected[q][channel], 4)
                    << "quadrant " << q << " channel " << channel;
        if (c.turboJpegCanDecode) {
            // Both routes go through libjpeg-turbo, so this comparison is byte for byte and has no
            // tolerance. It covers the whole picture, including quadrant edges that the four
            // sample points leave out.
            const auto reference = decodeWithTurboJpeg(c.jpeg, width, height);
            EXPECT_TRUE(std::equal(reference.begin(), reference.end(), pixels)) << "differs from TurboJPEG";
        }
    }
}

// A truncated file shows what it holds, the rest grey, and says that it is cut short; a whole file says
// nothing.
TEST_F(JpegDecoder, TruncatedFileDecodesWithLibjpegsWarningAndSaysItIsCutShort) {
    // Noise compresses badly, so nearly all of the file is picture data and a cut at 60 per cent
    // falls well inside it. A flat picture would be mostly headers.
    std::vector<std::uint8_t> noise(256 * 256 * 3);
    // The fixed start value gives the same noise on each run. The unsigned arithmetic wraps at 32
    // bits by definition, and the top byte is taken because the low bits of such a generator
    // repeat quickly.
    std::uint32_t state = 12345;
    for (auto& value : noise)
        value = std::uint8_t((state = state * 1664525 + 1013904223) >> 24);
    const std::string jpeg = encodeJpeg(noise, 256, 256, {});
    EXPECT_EQ(decodeJpegImage(write(jpeg)).damage, "");
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive);
        JpegEncoding encoding;
        encoding.progressive = progressive;
        // The length comes from the baseline file for both encodings, so the progressive one is
        // cut at the same byte count and not at 60 per cent of its own size.
        const std::string cut = encodeJpeg(noise, 256, 256, encoding).substr(0, jpeg.size() * 6 / 10);
        // libjpeg prints its warnings to stderr. The capture has to begin before decoding and be
        // ended by GetCapturedStderr before the next round starts another.
        testing::internal::CaptureStderr();
        const auto image = decodeJpegImage(write(cut));
        const std::string warnings = testing::internal::GetCapturedStderr();
        EXPECT_EQ(image.width, 256);
        EXPECT_EQ(image.height, 256);
        EXPECT_NE(warnings.find("Premature end of JPEG file"), std::string::npos) << warnings;
        EXPECT_EQ(image.damage, "the file is cut short: the part of the picture it lacks is grey.");
    }
}

TEST_F(JpegDecoder, FatalErrorsBecomeExceptions) {
    std::vector<std::uint8_t> grey(16 * 16, 77);
    JpegEncoding greyscale;
    greyscale.input = greyscale.stored = JCS_GRAYSCALE;
    const std::string jpeg = encodeJpeg(grey, 16, 16, greyscale);
    std::string huge = jpeg;
    // FF C0 marks a baseline frame header. After the marker come two bytes of length and one of
    // precision, so the height is at offsets 5 and 6 and the width at 7 and 8.
    const auto frame = huge.find("\xff\xc0");
    ASSERT_NE(frame, std::string::npos);
    // 0xFFDC is 65500, the largest side libjpeg accepts by default. The claim therefore passes
    // libjpeg's own limit, and the refusal has to come from the decoder's size check.
    huge[frame + 5] = huge[frame + 7] = '\xff'; // height and width 65500
    huge[frame + 6] = huge[frame + 8] = '\xdc';
    // Two samples a pixel match none of the grey, RGB or CMYK layouts. JCS_UNKNOWN lets libjpeg
    // store them without a conversion, so the file is well formed and only its colour space is
    // refused.
    JpegEncoding twoComponents;
    twoComponents.input = JCS_UNKNOWN;

    // The first text starts with "He", which is 0x48 0x65 in the message. Thirty bytes end before
    // the frame header, so libjpeg finds a start marker but no image.
    const std::pair<std::string, const char*> cases[] = {
        {"Hello, this is not a JPEG file.",
         "Failed to decode JPEG file 'PATH': Not a JPEG file: starts with 0x48 0x65"},
        {"", "Failed to decode JPEG file 'PATH': Empty input file"},
        {jpeg.substr(0, 30), "Failed to decode JPEG file 'PATH': JPEG datastream contains no image"},
        {huge, "Invalid size of JPEG file 'PATH': 65500 x 65500"},
        {encodeJpeg(std::vector<std::uint8_t>(16 * 16 * 2, 9), 16, 16, twoComponents, 2),
         "Unsupported colour space of JPEG file 'PATH': 2 components"},
    };
    for (const auto& [bytes, message] : cases) {
        SCOPED_TRACE(message);
        // Keeps libjpeg's warnings about the damaged files out of the test output. The captured
        // text is dropped because the exception's message is what counts here.
        testing::internal::CaptureStderr();
        const std::string actual = messageFor(bytes);
        testing::internal::GetCapturedStderr();
        std::string expected = message;
        // Each expected message holds PATH exactly once. A new case without it would make
        // replace() throw std::out_of_range.
        expected.replace(expected.find("PATH"), 4, path);
        EXPECT_EQ(actual, expected);
    }
}

// The memory entry decodes the same image as the file entry and names the data as told in messages.
TEST_F(JpegDecoder, DecodesFromMemory) {
    const std::string jpeg = encodeJpeg(
        quadrants<3>({{{220, 30, 30}, {30, 200, 40}, {20, 40, 210}, {128, 128, 128}}}), width, height, {});
    // This points into the jpeg string and owns nothing, so the string has to stay alive and
    // unchanged for as long as bytes is used.
    const auto bytes = reinterpret_cast<const std::uint8_t*>(jpeg.data());
    const auto fromMemory = decodeJpegImage(bytes, jpeg.size(), "memory");
    const auto fromFile = decodeJpegImage(write(jpeg));
    EXPECT_EQ(fromMemory.width, width);
    EXPECT_EQ(fromMemory.height, height);
    // A difference in size ends the test here, because the comparison below reads as many bytes
    // from one picture as the other one holds.
    ASSERT_EQ(fromMemory.pixels.size(), fromFile.pixels.size());
    EXPECT_TRUE(std::equal(fromFile.pixels.data(), fromFile.pixels.data() + fromFile.pixels.size(),
                           fromMemory.pixels.data()));

    // Skipping two bytes leaves out the start marker FF D8, so the data begins with FF E0, the
    // next marker, as the second message shows. With size 0 the pointer is still valid, which
    // separates empty data from a null pointer.
    for (const std::size_t size : {std::size_t(0), std::size_t(2)}) {
        try {
            decodeJpegImage(bytes + 2, size, "memory");
            FAIL() << "decoded " << size << " bytes without a start marker";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      size == 0
                          ? "Failed to decode JPEG file 'memory': Empty input file"
                          : "Failed to decode JPEG file 'memory': Not a JPEG file: starts with 0xff 0xe0");
        }
    }
}

TEST_F(JpegDecoder, MissingFile) {
    const std::string missing = (directory.path / "missing.jpg").string();
    try {
        decodeJpegImage(missing);
        FAIL() << "decoded a missing file";
    } catch (const std::runtime_error& e) {
        // Called directly, the decoder reports the system's text for the failed open.
        // loadImageFile words the same situation differently, as "The file does not exist."
        EXPECT_EQ(std::string(e.what()), "Failed to open file '" + missing + "': No such file or directory");
    }
}

} // namespace

namespace {

// Stored 64 x 32: red, green over blue, white (quadrants of 32 x 16, whole blocks of one colour).
std::vector<std::uint8_t> orientationQuadrants() {
    // Four clearly different colours make the eight orientations distinguishable: each turn or
    // mirror image puts them in another order.
    const Rgb colours[4] = {{{255, 0, 0}}, {{0, 255, 0}}, {{0, 0, 255}}, {{255, 255, 255}}};
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            for (const int c : colours[(y >= 16 ? 2 : 0) + (x >= 32 ? 1 : 0)])
                samples.push_back(static_cast<std::uint8_t>(c));
    return samples;
}

Rgb pixelAt(const DecodedImage& image, int x, int y) {
    // Valid only for three bytes a pixel, rows without padding and a point inside the picture. The
    // callers check the size before they use it.
    const std::uint8_t* p = image.pixels.data() + (std::size_t(y) * image.width + x) * 3;
    return {p[0], p[1], p[2]};
}

bool near(const Rgb& a, const Rgb& b) {
    // Two different colours of these tests are 255 apart in at least one channel, so a tolerance
    // of 12 absorbs the coding loss and can never confuse them.
    for (int c = 0; c < 3; ++c)
        if (std::abs(a[c] - b[c]) > 12) return false;
    return true;
}

// Each EXIF orientation shows the stored picture as the camera was held: the colours at the centres
// of the displayed quadrants (top left, top right, bottom left, bottom right) and the displayed size.
TEST(JpegOrientation, EachOfTheEightOrientationsInBothByteOrders) {
    const Rgb R{{255, 0, 0}}, G{{0, 255, 0}}, B{{0, 0, 255}}, W{{255, 255, 255}};
    struct Case {
        int orientation;
        int width, height;
        std::array<Rgb, 4> corners;
    };
    // Corners are listed in reading order. Orientation 6 turns the stored R G over B W clockwise:
    // the left column, read from bottom to top, becomes the top row B R, and the right column
    // becomes W G. Orientations 5 to 8 swap the sides, so 64 x 32 is shown as 32 x 64.
    const Case cases[] = {
        {1, 64, 32, {R, G, B, W}}, // as stored
        {2, 64, 32, {G, R, W, B}}, // mirrored left to right
        {3, 64, 32, {W, B, G, R}}, // turned half round
        {4, 64, 32, {B, W, R, G}}, // mirrored top to bottom
        {5, 32, 64, {R, B, G, W}}, // transposed
        {6, 32, 64, {B, R, W, G}}, // turned a quarter clockwise
        {7, 32, 64, {W, G, B, R}}, // transversed
        {8, 32, 64, {G, W, R, B}}, // turned a quarter anticlockwise
    };
    const std::vector<std::uint8_t> samples = orientationQuadrants();
    // Exif data may be written in either byte order, marked II or MM, and the tag has to be read
    // correctly in both.
    for (const bool littleEndian : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(littleEndian ? "II " : "MM ") + std::to_string(c.orientation));
            JpegEncoding encoding;
            encoding.app1 = exifOrientationSegment(c.orientation, littleEndian);
            const std::string jpeg = encodeJpeg(samples, 64, 32, encoding);
            const DecodedImage image = decodeJpegImage(reinterpret_cast<const std::uint8_t*>(jpeg.data()),
                                                       jpeg.size(), "oriented.jpg");
            // The size checks have to stop the test, since the points below are worked out from
            // the expected size and could lie outside a picture of another shape.
            ASSERT_EQ(image.width, c.width);
            ASSERT_EQ(image.height, c.height);
            // The centres follow the displayed size: a width of 64 gives x = 16 and 48, a width of
            // 32 gives 8 and 24.
            const int qx[4] = {c.width / 4, 3 * c.width / 4, c.width / 4, 3 * c.width / 4};
            const int qy[4] = {c.height / 4, c.height / 4, 3 * c.height / 4, 3 * c.height / 4};
            for (int q = 0; q < 4; ++q) {
                const Rgb seen = pixelAt(image, qx[q], qy[q]);
                EXPECT_TRUE(near(seen, c.corners[std::size_t(q)]))
                    << "quadrant " << q << ": " << seen[0] << " " << seen[1] << " " << seen[2];
            }
        }
}

// A GPano area describes the picture as shown: stored 32 x 64 and turned a quarter by its EXIF
// orientation, a 2:1 area fits the 64 x 32 picture shown, and a 1:2 area does not.
TEST(JpegOrientation, GPanoAreaIsCheckedAgainstThePictureAsShown) {
    const std::vector<std::uint8_t> samples(std::size_t(32) * 64 * 3, 128);
    // The second area, 500 x 1000, has the shape of the stored 32 x 64 picture. It would be
    // accepted if the check were made before the picture is turned.
    const struct {
        int areaWidth, areaHeight;
        bool placed;
    } cases[] = {{1000, 500, true}, {500, 1000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.areaWidth) + " x " + std::to_string(c.areaHeight));
        const std::string jpeg = fixtures::withApp1Segments(
            encodeJpeg(samples, 32, 64, {}),
            {exifOrientationSegment(6, true),
             fixtures::standardXmpSegment(
                 fixtures::xmpPacket(fixtures::gpanoArea(4000, 2000, c.areaWidth, c.areaHeight, 0, 0)))});
        const DecodedImage image =
            decodeJpegImage(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size(), "turned.jpg");
        ASSERT_EQ(image.width, 64);
        ASSERT_EQ(image.height, 32);
        EXPECT_EQ(image.placement.has_value(), c.placed);
        if (c.placed) {
            // The area is given as a share of the full 4000 x 2000 panorama: 1000 / 4000 and 500 /
            // 2000 are both 0.25.
            EXPECT_DOUBLE_EQ(image.placement->area.width, 0.25);
            EXPECT_DOUBLE_EQ(image.placement->area.height, 0.25);
        }
    }
}

// Without the tag, with a value outside 1 to 8 or with damaged Exif data, the picture is as stored.
TEST(JpegOrientation, NoTagOrDamagedExifLeavesThePictureAsStored) {
    const std::vector<std::uint8_t> samples = orientationQuadrants();
    // The damaged variants are cut from this intact segment. Its first six bytes are the Exif
    // identifier, bytes 6 and 7 the byte order and bytes 10 to 13 the offset of the directory,
    // counted from byte 6. An offset of 0xF0 = 240 therefore points far behind the data.
    const std::string six = exifOrientationSegment(6, true);
    const std::vector<std::pair<const char*, std::string>> segments = {
        {"no Exif", ""},
        {"orientation 9", exifOrientationSegment(9, true)},
        {"orientation 0", exifOrientationSegment(0, false)},
        {"cut inside the directory", six.substr(0, 20)},
        {"directory offset past the end", six.substr(0, 10) + std::string("\xF0\0\0\0", 4) + six.substr(14)},
        {"not Exif", "Exix" + six.substr(4)},
        {"byte order unknown", six.substr(0, 6) + "XX" + six.substr(8)},
    };
    for (const auto& [name, segment] : segments) {
        SCOPED_TRACE(name);
        JpegEncoding encoding;
        encoding.app1 = segment;
        const std::string jpeg = encodeJpeg(samples, 64, 32, encoding);
        const DecodedImage image =
            decodeJpegImage(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size(), "plain.jpg");
        ASSERT_EQ(image.width, 64);
        ASSERT_EQ(image.height, 32);
        // Among the orientations that keep 64 x 32, only the stored one has red at the top left: 2
        // shows green there, 3 white and 4 blue. The white point at the bottom right confirms it.
        EXPECT_TRUE(near(pixelAt(image, 16, 8), Rgb{{255, 0, 0}}));
        EXPECT_TRUE(near(pixelAt(image, 48, 24), Rgb{{255, 255, 255}}));
    }
}

} // namespace
