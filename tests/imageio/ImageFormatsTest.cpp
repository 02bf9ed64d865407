// The format table decides which reader takes a file: by its content when the content carries a known
// signature, else by the ending of its name.
#include "ImageFormats.h"
#include "ImageLoad.h"

#include "ImageFileFixtures.h"
#include "JpegFixtures.h"
#include "LibraryEncoderFixtures.h"
#include "MemoryUse.h"
#include "RadianceFixtures.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace fixtures;

// One size goes to the header, the panorama and the encoder alike, so the file is complete and the
// cases that use it can be loaded as well as recognised.
std::string radianceFile(int width, int height) {
    return radianceHeader(resolution(width, height)) +
           encodeRunLength(makePanorama(width, height), width, height);
}

std::string jpegFile(int width, int height) {
    // The empty braces take the default JpegEncoding. Only the size is checked for these files,
    // since lossy coding would not give back the exact pattern.
    return encodeJpeg(rgbPattern(width, height), width, height, {});
}

// A TIFF header whose first directory lies at offset 16, with the CR2 marker in between.
std::string cr2Head() {
    // The length is given because the literal holds NUL bytes, at which a plain C string would
    // end. Bytes 4 to 7 are the directory offset, 0x10 = 16 in little-endian order, bytes 8 and 9
    // are "CR" and byte 10 is the version 2. ByContentNeedsTheWholeSignature cuts and alters the
    // string at these positions.
    return std::string("II*\0\x10\0\0\0CR\x02\0\0\0\0\0", 16);
}

// A null pointer means that no format matched. Turning it into text lets unknown files be compared
// in the same table as known ones and keeps a failed check readable.
std::string formatNameOf(const ImageFormat* format) {
    return format ? format->name : "(none)";
}

struct ContentCase {
    const char* what;
    const char* fileName;
    std::string bytes;
    const char* format; // as formatOfFile says, "(none)" for an unknown file
    int width;          // of the loaded image; 0: the load is not tried here
    int height;
};

TEST(ImageFormats, ContentDecidesWhereItIsKnownAndTheNameElsewhere) {
    // Binary heads are given with their length, as they hold NUL bytes. Where a head states a
    // size, it must agree with the bytes: 0x1C = 28 is 4 for the size, 4 for "ftyp", 4 for the
    // main brand, 4 for the version and 12 for three compatible brands. The RGBE case has two
    // pixels of four bytes, the PFM case one pixel of three 4-byte floats.
    const ContentCase cases[] = {
        {"PNG named .jpg", "photo.jpg", pngFile(5, 3, rgbPattern(5, 3)), "PNG", 5, 3},
        {"JPEG named .png", "photo.png", jpegFile(24, 8), "JPEG", 24, 8},
        {"RADIANCE without an ending", "sky", radianceFile(16, 4), "RADIANCE", 16, 4},
        {"RADIANCE named .pic", "sky.pic", radianceFile(16, 4), "RADIANCE", 16, 4},
        {"RADIANCE with the RGBE magic named .txt", "sky.txt",
         "#?RGBE\n\n-Y 1 +X 2\n" + std::string("\x80\x40\x20\x81\x01\x02\x03\x84", 8), "RADIANCE", 2, 1},
        {"TIFF named .cr2", "shot.cr2", tiffFile(3, 2, rgbPattern(3, 2)), "TIFF", 3, 2},
        {"CR2 named .tif", "shot.tif", cr2Head(), "Canon raw (preview)", 0, 0},
        {"big-endian TIFF without an ending", "scan", std::string("MM\0*\0\0\0\x08", 8), "TIFF", 0, 0},
        {"BMP named .hdr", "picture.hdr", bmpFile(3, 2, rgbPattern(3, 2)), "BMP", 3, 2},
        {"PNM named .jpeg", "picture.jpeg", ppmFile(2, 2, rgbPattern(2, 2)), "PNM", 2, 2},
        {"PFM named .exr", "depth.exr", "PF\n1 1\n-1.0\n" + std::string(12, '\0'), "PFM", 1, 1},
        {"EXR magic named .hdr", "scene.hdr", std::string("\x76\x2f\x31\x01\x02\0\0\0", 8), "OpenEXR", 0, 0},
        {"JPEG XL named .webp", "photo.webp", encodeJpegXl(signalsOfBytes(rgbPattern(6, 4), 6, 4), {}),
         "JPEG XL", 6, 4},
        {"JPEG XL container without an ending", "photo", std::string("\0\0\0\x0CJXL \r\n\x87\n", 12),
         "JPEG XL", 0, 0},
        {"AVIF named .heic", "photo.heic", encodeAvif(signalsOfBytes(rgbPattern(6, 4), 6, 4), {}), "AVIF", 6,
         4},
        {"HEIC named .avif", "photo.avif", encodeHeic(signalsOfBytes(rgbPattern(6, 4), 6, 4), {}), "HEIC", 6,
         4},
        {"generic HEIF brand with AVIF compatible", "photo.heic",
         std::string("\0\0\0\x1C"
                     "ftypmif1\0\0\0\0mif1avifmiaf",
                     28),
         "AVIF", 0, 0},
        {"an MP4 video", "clip.mp4",
         std::string("\0\0\0\x18"
                     "ftypisom\0\0\0\0isomiso2",
                     24),
         "(none)", 0, 0},
        {"WebP named .png", "photo.png", encodeWebp(signalsOfBytes(rgbPattern(6, 4), 6, 4)), "WebP", 6, 4},
        {"RIFF audio", "sound.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), "(none)", 0, 0},
        {"unknown content, upper-case .HDR", "SKY.HDR", "plain text", "RADIANCE", 0, 0},
        {"unknown content, mixed-case .JpEg", "Photo.JpEg", "plain text", "JPEG", 0, 0},
        {"unknown content, upper-case .TIFF", "SCAN.TIFF", "plain text", "TIFF", 0, 0},
        {"unknown content and ending", "notes.txt", "plain text", "(none)", 0, 0},
        {"unknown content, no ending", "README", "plain text", "(none)", 0, 0},
        {"a dot in a folder's name only", "album.hdr/readme", "plain text", "(none)", 0, 0},
        {"a PNM look-alike that is text", "P6.txt", "P6x is not a header", "(none)", 0, 0},
    };
    TemporaryDirectory directory;
    // The case "album.hdr/readme" is written inside this folder, so it has to exist before the
    // loop.
    std::filesystem::create_directory(directory.path / "album.hdr");
    for (const ContentCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Some names, such as photo.png and photo.heic, occur in two cases with different content,
        // so each file is checked before the next case is written.
        const std::string path = directory.write(c.fileName, c.bytes);
        EXPECT_EQ(formatNameOf(formatOfFile(path)), c.format);
        // These cases hold only a signature, a few header bytes or plain text. There is no picture
        // to load, so the check ends with the choice of format.
        if (c.width == 0) continue;
        const LoadedImage loaded = loadImageFile(path);
        EXPECT_EQ(loaded.formatName, c.format);
        EXPECT_EQ(loaded.image.width, c.width);
        EXPECT_EQ(loaded.image.height, c.height);
        // The table's loaded HDR cases are RADIANCE and PFM; the OpenEXR case has width 0 and
        // never gets here. Without the std::string conversion, == would compare pointers and not
        // the text.
        EXPECT_EQ(loaded.isHDR, std::string(c.format) == "RADIANCE" || std::string(c.format) == "PFM");
    }
}

// The pixels of a PNG named .jpg are the PNG's: the PNG decoder read it, not the JPEG one.
TEST(ImageFormats, MisnamedFilesDecodeToTheirOwnPixels) {
    TemporaryDirectory directory;
    // PNG, TIFF, BMP and PNM keep these pixels without loss, so the loaded bytes can be compared
    // exactly. A width of 5 makes BMP rows of 15 bytes padded to 16, which shows whether the
    // padding is dropped.
    const std::vector<std::uint8_t> rgb = rgbPattern(5, 3);
    for (const auto& [name, bytes] :
         {std::pair{"png.jpg", pngFile(5, 3, rgb)}, std::pair{"tiff.png", tiffFile(5, 3, rgb)},
          std::pair{"bmp.pnm", bmpFile(5, 3, rgb)}, std::pair{"ppm.bmp", ppmFile(5, 3, rgb)}}) {
        SCOPED_TRACE(name);
        const LoadedImage loaded = loadImageFile(directory.write(name, bytes));
        // This has to stop the test on a mismatch, because std::equal below reads rgb.size()
        // bytes, here 5 x 3 x 3 = 45, from the loaded pixels.
        ASSERT_EQ(loaded.image.pixels.size(), rgb.size());
        EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), loaded.image.pixels.data()));
    }
}

// A JPEG named .jpeg whose frame claims 65500 x 65500 goes to the JPEG decoder, whose size guard refuses
// it before anything of that size is allocated.
TEST(ImageFormats, HugeJpegClaimIsRefusedByTheJpegDecoder) {
    TemporaryDirectory directory;
    // The file is a real 16 x 16 JPEG with only the size in its frame header replaced, so it is
    // small on disk and valid up to the claim.
    const std::string path = directory.write("claim.jpeg", withFrameSize(jpegFile(16, 16), 65500, 65500));
    ASSERT_EQ(formatNameOf(formatOfFile(path)), "JPEG");
    // This reading has to be taken after the file is made and before the load, so that the
    // difference at the end covers the load alone.
    const MemoryUse before;
    try {
        loadImageFile(path);
        FAIL() << "loaded";
    } catch (const ImageFileError& e) {
        EXPECT_EQ(e.fileName(), path);
        EXPECT_EQ(e.reason(), "Invalid size of JPEG file '" + path + "': 65500 x 65500");
    }
    // At three bytes a pixel the claimed picture would take 65500 x 65500 x 3 = 12,870,750,000
    // bytes.
    EXPECT_LT(MemoryUse().peakResidentBytes - before.peakResidentBytes, MemoryUse::smallBound);
}

TEST(ImageFormats, ByNameIgnoresLetterCaseAndTakesTheLastEnding) {
    // No files are written here, as formatByName gets just the name. "photo.jpg.hdr" goes by its
    // last ending, the dot in "/x/dir.hdr/name" belongs to a folder, "name." has an empty ending,
    // and "hdr" without a dot is a name and no ending.
    const std::pair<const char*, const char*> cases[] = {
        {"a.hdr", "RADIANCE"},
        {"A.HDR", "RADIANCE"},
        {"b.Pic", "RADIANCE"},
        {"c.RGBE", "RADIANCE"},
        {"d.EXR", "OpenEXR"},
        {"e.pfm", "PFM"},
        {"f.JPG", "JPEG"},
        {"g.jfif", "JPEG"},
        {"h.CR2", "Canon raw (preview)"},
        {"i.Png", "PNG"},
        {"j.TIF", "TIFF"},
        {"k.bmp", "BMP"},
        {"l.PGM", "PNM"},
        {"photo.jpg.hdr", "RADIANCE"},
        {"sky.hdr.jpg", "JPEG"},
        {"/x/dir.hdr/name", "(none)"},
        {"name.", "(none)"},
        {"name", "(none)"},
        {"archive.tar.gz", "(none)"},
        {"hdr", "(none)"},
    };
    for (const auto& [name, format] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(formatNameOf(formatByName(name)), format);
    }
}

TEST(ImageFormats, ByContentNeedsTheWholeSignature) {
    // The size is passed beside the pointer, so NUL bytes count as content and a signature can be
    // cut at any byte.
    const auto byContent = [](const std::string& head) {
        return formatNameOf(formatByContent(reinterpret_cast<const std::uint8_t*>(head.data()), head.size()));
    };
    EXPECT_EQ(byContent("#?RADIANCE\n"), "RADIANCE");
    EXPECT_EQ(byContent("#?RADIANC"), "(none)");
    EXPECT_EQ(byContent(std::string("\xFF\xD8\xFF", 3)), "JPEG");
    EXPECT_EQ(byContent(std::string("\xFF\xD8", 2)), "(none)");
    EXPECT_EQ(byContent(cr2Head()), "Canon raw (preview)");
    // Ten bytes end right after "CR" at positions 8 and 9. The version at position 10 is missing,
    // but the TIFF signature in the first four bytes still matches.
    EXPECT_EQ(byContent(cr2Head().substr(0, 10)), "TIFF") << "too short to hold the CR2 version";
    std::string cr3 = cr2Head();
    // Byte 10 is the version. With 3 in place of 2 the head is no longer CR2, and the TIFF
    // signature it starts with decides.
    cr3[10] = 3;
    EXPECT_EQ(byContent(cr3), "TIFF");
    EXPECT_EQ(byContent("PF\n"), "PFM");
    EXPECT_EQ(byContent("P7\n"), "(none)");
    EXPECT_EQ(byContent(""), "(none)");
}

// Every ending names one format only, in lower case and without a dot, and each format has an ending
// and a MIME type.
TEST(ImageFormats, EveryEndingBelongsToOneFormat) {
    // Maps each ending to the first format that lists it. A second emplace of the same ending
    // inserts nothing and returns false, so the failure message can still name the first owner.
    std::map<std::string, std::string> owner;
    for (const ImageFormat& format : imageFormats()) {
        SCOPED_TRACE(format.name);
        EXPECT_FALSE(format.endings.empty());
        EXPECT_FALSE(format.mimeTypes.empty());
        for (const std::string& ending : format.endings) {
            EXPECT_TRUE(owner.emplace(ending, format.name).second)
                << "." << ending << " also belongs to " << owner[ending];
            EXPECT_EQ(ending.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos)
                << ending;
            // Looks each listed ending up again through formatByName, so an ending that is in the
            // table but is not found by name fails here.
            EXPECT_EQ(formatNameOf(formatByName("x." + ending)), format.name);
        }
    }
}

} // namespace
