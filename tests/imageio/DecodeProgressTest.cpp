// Progress and cancellation while the RADIANCE (flat and run-length), JPEG, PNG and TIFF readers decode,
// through the loader. The RADIANCE suite also runs once per run-length decoding path and thread count.
#include "ImageLoad.h"

#include "CImgReader.h"
#include "ImageFileFixtures.h"
#include "JpegDecoder.h"
#include "JpegFixtures.h"
#include "LibraryImageWriters.h"
#include "RadianceFixtures.h"
#include "StalledPipe.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

using namespace fixtures;

// Progress rises to 1 over several reports; a cancel set at the first report stops the decoding at the
// next, and one set before the start stops it before any report.
void checkProgressAndCancellation(const std::string& path) {
    std::vector<double> reports;
    DecodeControl watching;
    watching.progress = [&](double done) { reports.push_back(done); };
    loadImageFile(path, watching);
    EXPECT_GT(reports.size(), 2u);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    ASSERT_FALSE(reports.empty());
    EXPECT_LT(reports.front(), 1.0);
    EXPECT_EQ(reports.back(), 1.0);

    std::atomic<bool> cancel{false};
    int calls = 0;
    DecodeControl cancelling;
    cancelling.cancel = &cancel;
    cancelling.progress = [&](double) {
        ++calls;
        cancel = true;
    };
    EXPECT_THROW(loadImageFile(path, cancelling), DecodeCancelled);
    EXPECT_EQ(calls, 1);

    calls = 0;
    EXPECT_THROW(loadImageFile(path, cancelling), DecodeCancelled) << "cancelled before the start";
    EXPECT_EQ(calls, 0);
}

// PNG rows (interlaced: every pass), TIFF strips and rows of tiles, on the 8-bit and the linear routes.
TEST(PngTiffDecodeControl, RowsStripsAndTilesReportProgressAndStopWhenCancelled) {
    TemporaryDirectory directory;
    for (const int bits : {8, 16})
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE(testing::Message() << bits << "-bit PNG" << (interlaced ? ", interlaced" : ""));
            PngParameters png;
            png.width = 32;
            png.height = 16;
            png.bitDepth = bits;
            png.interlaced = interlaced;
            const std::string path = (directory.path / "rows.png").string();
            writePng(path, png,
                     std::vector<std::uint8_t>(std::size_t(32) * 16 * 3 * std::size_t(bits / 8), 77));
            checkProgressAndCancellation(path);
        }
    for (const std::uint32_t tileSize : {0u, 16u})
        for (const std::uint16_t bits : {std::uint16_t(8), std::uint16_t(32)}) {
            SCOPED_TRACE(testing::Message()
                         << bits << "-bit TIFF" << (tileSize ? " in tiles" : " in strips"));
            TiffParameters tiff;
            tiff.width = 32;
            tiff.height = 48;
            tiff.bits = bits;
            tiff.sampleFormat = bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT;
            tiff.tileSize = tileSize;
            const std::string path = (directory.path / "strips.tif").string();
            writeTiff(path, {{tiff, std::vector<std::uint8_t>(std::size_t(32) * 48 * 3 * (bits / 8), 0x3e)}});
            checkProgressAndCancellation(path);
        }
}

TEST(RadianceDecodeControl, FlatPixelsReportProgressAndStopWhenCancelled) {
    TemporaryDirectory directory;
    // 8 MiB of pixels: two bands of rows.
    const std::vector<std::uint8_t> rgbe = makePanorama(512, 4096);
    checkProgressAndCancellation(directory.write("flat.hdr", radianceHeader(resolution(512, 4096), false) +
                                                                 std::string(rgbe.begin(), rgbe.end())));
}

TEST(RadianceDecodeControl, RunLengthPixelsReportProgressAndStopWhenCancelled) {
    TemporaryDirectory directory;
    checkProgressAndCancellation(directory.write(
        "rle.hdr", radianceHeader(resolution(64, 512)) + encodeRunLength(makePanorama(64, 512), 64, 512)));
}

TEST(JpegDecodeControl, ReportsProgressAndStopsWhenCancelled) {
    TemporaryDirectory directory;
    checkProgressAndCancellation(directory.write("photo.jpg", encodeJpeg(rgbPattern(64, 512), 64, 512, {})));
}

// A progressive JPEG is decoded whole inside libjpeg's start of decompression. Cancelled just before it
// (when the size is known), the decoding stops at its first pass: it never reaches the later scan that is
// damaged here, whose error would otherwise be the result.
TEST(JpegDecodeControl, ProgressiveFileStopsInsideTheStartOfDecompression) {
    JpegEncoding progressive;
    progressive.progressive = true;
    std::string file = encodeJpeg(rgbPattern(256, 256), 256, 256, progressive);
    // The second scan's header names a component the frame does not have.
    const std::size_t firstScan = file.find("\xFF\xDA");
    const std::size_t secondScan = file.find("\xFF\xDA", firstScan + 2);
    ASSERT_NE(secondScan, std::string::npos);
    file[secondScan + 5] = '\x7F';
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
    EXPECT_THROW(decodeJpegImage(bytes, file.size(), "damaged.jpg"), std::runtime_error)
        << "the damage is fatal";

    std::atomic<bool> cancel{false};
    DecodeControl control;
    control.cancel = &cancel;
    control.checkSize = [&](int, int) { cancel = true; };
    EXPECT_THROW(decodeJpegImage(bytes, file.size(), "damaged.jpg", control), DecodeCancelled);
}

// A PNM image read from a pipe whose writer stalls: cancelled, the reader stops waiting for the rest; left
// alone, it reads the image once the writer ends.
TEST(PnmStreamDecodeControl, ReaderWaitingForAStalledPipeStopsWhenCancelled) {
    const std::string header = "P6\n4 2\n255\n";
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "left alone");
        StalledPipe pipe(header + std::string(12, '\x40'));
        std::FILE* stream = fdopen(pipe.takeReader(), "rb");
        ASSERT_NE(stream, nullptr);
        std::atomic<bool> cancel{false};
        DecodeControl control;
        control.cancel = &cancel;
        std::thread other([&] {
            if (cancelled)
                cancel = true;
            else
                pipe.closeWriter();
        });
        if (cancelled) {
            EXPECT_THROW(readPnmStream(stream, "pipe", control), DecodeCancelled);
        } else {
            const DecodedImage image = readPnmStream(stream, "pipe", control);
            EXPECT_EQ(image.width, 4);
            EXPECT_EQ(image.height, 2);
            EXPECT_EQ(image.pixels.data()[0], 0x40);
        }
        other.join();
        EXPECT_FALSE(pipe.stalledToTheEnd()) << "the reader waited for the writer to end";
        std::fclose(stream);
    }
}

} // namespace
