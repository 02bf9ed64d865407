#include "PfmReader.h"

#include "RgbeReference.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::vector<std::uint8_t> pixelsOf(const DecodedImage& image) {
    return std::vector<std::uint8_t>(image.pixels.data(), image.pixels.data() + image.pixels.size());
}

// A PFM file of the given samples (rows bottom to top as stored), in the byte order the scale's sign names.
std::string pfmFile(const std::string& magic, int width, int height, const std::string& scale,
                    const std::vector<float>& samples) {
    std::string file =
        magic + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n" + scale + "\n";
    const bool bigEndian = scale[0] != '-';
    for (const float sample : samples) {
        std::uint32_t bits;
        std::memcpy(&bits, &sample, 4);
        if (bigEndian) bits = __builtin_bswap32(bits);
        file.append(reinterpret_cast<const char*>(&bits), 4);
    }
    return file;
}

// The RGBE image top row first from stored (bottom-first) samples of 1 or 3 components.
std::vector<std::uint8_t> expectedRgbe(int width, int height, int components,
                                       const std::vector<float>& samples) {
    std::vector<std::uint8_t> rgbe;
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) {
            const float* p = &samples[(std::size_t(y) * width + x) * components];
            const auto pixel = reference::rgbe(p[0], p[components == 3 ? 1 : 0], p[components == 3 ? 2 : 0]);
            rgbe.insert(rgbe.end(), pixel.begin(), pixel.end());
        }
    return rgbe;
}

std::vector<float> samplesFor(std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = std::ldexp(float(i % 7) - 1.5f, int(i % 23) - 11);
    return samples;
}

TEST(PfmReader, ColourAndGreyInBothByteOrdersRowsBottomToTop) {
    struct Case {
        const char* magic;
        int components;
        const char* scale;
    };
    const std::vector<Case> cases = {
        {"PF", 3, "-1.0"},
        {"PF", 3, "1.0"},
        {"Pf", 1, "-0.5"},
        {"Pf", 1, "2"},
    };
    TemporaryDirectory directory;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.magic) + " " + c.scale);
        const int width = 13, height = 5;
        const std::vector<float> samples = samplesFor(std::size_t(width) * height * c.components);
        const std::string path =
            directory.write("image.pfm", pfmFile(c.magic, width, height, c.scale, samples));
        const DecodedImage image = readPfmImage(path);
        EXPECT_EQ(image.layout, PixelLayout::RGBE);
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.height, height);
        EXPECT_EQ(pixelsOf(image), expectedRgbe(width, height, c.components, samples));
    }
}

TEST(PfmReader, BadInputMessages) {
    TemporaryDirectory directory;
    const std::vector<float> pixel = {1, 2, 3};
    struct Case {
        std::string name;
        std::string bytes;
        std::string message; // '%' stands for the path
    };
    const std::vector<Case> cases = {
        {"magic.pfm", "P6\n1 1\n255\n...", "Not a PFM file: '%'"},
        {"empty.pfm", "", "Not a PFM file: '%'"},
        {"zero-width.pfm", "PF\n0 1\n-1\n", "Invalid size of PFM file '%': '0 1'"},
        {"letters.pfm", "PF\n1x 1\n-1\n", "Invalid size of PFM file '%': '1x 1'"},
        {"negative.pfm", "PF\n-4 1\n-1\n", "Invalid size of PFM file '%': '-4 1'"},
        {"huge.pfm", "PF\n100000 100000\n-1\n", "Invalid size of PFM file '%': '100000 100000'"},
        {"overflowing.pfm", "PF\n5551555556 5535555556\n11\n",
         "Invalid size of PFM file '%': '5551555556 5535555556'"},
        {"no-scale.pfm", "PF\n1 1\n", "Invalid scale of PFM file '%': ''"},
        {"zero-scale.pfm", "PF\n1 1\n0\n", "Invalid scale of PFM file '%': '0'"},
        {"text-scale.pfm", "PF\n1 1\nabc\n", "Invalid scale of PFM file '%': 'abc'"},
        {"truncated.pfm", pfmFile("PF", 2, 2, "-1", pixel),
         "Truncated PFM file '%': 2 x 2 pixels need 48 bytes, 12 found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = directory.write(c.name, c.bytes);
        std::string expected = c.message;
        expected.replace(expected.find('%'), 1, path);
        try {
            readPfmImage(path);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
        }
    }
    EXPECT_THROW(readPfmImage((directory.path / "missing.pfm").string()), std::runtime_error);
}

} // namespace
