// Every reader hands the size in the file's header to the caller's check before it allocates pixels, so
// that a few bytes claiming a huge image are refused at the cost of their header.
#include "ImageLoad.h"

#include "ImageFileFixtures.h"
#include "JpegFixtures.h"
#include "LibraryEncoderFixtures.h"
#include "MemoryUse.h"
#include "RadianceFixtures.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace fixtures;

class TooLarge : public std::runtime_error {
public:
    TooLarge() : std::runtime_error("too large for the card") {}
};

struct SizeCase {
    const char* format;
    const char* fileName;
    std::string small; // a readable image of smallWidth x smallHeight
    int smallWidth, smallHeight;
    std::string claim; // a few bytes that claim claimWidth x claimHeight
    int claimWidth, claimHeight;
};

std::vector<SizeCase> sizeCases() {
    const std::vector<std::uint8_t> rgb = rgbPattern(7, 5);
    const std::string jpeg = encodeJpeg(rgb, 7, 5, {});
    const std::vector<std::uint8_t> rgbe = makePanorama(40, 6);
    const Signals signals = signalsOfBytes(rgb, 7, 5);
    const std::string avif = encodeAvif(signals, {}), heic = encodeHeic(signals, {}),
                      webp = encodeWebp(signals);
    return {
        {"RADIANCE flat", "flat.hdr",
         radianceHeader(resolution(40, 6), false) + std::string(rgbe.begin(), rgbe.end()), 40, 6,
         radianceHeader(resolution(20000, 20000), false) + std::string(64, '\x80'), 20000, 20000},
        {"RADIANCE run-length", "rle.hdr", radianceHeader(resolution(40, 6)) + encodeRunLength(rgbe, 40, 6),
         40, 6, radianceHeader(resolution(20000, 20000)) + encodeRunLength(rgbe, 40, 1), 20000, 20000},
        {"JPEG", "photo.jpg", jpeg, 7, 5, withFrameSize(jpeg, 20000, 20000), 20000, 20000},
        {"PNG", "image.png", pngFile(7, 5, rgb), 7, 5, pngClaiming(60000, 50000), 60000, 50000},
        {"TIFF", "scan.tif", tiffFile(7, 5, rgb), 7, 5, tiffFile(60000u, 50000u, std::string(96, '\x40')),
         60000, 50000},
        {"BMP", "image.bmp", bmpFile(7, 5, rgb), 7, 5,
         bmpHeader(30000, 20000, 90000u * 20000) + std::string(96, 'x'), 30000, 20000},
        {"PNM", "image.ppm", ppmFile(7, 5, rgb), 7, 5, ppmFile(40000, 30000, rgb), 40000, 30000},
        {"JPEG XL", "image.jxl", encodeJpegXl(signals, {}), 7, 5, jpegXlClaiming(20000, 10000), 20000, 10000},
        {"AVIF", "image.avif", avif, 7, 5, withImageSpatialExtents(avif, 16000, 16000), 16000, 16000},
        {"HEIF", "image.heic", heic, 7, 5, withImageSpatialExtents(heic, 16000, 16000), 16000, 16000},
        {"WebP", "image.webp", webp, 7, 5, withWebpSize(webp, 16384, 16384), 16384, 16384},
    };
}

// The claimed size reaches the check, whose own exception leaves the loader unchanged, with no pixel
// buffer allocated before the check (nor, as a sanity bound, any memory of that size touched) and no
// progress reported.
TEST(ImageSizeCheck, HugeClaimsReachTheCheckBeforeAnyPixelIsAllocated) {
    TemporaryDirectory directory;
    for (const SizeCase& c : sizeCases()) {
        SCOPED_TRACE(c.format);
        const std::string path = directory.write(c.fileName, c.claim);
        int width = 0, height = 0;
        std::size_t allocatedAtCheck = 0;
        bool progressed = false;
        DecodeControl control;
        control.checkSize = [&](int w, int h) {
            width = w;
            height = h;
            allocatedAtCheck = MemoryUse().allocatedBytes;
            throw TooLarge();
        };
        control.progress = [&](double) { progressed = true; };
        const MemoryUse before;
        EXPECT_THROW(loadImageFile(path, control), TooLarge);
        EXPECT_EQ(width, c.claimWidth);
        EXPECT_EQ(height, c.claimHeight);
        EXPECT_LT(allocatedAtCheck - std::min(allocatedAtCheck, before.allocatedBytes),
                  MemoryUse::smallBound);
        EXPECT_LT(MemoryUse().peakResidentBytes - before.peakResidentBytes, MemoryUse::smallBound);
        EXPECT_FALSE(progressed);
    }
}

// Accepted, the same readers report the header's size once, decode the image of that size and report
// progress up to 1.
TEST(ImageSizeCheck, AcceptedSizesAreTheImagesOwn) {
    TemporaryDirectory directory;
    for (const SizeCase& c : sizeCases()) {
        SCOPED_TRACE(c.format);
        std::vector<std::pair<int, int>> checked;
        std::vector<double> progress;
        DecodeControl control;
        control.checkSize = [&](int w, int h) { checked.emplace_back(w, h); };
        control.progress = [&](double done) {
            EXPECT_EQ(checked.size(), 1u) << "progress before the size check";
            progress.push_back(done);
        };
        const LoadedImage loaded = loadImageFile(directory.write(c.fileName, c.small), control);
        EXPECT_EQ(checked, (std::vector<std::pair<int, int>>{{c.smallWidth, c.smallHeight}}));
        EXPECT_EQ(loaded.image.width, c.smallWidth);
        EXPECT_EQ(loaded.image.height, c.smallHeight);
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(progress.back(), 1.0);
    }
}

// The file with the 32-bit (or 16-bit) little-endian field at `offset` replaced.
std::string withField(std::string file, std::size_t offset, std::uint32_t value, std::size_t bytes = 4) {
    return file.replace(offset, bytes, littleEndian32(value).substr(0, bytes));
}

// An 8-bit BMP with a grey palette of 256 entries: rows bottom up, padded to four bytes.
std::string paletteBmp(int width, int height) {
    const std::size_t rowBytes = (std::size_t(width) + 3) & ~std::size_t(3);
    std::string palette;
    for (int i = 0; i < 256; ++i)
        palette += std::string{char(i), char(i), char(i), 0};
    const std::string header = bmpHeader(width, height, std::uint32_t(palette.size() + rowBytes * height));
    return withField(withField(withField(header, 0x0A, 54 + 1024), 0x1C, 8, 2), 0x22,
                     std::uint32_t(rowBytes * height)) +
           palette + std::string(rowBytes * height, '\x40');
}

// A file shorter than the pixels its header implies, or whose header gives a dimension out of range, is
// refused before its pixels are allocated, even when the caller accepts any size; files of the same kinds
// that hold their pixels load.
TEST(ImageSizeCheck, FilesShorterThanTheirPixelsOrWithDimensionsOutOfRangeAreRefused) {
    const std::vector<std::uint8_t> rgb = rgbPattern(7, 5);
    const std::string bmp24 = bmpHeader(3000, 2000, 0) + std::string(96, 'x');
    const struct {
        const char* name;
        std::string file;
        const char* error; // part of the message; empty: loads as width x height
        int width, height;
    } cases[] = {
        {"P5 with a third size number", "P5\n64 64 20000\n255\n" + std::string(10, 'x'), "depth", 0, 0},
        {"P4 with a third size number", "P4\n64 64 20000\n" + std::string(10, 'x'), "depth", 0, 0},
        {"P6 short", ppmFile(4000, 3000, rgb), "Truncated PNM", 0, 0},
        {"P6 of 16-bit samples short by one byte", "P6\n2 1\n65535\n" + std::string(11, 'x'), "need 12 bytes",
         0, 0},
        {"P5 short", "P5\n# comment\n4000 3000\n255\n" + std::string(10, 'x'), "Truncated PNM", 0, 0},
        {"P4 short", "P4\n8000 8000\n" + std::string(10, 'x'), "Truncated PNM", 0, 0},
        {"P2 short", "P2\n3000 3000\n255\n1 2 3\n", "Truncated PNM", 0, 0},
        {"P6 of zero width", "P6\n0 5\n255\n" + std::string(10, 'x'), "Invalid size of PNM", 0, 0},
        {"P5 that holds its pixels", "P5\n3 2\n255\n" + std::string(6, 'x'), "", 3, 2},
        {"P4 that holds its pixels", "P4\n9 2\n" + std::string(4, '\x55'), "", 9, 2},
        {"P2 that holds its pixels", "P2\n2 2\n9\n1 2 3 4", "", 2, 2},
        {"BMP short", bmp24, "Truncated BMP", 0, 0},
        {"BMP of the most negative height", bmpHeader(10, std::numeric_limits<std::int32_t>::min(), 0),
         "Invalid size of BMP", 0, 0},
        {"BMP of negative width", bmpHeader(-10, 10, 0) + std::string(400, 'x'), "Invalid size of BMP", 0, 0},
        {"BMP of 7 bits per pixel", withField(bmp24, 0x1C, 7, 2), "7 bits per pixel", 0, 0},
        {"BMP run-length compressed", withField(bmp24, 0x1E, 1), "compression 1", 0, 0},
        {"BMP with a 12-byte header", withField(bmp24, 0x0E, 12), "information header of 12 bytes", 0, 0},
        {"BMP with a palette of 70000 colours",
         withField(withField(paletteBmp(4, 2), 0x2E, 70000), 0x1C, 8, 2), "palette of 70000", 0, 0},
        // 390 bytes whose pixel offset overflowed CImg's signed arithmetic (undefined behaviour).
        {"BMP whose pixels start at 2^31",
         withField(bmpHeader(4, 2, 336), 0x0A, 0x80000000) + std::string(336, 'x'), "Truncated BMP", 0, 0},
        // 390 bytes that CImg loaded as an image of 2^31 pixels.
        {"BMP 2^31 pixels wide", withField(bmpHeader(0x7FFFFFF0, 1, 336), 0x1C, 8, 2) + std::string(336, 'x'),
         "Invalid size of BMP", 0, 0},
        {"BMP with a palette that holds its pixels", paletteBmp(5, 3), "", 5, 3},
        {"BMP top down", withField(bmpFile(7, 5, rgb), 0x16, std::uint32_t(-5)), "", 7, 5},
        {"PFM short", "PF\n4000 3000\n-1.0\n" + std::string(10, 'x'), "Truncated PFM", 0, 0},
        {"RADIANCE flat short", radianceHeader(resolution(20000, 20000), false) + std::string(64, '\x80'),
         "ends before the image is complete", 0, 0},
    };
    TemporaryDirectory directory;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Named by content alone, as a folder's neighbour would be.
        const std::string path = directory.write("image", c.file);
        if (*c.error) {
            try {
                loadImageFile(path);
                ADD_FAILURE() << "loaded";
            } catch (const ImageFileError& error) {
                EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
            }
            continue;
        }
        const LoadedImage loaded = loadImageFile(path);
        EXPECT_EQ(loaded.image.width, c.width);
        EXPECT_EQ(loaded.image.height, c.height);
    }
}

} // namespace
