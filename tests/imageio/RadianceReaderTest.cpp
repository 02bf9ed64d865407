/*
 * Builds RADIANCE pictures in memory with the fixtures, writes them to a temporary directory, and
 * checks what readRadianceImage makes of them: the exact pixels, or the exact text of the error.
 * Most tests go through the RadianceReader fixture, whose read and messageFor overwrite one and
 * the same picture.hdr, so the path quoted in an error is known beforehand. Valid pictures pin
 * when data is taken as flat and when as run-length; damaged ones pin which scanline is blamed.
 * The later tests use pictures large or uneven enough to bring in a second decoding thread, and
 * the last one checks the row hook, which both threads may call.
 */
#include "RadianceReader.h"

#include "RadianceFixtures.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

namespace {

using namespace fixtures;

std::string bytesOf(const std::vector<std::uint8_t>& pixels) { return std::string(pixels.begin(), pixels.end()); }

// Copies the pixels into a vector, so that a whole image can be compared with the fixtures' RGBE
// bytes by value and size.
std::vector<std::uint8_t> pixelsOf(const DecodedImage& image) {
    return std::vector<std::uint8_t>(image.pixels.data(), image.pixels.data() + image.pixels.size());
}

// Replaces every "PATH" in `text` by `path`.
std::string withPath(std::string text, const std::string& path) {
    // The search goes on behind the inserted path, so a directory name that itself contains "PATH"
    // is not replaced again and the loop ends.
    for (auto at = text.find("PATH"); at != std::string::npos; at = text.find("PATH", at + path.size()))
        text.replace(at, 4, path);
    return text;
}

// A scanline of width 8 in which every channel is one run: the smallest a scanline of that width can be.
std::string smallestScanline(std::uint8_t value) {
    // Four header bytes and four packets of two bytes make 12 bytes, against 32 for the same eight
    // pixels stored flat. Red, green and blue hold `value`, the exponent 129.
    return scanlineHeader(8) + runPacket(8, value) + runPacket(8, value) + runPacket(8, value) + runPacket(8, 129);
}

// Takes 4 + 4 * 9 = 40 bytes, more than the 32 of flat pixels, so pictures made of whole scanlines
// of this kind never have the exact size that would get them read flat. All four channels of pixel
// x hold x + 1.
std::string literalScanline8() {
    const std::vector<std::uint8_t> values = {1, 2, 3, 4, 5, 6, 7, 8};
    return scanlineHeader(8) + literalPacket(values) + literalPacket(values) + literalPacket(values) +
           literalPacket(values);
}

// Gives each test its own directory and the path its picture will have there. GoogleTest makes a
// new object for each test, so no file is carried over from one test to the next.
class RadianceReader : public ::testing::Test {
protected:
    // Writes `bytes` as a file and returns the runtime error's message, or "read" when the file is read.
    std::string messageFor(const std::string& bytes) {
        directory.write("picture.hdr", bytes);
        try {
            // Reads by `path`, which names the file just written, since both use the name
            // picture.hdr. A change of one name must be made in the other and in `read` too.
            readRadianceImage(path);
        } catch (const std::ios_base::failure& e) {
            // std::ios_base::failure is itself a std::runtime_error, so it has to be caught first;
            // otherwise a stream failure would pass for one of the reader's own messages. The
            // prefix keeps the two apart in a failed comparison.
            return std::string("stream failure: ") + e.what();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "read";
    }

    DecodedImage read(const std::string& bytes) { return readRadianceImage(directory.write("picture.hdr", bytes)); }

    TemporaryDirectory directory;
    // Initialised from `directory`, so it must stay declared after it: members are initialised in
    // the order of their declaration.
    const std::string path = (directory.path / "picture.hdr").string();
};

// One damaged file and the message expected for it. The path is filled in only when the case is
// checked, because the directory is known only then.
struct MessageCase {
    const char* name;
    std::string file;
    const char* message; // PATH stands for the file's path
};

TEST_F(RadianceReader, EveryMessageWithItsExactText) {
    // 80 bytes, while 8 x 2 flat pixels take 64, so the cases that reach the pixel data are
    // decoded as run-length.
    const std::string twoLines = literalScanline8() + literalScanline8();
    // Height decides between the two messages for data that ends early. At 8 x 1000 the smallest
    // encoding takes 1000 * 12 = 12000 bytes; the cases here hold far less, so running out of data
    // is "Truncated", though a bad header or packet met before the end is named instead. At 8 x 2
    // only 24 bytes are needed, so a file of 45 bytes that ends inside a run packet gives "Bad
    // scanline data". String literals with a zero byte inside need their explicit length 4, or
    // they would stop at the zero.
    const MessageCase cases[] = {
        {"magic in lower case", "#?radiance\n\n-Y 2 +X 8\n" + twoLines, "Not a RADIANCE file: 'PATH' (#?radiance)"},
        {"magic followed by more", "#?RADIANCE!\n\n-Y 2 +X 8\n" + twoLines, "Not a RADIANCE file: 'PATH' (#?RADIANCE!)"},
        {"magic line given untrimmed", " #?RGBE x\t\n\n-Y 2 +X 8\n" + twoLines, "Not a RADIANCE file: 'PATH' ( #?RGBE x\t)"},
        {"no magic line", "FORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 8\n" + twoLines,
         "Not a RADIANCE file: 'PATH' (FORMAT=32-bit_rle_rgbe)"},
        {"another FORMAT", "#?RADIANCE\nFORMAT=32-bit_rle_cieluv\n\n-Y 2 +X 8\n" + twoLines,
         "Invalid format of RADIANCE file 'PATH': 'FORMAT=32-bit_rle_cieluv'"},
        {"FORMAT in mixed case", "#?RADIANCE\nFormat=32-bit_rle_rgbe\n\n-Y 2 +X 8\n" + twoLines,
         "Invalid format of RADIANCE file 'PATH': 'Format=32-bit_rle_rgbe'"},
        {"variable beginning with FORMAT", "#?RADIANCE\nformation=1\n\n-Y 2 +X 8\n" + twoLines,
         "Invalid format of RADIANCE file 'PATH': 'formation=1'"},
        {"carriage-return header", "#?RADIANCE\r\nFORMAT=32-bit_rle_rgbe\r\n\r\n-Y 2 +X 8\r\n" + twoLines,
         "Invalid format of RADIANCE file 'PATH': 'FORMAT=32-bit_rle_rgbe\r'"},
        {"the same axis twice", radianceHeader("-Y 2 +Y 8") + twoLines, "Invalid size of RADIANCE file 'PATH': '-Y 2 +Y 8'"},
        {"lower-case axes", radianceHeader("-y 2 +x 8") + twoLines, "Invalid size of RADIANCE file 'PATH': '-y 2 +x 8'"},
        {"an axis without its sign", radianceHeader("Y 2 +X 8") + twoLines, "Invalid size of RADIANCE file 'PATH': 'Y 2 +X 8'"},
        {"two spaces", radianceHeader("-Y  2 +X 8") + twoLines, "Invalid size of RADIANCE file 'PATH': '-Y  2 +X 8'"},
        {"padded numbers", radianceHeader("-Y 2 +X      8") + twoLines,
         "Invalid size of RADIANCE file 'PATH': '-Y 2 +X      8'"},
        {"no width", radianceHeader("-Y 2 +X") + twoLines, "Invalid size of RADIANCE file 'PATH': '-Y 2 +X'"},
        {"negative height", radianceHeader("-Y -2 +X 8") + twoLines, "Invalid size of RADIANCE file 'PATH': '-Y -2 +X 8'"},
        {"carriage return after the width", radianceHeader("-Y 2 +X 8\r") + twoLines,
         "Invalid size of RADIANCE file 'PATH': '-Y 2 +X 8\r'"},
        {"carriage return in the trailing text", radianceHeader("-Y 2 +X 8 a\rb") + twoLines,
         "Invalid size of RADIANCE file 'PATH': '-Y 2 +X 8 a\rb'"},
        {"zero height", radianceHeader("-Y 0 +X 8") + twoLines, "Invalid size of RADIANCE file 'PATH': '-Y 0 +X 8'"},
        {"zero width", radianceHeader("-Y 2 +X 0") + twoLines, "Invalid size of RADIANCE file 'PATH': '-Y 2 +X 0'"},
        {"W x H x 4 of 2^31", radianceHeader("-Y 32768 +X 16384") + twoLines,
         "Invalid size of RADIANCE file 'PATH': '-Y 32768 +X 16384'"},
        {"W x H x 4 far beyond 32 bits", radianceHeader("-Y 2000000000 +X 2000000000") + twoLines,
         "Invalid size of RADIANCE file 'PATH': '-Y 2000000000 +X 2000000000'"},
        {"tiny file claiming 400 MB", radianceHeader("-Y 10000 +X 10000") + scanlineHeader(10000) + twoLines,
         "Truncated RADIANCE file 'PATH': pixel data ends in line 0 of 10000"},
        {"width in the scanline header", radianceHeader(resolution(8, 2)) + scanlineHeader(9) + twoLines,
         "Failed to parse rle line header 0 of RADIANCE file 'PATH': 2 2 0 9"},
        {"old-style run-length", radianceHeader(resolution(8, 2)) + "\x01\x01\x01\x04" + twoLines,
         "Failed to parse rle line header 0 of RADIANCE file 'PATH': 1 1 1 4"},
        {"old-style run-length, too short for new-style", radianceHeader(resolution(8, 1000)) + "\x01\x01\x01\x04" + twoLines,
         "Failed to parse rle line header 0 of RADIANCE file 'PATH': 1 1 1 4"},
        {"too short for new-style, shorter than a header", radianceHeader(resolution(8, 1000)) + "\x02\x02",
         "Truncated RADIANCE file 'PATH': pixel data ends in line 0 of 1000"},
        // Files too short for their height are refused before the pixels are allocated, by their first fault.
        {"too short, bad header on the second scanline",
         radianceHeader(resolution(8, 1000)) + literalScanline8() + std::string("\x02\x03\x00\x08", 4) + twoLines,
         "Failed to parse rle line header 1 of RADIANCE file 'PATH': 2 3 0 8"},
        {"too short, packet k = 0 in the first scanline",
         radianceHeader(resolution(8, 1000)) + scanlineHeader(8) + std::string(1, '\0') + twoLines,
         "Bad scanline data in line 0 in RADIANCE file 'PATH'"},
        {"too short, run past the width in the third scanline",
         radianceHeader(resolution(8, 1000)) + twoLines + scanlineHeader(8) + runPacket(8, 1) + runPacket(9, 1) + twoLines,
         "Bad scanline data in line 2 in RADIANCE file 'PATH'"},
        {"too short, ends inside the third scanline", radianceHeader(resolution(8, 1000)) + twoLines + scanlineHeader(8) + runPacket(8, 1),
         "Truncated RADIANCE file 'PATH': pixel data ends in line 2 of 1000"},
        {"too short, ends after two whole scanlines", radianceHeader(resolution(8, 1000)) + twoLines,
         "Truncated RADIANCE file 'PATH': pixel data ends in line 2 of 1000"},
        {"bytes shown unsigned", radianceHeader(resolution(8, 2)) + "\x02\x02\xc8\xff" + twoLines,
         "Failed to parse rle line header 0 of RADIANCE file 'PATH': 2 2 200 255"},
        {"bad header on the second scanline", radianceHeader(resolution(8, 2)) + literalScanline8() + std::string("\x02\x03\x00\x08", 4) + twoLines,
         "Failed to parse rle line header 1 of RADIANCE file 'PATH': 2 3 0 8"},
        {"packet k = 0", radianceHeader(resolution(8, 2)) + scanlineHeader(8) + std::string(1, '\0') + twoLines,
         "Bad scanline data in line 0 in RADIANCE file 'PATH'"},
        {"run past the width", radianceHeader(resolution(8, 2)) + scanlineHeader(8) + runPacket(9, 1) + twoLines,
         "Bad scanline data in line 0 in RADIANCE file 'PATH'"},
        {"run past the width in a later packet",
         radianceHeader(resolution(8, 2)) + scanlineHeader(8) + runPacket(5, 1) + runPacket(4, 1) + twoLines,
         "Bad scanline data in line 0 in RADIANCE file 'PATH'"},
        {"literal past the width in the exponent channel",
         radianceHeader(resolution(8, 2)) + literalScanline8() + scanlineHeader(8) + runPacket(8, 1) +
             runPacket(8, 1) + runPacket(8, 1) + literalPacket({1, 2, 3}) + literalPacket({1, 2, 3, 4, 5, 6}) + twoLines,
         "Bad scanline data in line 1 in RADIANCE file 'PATH'"},
        {"file ends inside a scanline", radianceHeader(resolution(8, 3)) + twoLines + scanlineHeader(8) + runPacket(8, 1),
         "Bad scanline data in line 2 in RADIANCE file 'PATH'"},
        {"file ends inside a run packet", radianceHeader(resolution(8, 2)) + literalScanline8() + scanlineHeader(8) + "\x88",
         "Bad scanline data in line 1 in RADIANCE file 'PATH'"},
        {"file ends inside a literal packet",
         radianceHeader(resolution(8, 2)) + literalScanline8() + scanlineHeader(8) + literalPacket({1, 2, 3, 4, 5, 6, 7, 8}).substr(0, 6),
         "Bad scanline data in line 1 in RADIANCE file 'PATH'"},
        {"file ends inside a scanline header", radianceHeader(resolution(8, 2)) + literalScanline8() + "\x02\x02",
         "Bad scanline data in line 1 in RADIANCE file 'PATH'"},
        {"file ends after a scanline", radianceHeader(resolution(8, 2)) + literalScanline8(),
         "Bad scanline data in line 1 in RADIANCE file 'PATH'"},
        // Runs of one value take two bytes each, so these 152 bytes are 8 bytes short of what the SIMD
        // decoders may read for one scanline of 16 pixels: the first one must be decoded by checked code.
        {"runs of one, then a bad header, near the end of the data",
         radianceHeader(resolution(16, 8)) + scanlineHeader(16) + [] {
             std::string runs;
             // 16 values in each of four channels make 64 packets, 128 bytes. With the 4 header
             // bytes before and 20 filler bytes after them that is 152, above the 8 * 12 = 96
             // bytes that 16 x 8 pixels need at least, so the file is not refused as truncated.
             // The first four filler bytes are then read as the header of scanline 1, hence 129
             // four times in the message.
             for (int i = 0; i < 64; ++i) runs += runPacket(1, 0x81);
             return runs;
         }() + std::string(20, '\x81'),
         "Failed to parse rle line header 1 of RADIANCE file 'PATH': 129 129 129 129"},
    };
    // The cases share one file name and run in turn, each overwriting the picture before it. The
    // trace adds the case's name to a failure, as the message alone often fits several cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageFor(c.file), withPath(c.message, path));
    }
}

// The system's own reason is part of the expected text, so the error of the failed open has to
// reach the message unchanged.
TEST_F(RadianceReader, MissingFile) {
    const std::string missing = (directory.path / "missing.hdr").string();
    try {
        readRadianceImage(missing);
        FAIL() << "read a missing file";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to open file '" + missing + "': No such file or directory");
    }
}

TEST_F(RadianceReader, NumbersBeyond32BitsAreInvalidSizes) {
    // 2147483648 is one more than a 32-bit int holds, and the second number does not fit into 64
    // bits either. Both must be refused as sizes, with the line quoted as written, rather than
    // wrap round or escape as a conversion error of another kind.
    for (const std::string line : {"-Y 2147483648 +X 8", "-Y 2 +X 99999999999999999999"}) {
        SCOPED_TRACE(line);
        try {
            read(radianceHeader(line) + literalScanline8());
            FAIL() << "accepted " << line;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid size of RADIANCE file '" + path + "': '" + line + "'");
        }
    }
}

// Data that ends in the header or in flat pixels is reported by the stream's exception and not by
// a message of the reader's own, unlike run-length data that ends early.
TEST_F(RadianceReader, FilesEndingEarlyRaiseTheStreamFailure) {
    // Exactly 8 * 2 * 4 bytes, so dropping one leaves a flat picture of that size a byte short.
    const std::string flat8x2(64, '\x80');
    // Width 4 is below the least run-length width of 8, so its pixels are flat in spite of the
    // FORMAT line: 32 bytes are needed and 31 given. Width 536870911 times 4 is 2147483644, which
    // still fits a 32-bit int, so the size is accepted and only the missing data can stop the
    // reading.
    const std::pair<const char*, std::string> cases[] = {
        {"empty file", ""},
        {"only the magic line", "#?RADIANCE\n"},
        {"header without its empty line", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n"},
        {"resolution line without line feed", "#?RADIANCE\n\n-Y 2 +X 8"},
        {"flat pixels one byte short", radianceHeader(resolution(4, 2)) + std::string(31, '\x80')},
        {"no FORMAT line, one byte short", radianceHeader(resolution(8, 2), false) + flat8x2.substr(1)},
        {"flat width beyond 65535, claiming 2 GB", radianceHeader("-Y 1 +X 536870911") + flat8x2},
    };
    for (const auto& [name, file] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(read(file), std::ios_base::failure);
    }
}

// The counterpart of the refused headers: white space around the magic is ignored, a repeated
// magic line, comments and other variables are skipped, and "FORMA=" is too short to count as a
// FORMAT line, whereas "formation=1" is refused elsewhere.
TEST_F(RadianceReader, AcceptedHeaderVariants) {
    const std::string pixels = literalScanline8() + literalScanline8();
    const std::pair<const char*, std::string> cases[] = {
        {"magic with white space", " \t#?RADIANCE \t\v\f\r\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 8\n"},
        {"RGBE magic", "#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 8\n"},
        {"magic twice, comments and variables",
         "#?RADIANCE\n#?RADIANCE\n# FORMAT=comment\nGAMMA=1\nFORMA=shorter prefix\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=2\n\n-Y 2 +X 8\n"},
        {"text after the width", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 8 trailing text\t\n"},
        {"leading zeros", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 002 +X 0008\n"},
    };
    for (const auto& [name, header] : cases) {
        SCOPED_TRACE(name);
        const auto image = read(header + pixels);
        EXPECT_EQ(image.width, 8);
        EXPECT_EQ(image.height, 2);
        EXPECT_EQ(image.layout, PixelLayout::RGBE);
        // Must stop the test when it fails, because the next check indexes into the pixels.
        ASSERT_EQ(image.pixels.size(), 64u);
        // Pixel 9 is the second of row 1, as 9 = 8 + 1, and the literal scanline holds x + 1 = 2
        // there in every channel.
        EXPECT_EQ(image.pixels.data()[4 * 9 + 2], 2) << "second row, second pixel, blue";
    }
}

// A picture's size, whether its header has a FORMAT line, and how its pixels are written. The
// reader is not told the last of these and has to arrive at it from the others and from the amount
// of data.
struct StorageCase {
    const char* name;
    int width, height;
    bool withFormat;
    bool runLengthData; // else flat data, followed by `extraBytes`
    int extraBytes;
};

// Run-length decoding is expected only with a FORMAT line, a width from 8 to 65535, and data that
// is not exactly W x H x 4 bytes long. The cases sit on both sides of each of these limits.
TEST_F(RadianceReader, FlatOrRunLengthByWidthFormatAndSize) {
    const StorageCase cases[] = {
        {"width 7 with FORMAT", 7, 3, true, false, 5},
        {"width 8 with FORMAT", 8, 3, true, true, 0},
        {"width 8 without FORMAT", 8, 3, false, false, 3},
        {"exactly W x H x 4 bytes with FORMAT", 8, 3, true, false, 0},
        {"width 65535 with FORMAT", 65535, 2, true, true, 0},
        {"width 65536 with FORMAT", 65536, 2, true, false, 3},
        {"width 32768: high bit of the scanline header's width byte", 32768, 2, true, true, 0},
        {"wide and flat without FORMAT", 100000, 1, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pixels = makePanorama(c.width, c.height, 7);
        // The extra bytes keep flat data from having the exact size, so that the width or the
        // missing FORMAT line must decide: 7 x 3 pixels take 84 bytes and the file holds 89. They
        // also show that bytes after the last flat pixel are ignored.
        std::string data = c.runLengthData ? encodeRunLength(pixels, c.width, c.height)
                                           : bytesOf(pixels) + std::string(c.extraBytes, '\x02');
        if (c.runLengthData) {
            // An encoding that happened to be W x H x 4 bytes long would be taken for flat pixels,
            // and the case would test something else.
            ASSERT_NE(data.size(), pixels.size()) << "would be read flat";
        }
        // 32768 >> 8 is 128, so the third header byte has its top bit set and is negative where
        // char is signed. The check makes sure the case really has such a byte.
        if (c.width == 32768) {
            ASSERT_EQ(std::uint8_t(data[2]), 128);
        }
        const auto image = read(radianceHeader(resolution(c.width, c.height), c.withFormat) + data);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_TRUE(pixelsOf(image) == pixels);
    }
}

TEST_F(RadianceReader, FlatDataThatLooksLikeRunLengthIsReadFlatWhenItsSizeIsExact) {
    // 8 x 2 pixels: two smallest scanlines take 24 bytes, so 40 more make exactly W x H x 4.
    const std::string data = smallestScanline(9) + smallestScanline(9) + std::string(40, '\x11');
    ASSERT_EQ(data.size(), 64u);
    const auto image = read(radianceHeader(resolution(8, 2)) + data);
    // The scanline headers and packets themselves must come out as pixel bytes, undecoded.
    EXPECT_EQ(std::string(image.pixels.data(), image.pixels.data() + 64), data);
}

// Only the red channel differs between the cases; the test adds the other three itself. The
// packets must yield exactly 128 values, or the next channel would start in the wrong place.
struct PacketCase {
    const char* name;
    std::string channelPackets;            // the red channel of a 128-pixel scanline
    std::vector<std::uint8_t> redExpected; // 128 values
};

TEST_F(RadianceReader, PacketKinds) {
    std::vector<std::uint8_t> ramp(128);
    // The odd numbers from 1 to 255, each once, so a value that is lost, repeated or shifted by
    // one pixel shows.
    for (int i = 0; i < 128; ++i) ramp[i] = std::uint8_t(i * 2 + 1);
    std::string runsOfOne;
    for (auto value : ramp) runsOfOne += runPacket(1, value);
    std::string literalsOfOne;
    for (auto value : ramp) literalsOfOne += literalPacket({value});
    std::vector<std::uint8_t> mixed(128, 42);
    for (int i = 100; i < 103; ++i) mixed[i] = std::uint8_t(i);
    // The count byte 128 is the longest literal and 129 the shortest run, so the first two cases
    // lie on either side of that limit. A run of 127, the longest, has the count byte 255. In the
    // last case 100 + 3 + 25 fill the 128 values.
    const PacketCase cases[] = {
        {"k = 128: literal of 128 values", literalPacket(ramp), ramp},
        {"k = 129: runs of one value", runsOfOne, ramp},
        {"k = 1: literals of one value", literalsOfOne, ramp},
        {"runs of 127 and 1", runPacket(127, 42) + runPacket(1, 42), std::vector<std::uint8_t>(128, 42)},
        {"run, literal, run", runPacket(100, 42) + literalPacket({100, 101, 102}) + runPacket(25, 42), mixed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string scanline = scanlineHeader(128) + c.channelPackets;
        // The channels change at different places, green only at the last pixel and the exponent
        // in the middle, so a channel written into another's bytes is noticed.
        scanline += runPacket(127, 7) + runPacket(1, 8);   // green
        scanline += literalPacket(ramp);                   // blue
        scanline += runPacket(64, 130) + runPacket(64, 131); // exponent
        const auto image = read(radianceHeader(resolution(128, 1)) + scanline);
        const auto pixels = pixelsOf(image);
        for (int x = 0; x < 128; ++x) {
            SCOPED_TRACE(x);
            ASSERT_EQ(pixels[4 * x], c.redExpected[x]);
            ASSERT_EQ(pixels[4 * x + 1], x < 127 ? 7 : 8);
            ASSERT_EQ(pixels[4 * x + 2], ramp[x]);
            ASSERT_EQ(pixels[4 * x + 3], x < 64 ? 130 : 131);
        }
    }
}

// Packets of every length at every offset in wide rows, in all four channels: values written in whole
// blocks must not leak past their packet, nor depend on what the buffer held before. Each image is read
// twice after a differently filled one of the same size, whose freed buffer the next read may reuse.
TEST_F(RadianceReader, RandomPacketsInWideRows) {
    // A fixed seed gives the same packets on every run, so a failure can be repeated. The state
    // wraps at 32 bits by design, and the lowest eight bits are dropped because in such a
    // generator they repeat after short periods.
    std::uint32_t state = 12345;
    const auto random = [&state](std::uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    // Width 129 is one more than the longest packet holds, so even there each channel needs at
    // least two packets.
    for (const int width : {129, 300, 1000, 1023}) {
        SCOPED_TRACE(width);
        const int height = 6;
        std::vector<std::uint8_t> expected(std::size_t(width) * height * 4);
        std::string data;
        for (int y = 0; y < height; ++y) {
            data += scanlineHeader(width);
            for (int channel = 0; channel < 4; ++channel) {
                for (int x = 0; x < width;) {
                    // About half of the packets have 1 to 9 values and the others 1 to 128, so
                    // short packets are common while long ones still occur. The remaining width
                    // caps the count, which makes each channel end exactly at the row's end.
                    const int count = std::min<int>(width - x, 1 + int(random(random(2) ? 128 : 9)));
                    std::vector<std::uint8_t> values(std::size_t(count), std::uint8_t(random(256)));
                    // A run holds at most 127 values: with 128 the count byte would be 256, cut to
                    // 0, which is an invalid packet. A count of 128 is therefore written as a
                    // literal.
                    const bool run = count < 128 && random(2);
                    if (!run)
                        for (auto& value : values) value = std::uint8_t(random(256));
                    data += run ? runPacket(count, values[0]) : literalPacket(values);
                    for (int i = 0; i < count; ++i) expected[(std::size_t(y) * width + x + i) * 4 + channel] = values[i];
                    x += count;
                }
            }
        }
        const std::string file = radianceHeader(resolution(width, height)) + data;
        const std::string flatNoise(expected.size(), char(0xA5)); // exact size: read as flat data
        for (int pass = 0; pass < 2; ++pass) {
            // Fills an image of the same size with 0xA5 and frees it before the run-length file is
            // read. If that read gets the same memory and leaves a byte unwritten, the 0xA5 there
            // differs from nearly every expected value.
            EXPECT_TRUE(pixelsOf(read(radianceHeader(resolution(width, height)) + flatNoise)) ==
                        std::vector<std::uint8_t>(expected.size(), 0xA5));
            EXPECT_TRUE(pixelsOf(read(file)) == expected);
        }
    }
}

TEST_F(RadianceReader, LargeFilesAcrossWindowRefills) {
    // Each encoding is larger than the 1 MiB input window; runs of one value make every value take two
    // bytes (the worst case), runs that are never long enough make literal stretches of 128.
    struct Case {
        const char* name;
        int width, height, minimumRun;
    };
    // A minimum run of 1 makes every packet a run. A minimum of 1000 is never reached, since the
    // encoder stops counting at 127, so only literals result. At width 3000 a channel then takes
    // 24 packets and 3024 bytes, a scanline 12100 and the picture 2420000. At width 8 a scanline
    // takes 40 bytes and 70000 of them 2800000.
    const Case cases[] = {
        {"typical encoding", 2048, 1024, 4},
        {"worst case: two bytes per value", 65535, 5, 1},
        {"only literal stretches", 3000, 200, 1000},
        {"literal stretches in narrow lines", 8, 70000, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pixels = makePanorama(c.width, c.height, 3);
        const std::string data = encodeRunLength(pixels, c.width, c.height, c.minimumRun);
        // Guards the test's purpose: data that fitted into the window at once would never make the
        // reader refill it.
        ASSERT_GT(data.size(), std::size_t(1) << 20);
        const auto image = read(radianceHeader(resolution(c.width, c.height)) + data);
        EXPECT_TRUE(pixelsOf(image) == pixels);
    }
}

TEST_F(RadianceReader, SmallestPossibleRunLengthFileIsReadAndOneByteLessIsRefused) {
    const std::string scanlines = smallestScanline(1) + smallestScanline(2) + smallestScanline(3);
    // Offset 4 * 8 * 2 = 64 is the first pixel of row 2: its red is 3, and three bytes on its
    // exponent is 129.
    const auto image = read(radianceHeader(resolution(8, 3)) + scanlines);
    EXPECT_EQ(image.pixels.data()[4 * 8 * 2], 3);
    EXPECT_EQ(image.pixels.data()[4 * 8 * 2 + 3], 129);
    EXPECT_EQ(messageFor(radianceHeader(resolution(8, 3)) + scanlines.substr(0, scanlines.size() - 1)),
              withPath("Truncated RADIANCE file 'PATH': pixel data ends in line 2 of 3", path));
}

TEST_F(RadianceReader, EveryTruncationFailsAtTheScanlineItCuts) {
    const int width = 16, height = 3;
    const auto pixels = makePanorama(width, height, 5);
    const std::string header = radianceHeader(resolution(width, height));
    std::vector<std::size_t> scanlineEnds;
    std::string data;
    for (int y = 0; y < height; ++y) {
        std::vector<std::uint8_t> row(pixels.begin() + y * width * 4, pixels.begin() + (y + 1) * width * 4);
        // Encoded row by row to learn where each scanline ends; the bytes are the same as for the
        // whole picture at once.
        data += encodeRunLength(row, width, 1, 1);
        scanlineEnds.push_back(data.size());
    }
    // 3 * (4 + 8) = 36 bytes, since 16 equal values fit into one run packet per channel. Shorter
    // data is expected to be refused as truncated, longer data to fail while it is decoded.
    const std::size_t smallest = height * (4 + 4 * 2);
    for (std::size_t length = 0; length < data.size(); ++length) {
        SCOPED_TRACE(length);
        // 192 bytes are exactly 16 x 3 flat pixels, so this one length is no error.
        if (length == std::size_t(width * height * 4)) continue; // read flat
        int y = 0;
        while (length >= scanlineEnds[y]) ++y;
        const std::string expected =
            length < smallest ? "Truncated RADIANCE file 'PATH': pixel data ends in line " + std::to_string(y) + " of 3"
                              : "Bad scanline data in line " + std::to_string(y) + " in RADIANCE file 'PATH'";
        ASSERT_EQ(messageFor(header + data.substr(0, length)), withPath(expected, path));
    }
    EXPECT_EQ(messageFor(header + data), "read");
}

// A stream has no path, so the name passed along with it stands in the message instead.
TEST_F(RadianceReader, ReadsFromAStream) {
    const auto pixels = makePanorama(64, 4, 11);
    std::istringstream in(radianceHeader(resolution(64, 4)) + encodeRunLength(pixels, 64, 4));
    const auto image = readRadianceImage(in, "memory");
    EXPECT_TRUE(pixelsOf(image) == pixels);

    // The header says width 7 where 8 is expected. With 4 + 8 = 12 bytes the data is just long
    // enough for one scanline, so the header is what gets reported and not the length.
    std::istringstream broken(radianceHeader(resolution(8, 1)) + scanlineHeader(7) + std::string(8, '\x81'));
    try {
        readRadianceImage(broken, "memory");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to parse rle line header 0 of RADIANCE file 'memory': 2 2 0 7");
    }
}

} // namespace

namespace {

// Large pictures are decoded by two threads (the lower rows by the second, KESTROVA_RLE_THREADS): a
// fault anywhere must still be reported at its own scanline, the first one when there are two.
TEST_F(RadianceReader, FaultsInLargeFilesAreReportedAtTheirScanline) {
    const int width = 2048, height = 1024;
    const auto pixels = makePanorama(width, height, 9);
    std::vector<std::string> scanlines;
    for (int y = 0; y < height; ++y) {
        const std::vector<std::uint8_t> row(pixels.begin() + std::ptrdiff_t(y) * width * 4,
                                            pixels.begin() + std::ptrdiff_t(y + 1) * width * 4);
        scanlines.push_back(encodeRunLength(row, width, 1));
    }
    // Puts the picture together from the first `rows` scanlines, with those in `replaced`
    // exchanged. The header always claims the full height, so fewer rows make a file that ends
    // early.
    const auto fileWith = [&](const std::map<int, std::string>& replaced, int rows) {
        std::string file = radianceHeader(resolution(width, height));
        for (int y = 0; y < rows; ++y) file += replaced.count(y) ? replaced.at(y) : scanlines[y];
        return file;
    };
    // The zero count byte comes directly after the header, so the scanline fails at its first
    // packet. The rest of scanline 0 follows it, which keeps the row about as long as a good one.
    const std::string emptyPacket = scanlineHeader(width) + std::string(1, '\0') + scanlines[0].substr(4);
    // Only the second byte is changed, from 2 to 3. The width bytes stay those of 2048, so the
    // message ends in "2 3 8 0".
    const std::string badHeader = "\x02\x03" + scanlines[0].substr(2);
    ASSERT_EQ(messageFor(fileWith({}, height)), "read");
    for (const int y : {1, 300, 700, 1023}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(messageFor(fileWith({{y, emptyPacket}}, height)),
                  withPath("Bad scanline data in line " + std::to_string(y) + " in RADIANCE file 'PATH'", path));
        EXPECT_EQ(messageFor(fileWith({{y, badHeader}}, height)),
                  withPath("Failed to parse rle line header " + std::to_string(y) + " of RADIANCE file 'PATH': 2 3 " +
                               std::to_string(width >> 8) + " " + std::to_string(width & 255),
                           path));
        // Cut in row y (from row 300 on, the file is long enough not to be refused as truncated at once).
        if (y >= 300) {
            // The file ends in the middle of row y, with no rows after it. A row of 2048 pixels
            // takes at least 17 run packets per channel, as 16 * 127 is only 2032, so 140 bytes,
            // and 1024 rows take 143360. A cut in row 1 would fall below that and give the other
            // message.
            EXPECT_EQ(messageFor(fileWith({{y, scanlines[y].substr(0, scanlines[y].size() / 2)}}, y + 1)),
                      withPath("Bad scanline data in line " + std::to_string(y) + " in RADIANCE file 'PATH'", path));
        }
        // The last row is broken as well, and in another way, so a report from the lower rows
        // would show by its different text. For the rows above it, the earlier fault has to win
        // whichever thread finds its own first.
        EXPECT_EQ(messageFor(fileWith({{y, emptyPacket}, {height - 1, badHeader}}, height)),
                  withPath("Bad scanline data in line " + std::to_string(y) + " in RADIANCE file 'PATH'", path));
    }
}

} // namespace

namespace {

// The offsets are computed as std::ptrdiff_t, so they do not overflow int in large pictures.
std::vector<std::uint8_t> rowOf(const std::vector<std::uint8_t>& pixels, int width, int y) {
    return {pixels.begin() + std::ptrdiff_t(y) * width * 4,
            pixels.begin() + std::ptrdiff_t(y + 1) * width * 4};
}

// Literal values can hold what looks like the start of scanlines: here every row of eight pixels
// holds, from its sixth byte on, a header and packets that end exactly where the next row starts,
// so that whole scanlines seem to follow from there. Row 0 is padded by splitting a run, which moves
// those look-alikes against the middle of the file, where a second thread may start looking.
TEST_F(RadianceReader, ScanlineLookAlikesInsideLiteralDataAreNotTakenForScanlines) {
    const int width = 8;
    // A row takes 4 + 9 + 6 = 19 bytes. Read from its sixth byte, 2 2 0 8 is a header of width 8,
    // the two pairs 0x84 5 are runs of four that fill red, and the three runs of 7 fill the other
    // channels. This look-alike ends where the row does, so a decoder that started there would
    // find valid scanlines down to the end of the file, but count one too many.
    const std::string row = scanlineHeader(width) + literalPacket({2, 2, 0, 8, 0x84, 5, 0x84, 5}) +
                            runPacket(8, 7) + runPacket(8, 7) + runPacket(8, 7);
    std::vector<std::uint8_t> expectedRow;
    // Red takes the literal's bytes as plain values; the other three channels are the runs of 7.
    for (const std::uint8_t red : {2, 2, 0, 8, 0x84, 5, 0x84, 5})
        expectedRow.insert(expectedRow.end(), {red, 7, 7, 7});
    // One more row lengthens the file by 19 bytes and so moves its middle by nine or ten, to
    // another place within a row.
    for (const int height : {131072, 131073}) {
        for (int splits = 0; splits < 8; ++splits) {
            SCOPED_TRACE(std::to_string(height) + " rows, " + std::to_string(splits) + " splits");
            std::string firstRow = scanlineHeader(width);
            // Each split adds a packet of two bytes but no pixel, as the last red run shrinks to
            // match: with 7 splits it has one value left. All later rows move by two bytes and the
            // middle of the file by one, so every split shifts the middle by one byte against the
            // rows.
            for (int i = 0; i < splits; ++i)
                firstRow += runPacket(1, 9);
            firstRow += runPacket(8 - splits, 9) + runPacket(8, 9) + runPacket(8, 9) + runPacket(8, 9);
            std::string file = radianceHeader(resolution(width, height)) + firstRow;
            for (int y = 1; y < height; ++y)
                file += row;
            const auto pixels = pixelsOf(read(file));
            // The comparisons below run over iterators for every row, so a wrong size has to end
            // the test here.
            ASSERT_EQ(pixels.size(), std::size_t(width) * height * 4);
            EXPECT_TRUE(std::all_of(pixels.begin(), pixels.begin() + 4 * width,
                                    [](std::uint8_t v) { return v == 9; }));
            for (int y = 1; y < height; ++y)
                if (!std::equal(expectedRow.begin(), expectedRow.end(),
                                pixels.begin() + std::ptrdiff_t(y) * 4 * width))
                    FAIL() << "row " << y;
        }
    }
}

// Where the pixel data's middle lies depends on the picture: small scanlines above (flat sky) put it
// low in the image, large ones above put it high. Either way every row is decoded in place, and a
// faulty scanline is reported at its row, the first one when there are two, wherever the faults lie.
TEST_F(RadianceReader, UnevenScanlineSizesAndFaultsAcrossThePicture) {
    const int width = 1024, height = 1024;
    const auto noise = makePanorama(width, height, 4);
    struct Case {
        const char* name;
        int firstLargeRow, endOfLargeRows; // rows of literal noise; the others are runs of one colour
    };
    // A noisy row takes 4 + 4 * 8 * 129 = 4132 bytes, a plain one 4 + 4 * 18 = 76. With rows 0 to
    // 203 noisy, the middle of the data falls near row 109; with rows 820 to 1023 noisy, near row
    // 914; in the last case, near row 500.
    const Case cases[] = {
        {"large scanlines in the upper fifth", 0, height / 5},
        {"large scanlines in the lower fifth", height - height / 5, height},
        {"large scanlines in the middle", 400, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> pixels(noise.size());
        std::vector<std::string> scanlines;
        for (int y = 0; y < height; ++y) {
            const bool large = y >= c.firstLargeRow && y < c.endOfLargeRows;
            std::vector<std::uint8_t> row = rowOf(noise, width, y);
            // Repeats the row's first pixel over its whole width, so each channel is one value:
            // eight runs of 127 and one of 8.
            if (!large)
                for (int x = 0; x < width; ++x)
                    std::memcpy(&row[4 * x], &noise[4 * std::size_t(y) * width], 4);
            std::copy(row.begin(), row.end(), pixels.begin() + std::ptrdiff_t(y) * width * 4);
            // The minimum of 1000 lies beyond the encoder's longest run, so noisy rows become
            // literals only, even in the exponent channel.
            scanlines.push_back(encodeRunLength(row, width, 1, large ? 1000 : 2));
        }
        const auto fileWith = [&](const std::map<int, std::string>& replaced) {
            std::string file = radianceHeader(resolution(width, height));
            for (int y = 0; y < height; ++y)
                file += replaced.count(y) ? replaced.at(y) : scanlines[y];
            return file;
        };
        EXPECT_TRUE(pixelsOf(read(fileWith({}))) == pixels);
        const std::string emptyPacket = scanlineHeader(width) + std::string(1, '\0') + scanlines[0].substr(4);
        // The rows lie before, near and after the middle of the data in each of the three layouts,
        // so both the upper and the lower part get faults.
        for (const int y : {0, 150, 500, 700, 900, 1023}) {
            SCOPED_TRACE(y);
            const std::string expected =
                withPath("Bad scanline data in line " + std::to_string(y) + " in RADIANCE file 'PATH'", path);
            EXPECT_EQ(messageFor(fileWith({{y, emptyPacket}})), expected);
            // The second fault lies 300 rows further down, or in the last row if the picture ends
            // sooner. For row 1023 both entries name the same row with the same content, which
            // leaves a single fault.
            EXPECT_EQ(messageFor(fileWith({{y, emptyPacket}, {std::min(y + 300, height - 1), emptyPacket}})),
                      expected);
        }
    }
}

// Every row reaches the caller's row hook once, holding its final pixels, whichever thread decoded it: a
// small run-length image (one thread), one large enough for a second decoding thread, and flat pixels.
TEST_F(RadianceReader, HandsEachDecodedRowOverOnceWithItsFinalPixels) {
    struct Case {
        int width, height;
        bool runLength;
    };
    // The last case is written without a FORMAT line, which is what makes its pixels flat.
    for (const Case& c : {Case{64, 32, true}, Case{1024, 1024, true}, Case{48, 24, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) +
                     (c.runLength ? " run-length" : " flat"));
        const std::vector<std::uint8_t> pixels = makePanorama(c.width, c.height);
        const std::string file = directory.write(
            "rows.hdr", radianceHeader(resolution(c.width, c.height), c.runLength) +
                            (c.runLength ? encodeRunLength(pixels, c.width, c.height) : bytesOf(pixels)));
        // Two decoding threads may call the hook at the same time, so the counts and the copied
        // pixels are changed only under this lock.
        std::mutex mutex;
        std::vector<int> handedOver(std::size_t(c.height));
        std::vector<std::uint8_t> seen(pixels.size());
        DecodeControl control;
        control.rgbeRowsDecoded = [&](const std::uint8_t* rows, int firstRow, int rowCount) {
            const std::size_t rowBytes = std::size_t(c.width) * 4;
            const std::lock_guard<std::mutex> lock(mutex);
            for (int y = firstRow; y < firstRow + rowCount; ++y)
                ++handedOver[std::size_t(y)];
            // The rows are copied during the call, so `seen` keeps what they held when they were
            // handed over. A row passed on before it was finished would differ from the expected
            // pixels even if the finished image were right.
            std::memcpy(seen.data() + std::size_t(firstRow) * rowBytes, rows,
                        std::size_t(rowCount) * rowBytes);
        };
        const DecodedImage image = readRadianceImage(file, control);
        // Counts the rows handed over exactly once; a row that was left out or came twice makes
        // the number fall short of the height.
        EXPECT_EQ(std::count(handedOver.begin(), handedOver.end(), 1), c.height);
        EXPECT_TRUE(seen == pixels);
        EXPECT_TRUE(pixelsOf(image) == pixels);
    }
}

} // namespace
