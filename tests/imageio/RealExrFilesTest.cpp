// The OpenEXR reference images of the shared test data (skipped when absent): every real file reads,
// its RGBE pixels and exponent statistics equal those computed from the library's own full-frame read
// of its float values; every damaged file is refused with an exception.
#include "ExponentStatistics.h"
#include "ExrReader.h"

#include "ExrFixtures.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

const fs::path exrData = fs::path(KESTROVA_SHARED_TESTDATA) / "exr";

std::vector<fs::path> filesIn(const fs::path& folder, bool exrOnly) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && (!exrOnly || entry.path().extension() == ".exr"))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The file's first part as the library's RGBA or general interface reads it, as RGB floats.
std::vector<float> libraryRgb(const fs::path& file) {
    Imf::InputFile input(file.c_str());
    const Imf::ChannelList& channels = input.header().channels();
    if (channels.findChannel("R") || channels.findChannel("G") || channels.findChannel("B"))
        return exrfixtures::readBackRgb(file.string(), false);
    if (channels.findChannel("RY") || channels.findChannel("BY"))
        return exrfixtures::readBackRgba(file.string());
    return exrfixtures::readBackRgb(file.string(), true);
}

TEST(RealExrFiles, PixelsAndStatisticsMatchTheLibrarysFloatValues) {
    if (!fs::exists(exrData)) GTEST_SKIP() << "no shared test data at " << exrData;
    const std::vector<fs::path> files = filesIn(exrData, true);
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const DecodedImage image = readExrImage(file.string());
        Imf::InputFile input(file.c_str());
        const Imath::Box2i data = input.header().dataWindow(), display = input.header().displayWindow();
        const std::vector<std::uint8_t> expected = exrfixtures::expectedRgbe(libraryRgb(file), data, display);
        ASSERT_EQ(image.width, exrfixtures::widthOf(display));
        ASSERT_EQ(image.height, exrfixtures::heightOf(display));
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image.pixels.data(),
                               image.pixels.data() + image.pixels.size()));
        const std::size_t pixelCount = expected.size() / 4;
        const ExponentStatistics statistics = computeExponentStatistics(image.pixels.data(), pixelCount);
        const reference::Statistics want = reference::statisticsOf(expected.data(), pixelCount);
        EXPECT_EQ(statistics.maximum, want.maximum);
        EXPECT_EQ(statistics.minimum, want.minimum);
        EXPECT_EQ(statistics.count, want.count);
        if (want.count > 0) {
            EXPECT_NEAR(statistics.mean, want.mean, 1e-9);
        }
    }
}

// The damaged files have no ending; the reader sees each under a name ending in .exr.
TEST(RealExrFiles, EveryDamagedFileIsRefused) {
    const fs::path damaged = exrData / "damaged";
    if (!fs::exists(damaged)) GTEST_SKIP() << "no shared test data at " << damaged;
    const std::vector<fs::path> files = filesIn(damaged, false);
    ASSERT_FALSE(files.empty());
    TemporaryDirectory directory;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const fs::path copy = directory.path / (file.filename().string() + ".exr");
        fs::copy_file(file, copy);
        try {
            readExrImage(copy.string());
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(copy.string()), std::string::npos) << e.what();
        }
        fs::remove(copy);
    }
}

} // namespace
