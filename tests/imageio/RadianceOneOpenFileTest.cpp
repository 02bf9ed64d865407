// Both threads of a run-length RADIANCE decoding read the one file opened at the start, so replacing the
// file's name while it decodes changes nothing. Runs once per thread count (KESTROVA_RLE_THREADS): with two
// threads the second one decodes the lower half of the rows here.
#include "ImageLoad.h"
#include "RunLengthOptions.h"

#include "RadianceFixtures.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

namespace {

using namespace fixtures;

constexpr int width = 64, height = 256; // four reports of 64 rows

std::set<std::string> threadsOfThisProcess() {
    std::set<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

// Waits until the threads the decoding started have ended, that is until the process has only the
// threads it had before; fails after a minute.
void waitForThreadsToEnd(const std::set<std::string>& before) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (threadsOfThisProcess() != before) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the decoding's second thread did not end";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The pixels with the colour mantissas changed and every run kept: encoded, the same number of bytes.
std::vector<std::uint8_t> sameSizeOther(std::vector<std::uint8_t> rgbe) {
    for (std::size_t i = 0; i < rgbe.size(); ++i)
        if (i % 4 != 3) rgbe[i] ^= 0x55;
    return rgbe;
}

std::string encoded(const std::vector<std::uint8_t>& rgbe) {
    return radianceHeader(resolution(width, height)) + encodeRunLength(rgbe, width, height);
}

class RadianceOneOpenFile : public ::testing::Test {
protected:
    // Loads `path`, holding the first progress report (before the first row is decoded) until the
    // second thread, if there is one, has decoded all its rows.
    LoadedImage loadHoldingTheFirstRows(const std::string& path, DecodeControl control) {
        const std::set<std::string> threadsBefore = threadsOfThisProcess();
        control.progress = [&](double done) {
            if (reports.empty()) waitForThreadsToEnd(threadsBefore);
            reports.push_back(done);
        };
        return loadImageFile(path, control);
    }

    bool twoThreads() const { return runLengthOptions().threads == RunLengthThreads::Two; }

    TemporaryDirectory directory;
    std::vector<double> reports;
};

// The file is replaced by another of the same size after it was opened and before any pixel was read:
// the image is still exactly the first file's.
TEST_F(RadianceOneOpenFile, ReplacingTheFileWhileDecodingChangesNothing) {
    const std::vector<std::uint8_t> first = makePanorama(width, height, 1);
    const std::vector<std::uint8_t> second = sameSizeOther(first);
    const std::string path = directory.write("sky.hdr", encoded(first));
    const std::string replacement = directory.write("next.hdr", encoded(second));
    ASSERT_EQ(std::filesystem::file_size(path), std::filesystem::file_size(replacement));

    DecodeControl control;
    control.checkSize = [&](int, int) { std::filesystem::rename(replacement, path); };
    const LoadedImage loaded = loadHoldingTheFirstRows(path, control);
    ASSERT_EQ(loaded.image.pixels.size(), first.size());
    for (int y = 0; y < height; ++y)
        ASSERT_TRUE(std::equal(first.begin() + y * width * 4, first.begin() + (y + 1) * width * 4,
                               loaded.image.pixels.data() + y * width * 4))
            << "row " << y;

    const LoadedImage now = loadImageFile(path);
    EXPECT_TRUE(std::equal(second.begin(), second.end(), now.image.pixels.data())) << "the name was replaced";
}

// Every 64 rows the first thread reports the rows decoded by both threads: with two, the second has
// decoded the lower half (rows 128 to 255) by the second report, at the first thread's row 64, and the
// first thread stops at row 128.
TEST_F(RadianceOneOpenFile, ProgressCountsTheSecondThreadsRows) {
    const std::string path = directory.write("sky.hdr", encoded(makePanorama(width, height)));
    loadHoldingTheFirstRows(path, {});
    if (twoThreads()) {
        // The first report counts what the second thread had decoded by then: from none to all.
        ASSERT_EQ(reports.size(), 4u);
        EXPECT_LE(reports[0], 0.5);
        EXPECT_EQ(std::vector<double>(reports.begin() + 1, reports.end()), (std::vector<double>{0.75, 1, 1}));
    } else
        EXPECT_EQ(reports, (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
}

} // namespace
