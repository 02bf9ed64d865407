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
        {"HEIF", "image.heic", heic, 7, 5, withImageSpatialExtents(heic, 20000, 20000), 20000, 20000},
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

} // namespace
