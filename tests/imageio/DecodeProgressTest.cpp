// Progress and cancellation while the RADIANCE (flat and run-length) and JPEG readers decode, through
// the loader. The RADIANCE suite also runs once per run-length decoding path and thread count.
#include "ImageLoad.h"

#include "ImageFileFixtures.h"
#include "JpegFixtures.h"
#include "RadianceFixtures.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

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

} // namespace
