// The OpenEXR reference images of the shared test data (skipped when absent): every real file reads,
// its RGBE pixels and exponent statistics equal those computed from the library's own full-frame read
// of its float values (converted to Rec.709 when the file names other primaries); every damaged file is
// refused with an exception.
#include "ExponentStatistics.h"
#include "ExrReader.h"

#include "ExrFixtures.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <ImfStandardAttributes.h>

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

// The library's conversion of RGB in the file's primaries to Rec.709, when the file names others.
bool convertToRec709(const Imf::Header& header, std::vector<float>& rgb) {
    if (!Imf::hasChromaticities(header) || Imf::chromaticities(header) == Imf::Chromaticities()) return false;
    const Imath::M44f matrix =
        Imf::RGBtoXYZ(Imf::chromaticities(header), 1) * Imf::XYZtoRGB(Imf::Chromaticities(), 1);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        const Imath::V3f colour = Imath::V3f(rgb[i], rgb[i + 1], rgb[i + 2]) * matrix;
        std::copy(&colour[0], &colour[0] + 3, rgb.begin() + std::ptrdiff_t(i));
    }
    return true;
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
        std::vector<float> rgb = libraryRgb(file);
        const bool converted = convertToRec709(input.header(), rgb);
        const std::vector<std::uint8_t> expected = exrfixtures::expectedRgbe(rgb, data, display);
        ASSERT_EQ(image.width, exrfixtures::widthOf(display));
        ASSERT_EQ(image.height, exrfixtures::heightOf(display));
        if (converted) {
            // The same conversion, in another order of float operations: equal within a mantissa step.
            const std::size_t pixelCount = expected.size() / 4;
            const std::vector<float> want = exrfixtures::rgbeToFloats(expected.data(), pixelCount);
            const std::vector<float> got = exrfixtures::rgbeToFloats(image.pixels.data(), pixelCount);
            for (std::size_t i = 0; i < want.size(); ++i)
                ASSERT_NEAR(got[i], want[i],
                            std::max({want[i - i % 3], want[i - i % 3 + 1], want[i - i % 3 + 2]}) / 64)
                    << "value " << i;
            EXPECT_EQ(image.notes,
                      std::vector<std::string>{"converted from the file's primaries to Rec.709"});
            continue;
        }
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

// The CIE XYZ image shows the colours of its Rec.709 twin: the mean colour of the picture agrees.
TEST(RealExrFiles, XyzImageLooksLikeItsRec709Twin) {
    const fs::path xyz = exrData / "Chromaticities_XYZ.exr",
                   rec709 = exrData / "Chromaticities_Rec709_YC.exr";
    if (!fs::exists(xyz) || !fs::exists(rec709)) GTEST_SKIP() << "no shared test data at " << exrData;
    const auto meanColour = [](const fs::path& file) {
        const DecodedImage image = readExrImage(file.string());
        const std::size_t pixelCount = std::size_t(image.width) * image.height;
        const std::vector<float> rgb = exrfixtures::rgbeToFloats(image.pixels.data(), pixelCount);
        std::array<double, 3> mean = {0, 0, 0};
        for (std::size_t i = 0; i < rgb.size(); ++i)
            mean[i % 3] += rgb[i] / double(pixelCount);
        return mean;
    };
    const std::array<double, 3> fromXyz = meanColour(xyz), fromRec709 = meanColour(rec709);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(fromXyz[c], fromRec709[c], 0.05 * fromRec709[c]) << "channel " << c;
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
