// Every picture in the shared test data (skipped when absent): RADIANCE pixels must equal stb_image's
// decoding, JPEG pixels TurboJPEG's, and files either reader rightly refuses must fail with the
// expected message instead of crashing.
#include "JpegDecoder.h"
#include "RadianceReader.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_HDR
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace {

namespace fs = std::filesystem;

const fs::path testData = KESTROVA_SHARED_TESTDATA;

std::vector<fs::path> filesEndingIn(std::initializer_list<const char*> suffixes) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(testData)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](char c) { return char(std::tolower(c)); });
        if (entry.is_regular_file() &&
            std::find(suffixes.begin(), suffixes.end(), extension) != suffixes.end())
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string relativeName(const fs::path& file) {
    return fs::relative(file, testData).generic_string();
}

// The start of the message each refused file must give; every file not listed must be read.
const std::string streamFailure = "basic_ios::clear";
const std::map<std::string, std::string> refusedRadianceFiles = {
    {"corrupt/oiio_bomb-40000.hdr", "Invalid size of RADIANCE file"},
    {"odd/imagers_old-rle_551x276.hdr", "Failed to parse rle line header 0 of RADIANCE file"},
    {"odd/not-radiance_analyze75.hdr", streamFailure}, // no line feed: the first line ends the file
    {"odd/not-radiance_softimage_A4.pic", streamFailure},
    {"odd/radiance_h_gradient_noformat.hdr", streamFailure}, // no FORMAT line: read flat, and too short
    {"odd/radiance_rgbw_noformat.pic", streamFailure},
    {"odd/radiance_Earth128_pixaspect.pic", "Not a RADIANCE file"},
    {"odd/radiance_alberta_oldrle_nomagic.hdr", "Not a RADIANCE file"},
    {"odd/radiance_cabin_oldrle_view_exposure.hdr", "Not a RADIANCE file"},
    {"odd/radiance_gamma_oldrle.pic", "Not a RADIANCE file"},
    {"odd/radiance_false_padded_res.hdr", "Invalid size of RADIANCE file"},
    {"odd/radiance_mesh_cyl_128x26.hdr", "Invalid size of RADIANCE file"},
    {"odd/radiance_dielectric_fish_128.hdr", "Invalid size of RADIANCE file"},
    {"odd/radiance_pinebark_flat_nomagic.hdr", "Not a RADIANCE file"},
    {"real-hdr/radiance_Earth_512x256.hdr", "Not a RADIANCE file"},
};

// The product of the positive EXPOSURE values of a RADIANCE header (1 without any).
double headerExposure(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    double product = 1;
    for (std::string line; std::getline(in, line) && !line.empty();)
        if (line.rfind("EXPOSURE=", 0) == 0) {
            // Some writers put EXPOSURE=0, which means nothing and is ignored.
            const double value = std::stod(line.substr(9));
            if (value > 0) product *= value;
        }
    return product;
}

TEST(RealFiles, RadianceFilesMatchStbImage) {
    if (!fs::exists(testData)) GTEST_SKIP() << "no shared test data at " << testData;
    int compared = 0;
    for (const auto& file : filesEndingIn({".hdr", ".pic"})) {
        const std::string name = relativeName(file);
        SCOPED_TRACE(name);
        const auto refused = refusedRadianceFiles.find(name);
        std::optional<DecodedImage> image;
        try {
            image = readRadianceImage(file.string());
        } catch (const std::exception& e) {
            ASSERT_NE(refused, refusedRadianceFiles.end()) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind(refused->second, 0), 0u) << e.what();
            continue;
        }
        ASSERT_EQ(refused, refusedRadianceFiles.end()) << "read a file that should be refused";
        int width = 0, height = 0, channels = 0;
        const std::unique_ptr<float, void (*)(void*)> reference(
            stbi_loadf(file.string().c_str(), &width, &height, &channels, 3), stbi_image_free);
        if (!reference) continue; // stb_image refuses files without a FORMAT line
        ASSERT_EQ(image->width, width);
        ASSERT_EQ(image->height, height);
        // stb_image keeps the stored values; the reader divides the header's EXPOSURE out, which costs one
        // more rounding to an RGBE step unless the factor is a power of two.
        const double exposure = headerExposure(file);
        std::size_t differences = 0;
        for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
            const std::uint8_t* rgbe = image->pixels.data() + 4 * i;
            const float scale = rgbe[3] ? std::ldexp(1.0f, rgbe[3] - 136) : 0.0f;
            for (int c = 0; c < 3; ++c) {
                const double expected = reference.get()[3 * i + c] / exposure;
                differences += exposure == 1 ? rgbe[c] * scale != expected
                                             : std::abs(rgbe[c] * scale - expected) > scale;
            }
        }
        EXPECT_EQ(differences, 0u);
        ++compared;
    }
    EXPECT_GT(compared, 10);
}

std::vector<std::uint8_t> decodeWithTurboJpeg(const fs::path& file, int width, int height) {
    std::ifstream in(file, std::ios::binary);
    const std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    tjhandle handle = tjInitDecompress();
    const int result =
        tjDecompress2(handle, reinterpret_cast<const unsigned char*>(jpeg.data()),
                      static_cast<unsigned long>(jpeg.size()), rgb.data(), width, 0, height, TJPF_RGB, 0);
    tjDestroy(handle);
    if (result != 0) rgb.clear(); // an error, or warnings about damaged data
    return rgb;
}

// The stored picture (storedWidth pixels wide) turned as EXIF orientation 1 to 8 says, built pixel by
// pixel from the orientation's definition: 2 mirrors, 3 turns half, 4 flips, 5 transposes, 6 turns a
// quarter clockwise, 7 transverses, 8 turns a quarter anticlockwise.
std::vector<std::uint8_t> oriented(const std::vector<std::uint8_t>& stored, int storedWidth, int storedHeight,
                                   int orientation) {
    const bool turned = orientation >= 5;
    const int width = turned ? storedHeight : storedWidth, height = turned ? storedWidth : storedHeight;
    std::vector<std::uint8_t> out(stored.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int sx = x, sy = y;
            switch (orientation) {
            case 2:
                sx = width - 1 - x;
                break;
            case 3:
                sx = width - 1 - x, sy = height - 1 - y;
                break;
            case 4:
                sy = height - 1 - y;
                break;
            case 5:
                sx = y, sy = x;
                break;
            case 6:
                sx = y, sy = width - 1 - x;
                break;
            case 7:
                sx = height - 1 - y, sy = width - 1 - x;
                break;
            case 8:
                sx = height - 1 - y, sy = x;
                break;
            default:
                break;
            }
            for (int c = 0; c < 3; ++c)
                out[(std::size_t(y) * width + x) * 3 + c] =
                    stored[(std::size_t(sy) * storedWidth + sx) * 3 + c];
        }
    return out;
}

// The orientation the shared test data's name announces ("..._exif_orientation6.jpg"), else 1.
int announcedOrientation(const std::string& name) {
    const std::size_t at = name.find("orientation");
    if (at == std::string::npos || at + 11 >= name.size()) return 1;
    const char digit = name[at + 11];
    return digit >= '1' && digit <= '8' ? digit - '0' : 1;
}

const std::map<std::string, std::string> refusedJpegFiles = {
    {"corrupt/oiio_jpeg_bomb-65500x65500.jpg", "Invalid size of JPEG file"},
    {"corrupt/oiio_jpeg_bomb-progressive-65500x65500.jpg", "Invalid size of JPEG file"},
    {"odd/jpeg_12bit_monkey12.jpg", "Failed to decode JPEG file"},
    {"odd/png_named_jpeg_pixexid_3000x1500.jpeg", "Failed to decode JPEG file"},
};

TEST(RealFiles, JpegFilesMatchTurboJpegOrFailCleanly) {
    if (!fs::exists(testData)) GTEST_SKIP() << "no shared test data at " << testData;
    int compared = 0;
    for (const auto& file : filesEndingIn({".jpg", ".jpeg"})) {
        const std::string name = relativeName(file);
        SCOPED_TRACE(name);
        const bool damaged = name.rfind("corrupt/", 0) == 0;
        const auto refused = refusedJpegFiles.find(name);
        std::optional<DecodedImage> image;
        testing::internal::CaptureStderr(); // libjpeg's warnings about damaged files
        try {
            image = decodeJpegImage(file.string());
            // A gain map makes an HDR picture (its own tests compare it with the formula); its SDR base
            // alone is the picture as stored.
            if (image->hasGainMap) {
                EXPECT_EQ(image->layout, PixelLayout::RGBE);
                DecodeControl baseOnly;
                baseOnly.gainMapBaseOnly = true;
                image = decodeJpegImage(file.string(), baseOnly);
            }
        } catch (const std::runtime_error& e) {
            testing::internal::GetCapturedStderr();
            // Damaged files may fail with any libjpeg message; the others must fail as listed.
            if (damaged && refused == refusedJpegFiles.end()) continue;
            ASSERT_NE(refused, refusedJpegFiles.end()) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind(refused->second, 0), 0u) << e.what();
            continue;
        }
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(refused, refusedJpegFiles.end()) << "decoded a file that should be refused";
        ASSERT_TRUE(image.has_value());
        // A profile other than sRGB's is converted to linear light (its own tests compare it with Little
        // CMS); the rest are the decoded bytes.
        const bool converted =
            std::any_of(image->notes.begin(), image->notes.end(), [](const std::string& note) {
                return note.find("converted to linear Rec.709") != std::string::npos;
            });
        if (converted) {
            EXPECT_EQ(image->layout, PixelLayout::RGBE);
            EXPECT_EQ(image->pixels.size(), std::size_t(image->width) * image->height * 4);
            continue;
        }
        ASSERT_EQ(image->pixels.size(), std::size_t(image->width) * image->height * 3);
        // TurboJPEG decodes the picture as stored; the decoder turns it as the EXIF orientation says.
        const int orientation = announcedOrientation(name);
        const bool turned = orientation >= 5;
        const int storedWidth = turned ? image->height : image->width;
        const int storedHeight = turned ? image->width : image->height;
        const auto stored = decodeWithTurboJpeg(file, storedWidth, storedHeight);
        if (stored.empty()) continue; // CMYK, or damaged
        const auto reference = oriented(stored, storedWidth, storedHeight, orientation);
        EXPECT_TRUE(std::equal(reference.begin(), reference.end(), image->pixels.data()))
            << "differs from TurboJPEG turned by orientation " << orientation;
        ++compared;
    }
    EXPECT_GT(compared, 10);
}

} // namespace
