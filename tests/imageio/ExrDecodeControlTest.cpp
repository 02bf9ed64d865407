// What the OpenEXR reader's caller controls: the size check before any pixel buffer, cancellation and
// progress between blocks; and what a mostly black image costs.
#include "ExponentStatistics.h"
#include "ExrReader.h"

#include "ExrFixtures.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace {

using namespace exrfixtures;

class TooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ExrDecodeControl : public ::testing::Test {
protected:
    std::string writeFile(const std::string& name, Layout layout) {
        const std::string path = (directory.path / name).string();
        writeExr(path, layout,
                 spreadValues(std::size_t(widthOf(layout.dataWindow)) * heightOf(layout.dataWindow) * 3, 2,
                              false));
        return path;
    }

    TemporaryDirectory directory;
};

// The caller sees the display window's size first and may refuse it: its exception leaves the reader as
// thrown, before any pixel is decoded (a file cut short in its pixel data is refused by the check, not
// by the damage) and before the image is made.
TEST_F(ExrDecodeControl, SizeCheckRefusesBeforeDecoding) {
    Layout wide;
    wide.dataWindow = Imath::Box2i({0, 0}, {1, 1});
    wide.displayWindow = Imath::Box2i({0, 0}, {65534, 8191});
    const std::string bytes = contentsOf(writeFile("wide.exr", wide));
    Layout tall;
    tall.dataWindow = tall.displayWindow = Imath::Box2i({0, 0}, {63, 999});
    const std::string tallBytes = contentsOf(writeFile("tall.exr", tall));
    const std::string cut = directory.write("cut.exr", tallBytes.substr(0, tallBytes.size() / 2));
    struct Case {
        std::string path;
        int width, height;
    };
    for (const Case& c : {Case{directory.write("small.exr", bytes), 65535, 8192}, Case{cut, 64, 1000}}) {
        SCOPED_TRACE(c.path);
        int seenWidth = 0, seenHeight = 0;
        bool progressed = false;
        DecodeControl control;
        control.checkSize = [&](int width, int height) {
            seenWidth = width;
            seenHeight = height;
            throw TooLarge("too large for the card");
        };
        control.progress = [&](double) { progressed = true; };
        try {
            readExrImage(c.path, control);
            ADD_FAILURE() << "read";
        } catch (const TooLarge& e) {
            EXPECT_STREQ(e.what(), "too large for the card");
        }
        EXPECT_EQ(seenWidth, c.width);
        EXPECT_EQ(seenHeight, c.height);
        EXPECT_FALSE(progressed);
    }
    // Accepted, the same files read (the small one) or fail on their damage (the cut one).
    DecodeControl accepting;
    accepting.checkSize = [](int, int) {};
    EXPECT_EQ(readExrImage(directory.write("small.exr", bytes), accepting).width, 65535);
    EXPECT_THROW(readExrImage(cut, accepting), std::runtime_error);
}

// Progress rises to 1 block by block, in scan-line and tiled files and in one without shown data;
// a cancel set during decoding stops it with DecodeCancelled.
TEST_F(ExrDecodeControl, ProgressAndCancellation) {
    Layout lines;
    lines.compression = Imf::NO_COMPRESSION;
    lines.dataWindow = lines.displayWindow = Imath::Box2i({0, 0}, {2047, 2047}); // several 16 MiB blocks
    Layout tiles = lines;
    tiles.tiled = true;
    tiles.tiles = Imf::TileDescription(256, 256, Imf::ONE_LEVEL);
    Layout nothingShown;
    nothingShown.displayWindow = Imath::Box2i({100, 100}, {120, 120});
    for (const auto& [name, layout] : {std::pair{"lines.exr", lines}, std::pair{"tiles.exr", tiles},
                                       std::pair{"nothing-shown.exr", nothingShown}}) {
        SCOPED_TRACE(name);
        const std::string path = writeFile(name, layout);
        std::vector<double> reports;
        DecodeControl control;
        control.progress = [&](double done) { reports.push_back(done); };
        const DecodedImage image = readExrImage(path, control);
        ASSERT_FALSE(reports.empty());
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        EXPECT_EQ(reports.back(), 1.0);
        if (std::string(name) != "nothing-shown.exr") {
            EXPECT_GT(reports.size(), 2u);
            std::atomic<bool> cancel{false};
            DecodeControl cancelling;
            cancelling.cancel = &cancel;
            int calls = 0;
            cancelling.progress = [&](double) {
                if (++calls == 2) cancel = true;
            };
            EXPECT_THROW(readExrImage(path, cancelling), DecodeCancelled);
            EXPECT_EQ(calls, 2);
        }
    }
}

std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

// A display window of half a billion pixels with four pixels of data: the reader leaves the black
// pixels' pages untouched, dataRect says where the data is, and the statistics read the data only.
TEST_F(ExrDecodeControl, BlackDisplayPixelsCostNothing) {
    Layout layout;
    layout.dataWindow = Imath::Box2i({100, 200}, {101, 201});
    layout.displayWindow = Imath::Box2i({0, 0}, {32766, 16383});
    const std::string path = writeFile("black.exr", layout);
    const std::size_t before = residentBytes();
    const DecodedImage image = readExrImage(path);
    ASSERT_EQ(image.pixels.size(), std::size_t(32767) * 16384 * 4);
    EXPECT_LT(residentBytes() - std::min(before, residentBytes()), std::size_t(64) << 20);
    ASSERT_TRUE(image.dataRect.has_value());
    EXPECT_EQ(image.dataRect->x, 100);
    EXPECT_EQ(image.dataRect->y, 200);
    EXPECT_EQ(image.dataRect->width, 2);
    EXPECT_EQ(image.dataRect->height, 2);
    const ExponentStatistics statistics = computeExponentStatistics(image);
    std::vector<std::uint8_t> data;
    for (int y = 200; y < 202; ++y)
        data.insert(data.end(), image.pixels.data() + (std::size_t(y) * 32767 + 100) * 4,
                    image.pixels.data() + (std::size_t(y) * 32767 + 102) * 4);
    const ExponentStatistics expected = computeExponentStatistics(data.data(), 4);
    EXPECT_EQ(statistics.count, expected.count);
    EXPECT_EQ(statistics.maximum, expected.maximum);
    EXPECT_EQ(statistics.minimum, expected.minimum);
    EXPECT_EQ(statistics.mean, expected.mean);
    EXPECT_LT(residentBytes() - std::min(before, residentBytes()), std::size_t(64) << 20);
}

} // namespace
