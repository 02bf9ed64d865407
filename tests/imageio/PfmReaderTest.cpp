/*
 * Builds PFM files in memory, reads them with readPfmImage and compares the RGBE pixels, messages
 * and callbacks that come back. pfmFile and expectedRgbe start from one array of samples in stored
 * order: the first writes it out, the second turns the rows over and encodes them with
 * reference::rgbe, so both must agree on that order. Refused inputs are checked by the start of
 * their message, and DecodeControl by what its callbacks see and by where the reader stops.
 */
#include "PfmReader.h"

#include "RgbeReference.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sstream>

namespace {

std::vector<std::uint8_t> pixelsOf(const DecodedImage& image) {
    return std::vector<std::uint8_t>(image.pixels.data(), image.pixels.data() + image.pixels.size());
}

// A PFM file of the given samples (rows bottom to top as stored), in the byte order the scale's sign names.
std::string pfmFile(const std::string& magic, int width, int height, const std::string& scale,
                    const std::vector<float>& samples) {
    std::string file =
        magic + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n" + scale + "\n";
    // A scale without a leading minus counts as big-endian, so "2" and "1.0" both lead to swapped
    // samples.
    const bool bigEndian = scale[0] != '-';
    for (const float sample : samples) {
        std::uint32_t bits;
        std::memcpy(&bits, &sample, 4);
        // The swap relies on a little-endian machine, where the bits in memory already have the
        // order a negative scale names: 1.0f is appended as 00 00 80 3F for "-1" and as 3F 80 00
        // 00 for "1".
        if (bigEndian) bits = __builtin_bswap32(bits);
        file.append(reinterpret_cast<const char*>(&bits), 4);
    }
    return file;
}

// The RGBE image top row first from stored (bottom-first) samples of 1 or 3 components.
std::vector<std::uint8_t> expectedRgbe(int width, int height, int components,
                                       const std::vector<float>& samples) {
    std::vector<std::uint8_t> rgbe;
    // Counting down turns the image over: at height 5, stored row 4 comes out first.
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) {
            const float* p = &samples[(std::size_t(y) * width + x) * components];
            // A grey sample is repeated for all three components; p[1] would already belong to the
            // next pixel, or lie past the end at the last one.
            const auto pixel = reference::rgbe(p[0], p[components == 3 ? 1 : 0], p[components == 3 ? 2 : 0]);
            rgbe.insert(rgbe.end(), pixel.begin(), pixel.end());
        }
    return rgbe;
}

// Samples from -1.5 to 4.5 times 2^-11 to 2^11, so negative values and very different exponents
// occur. The periods 7 and 23 share no factor, so a sample repeats only after 161 others, which
// makes a shifted or swapped one show up.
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
    // The scales 0.5 and 2 are there for their size as well as their sign: the expected pixels
    // come from the samples as they are, so a reader that multiplied by the scale would fail.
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
    // The 12 sample bytes alone, got by cutting off as many characters as the header has, for
    // cases that write a header of their own.
    const std::string pixelBytes =
        pfmFile("PF", 1, 1, "-1", pixel).substr(std::string("PF\n1 1\n-1\n").size());
    const std::string cutScale = "-1." + std::string(29, '0');
    struct Case {
        std::string name;
        std::string bytes;
        std::string message; // '%' stands for the path
    };
    // Each side of 100000 x 100000 fits an int but the product, 10^10, does not fit 32 bits. The
    // sides of the overflowing case are themselves beyond 32 bits, and cut down to them would look
    // like valid positive sizes. The truncated case has one pixel of 12 bytes where 2 x 2 x 3
    // floats need 48.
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
        // A token past the longest one read is refused rather than cut, its tail taken for samples.
        {"long-scale.pfm", pfmFile("PF", 1, 1, cutScale + "0000000000", pixel),
         "Invalid header of PFM file '%': '" + cutScale + "...' is longer than 32 characters"},
        {"long-width.pfm", "PF\n" + std::string(40, '1') + " 1\n-1\n" + pixelBytes,
         "Invalid header of PFM file '%': '" + std::string(32, '1') + "...' is longer than 32 characters"},
        {"long-magic.pfm", "PF" + std::string(40, 'F') + "\n1 1\n-1\n", "Not a PFM file: '%'"},
        // CR LF line ends: the LF left after the header is one byte too many.
        {"crlf.pfm", "PF\r\n1 1\r\n-1\r\n" + pixelBytes,
         "Invalid PFM file '%': 1 x 1 pixels need 12 bytes, 13 found; the header lines end with two "
         "characters (CR LF?) instead of one"},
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
            // rfind from position 0 succeeds only if the message starts with the expected text, so
            // a message may go on after it.
            EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
        }
    }
    EXPECT_THROW(readPfmImage((directory.path / "missing.pfm").string()), std::runtime_error);
}

TEST(PfmReader, LongestTokensAndTrailingBytesAreRead) {
    // A 32-character scale is still a token; data longer by more than a byte is read from its start.
    const std::string scale = "-1." + std::string(29, '0');
    const std::vector<float> samples = samplesFor(6);
    // A trailer of exactly one byte is left out because BadInputMessages expects that length to be
    // refused.
    for (const std::string& trailer : {std::string(), std::string("\n\n"), std::string(100, 'x')}) {
        SCOPED_TRACE(trailer.size());
        std::istringstream in(pfmFile("PF", 2, 1, scale, samples) + trailer);
        EXPECT_EQ(pixelsOf(readPfmImage(in, "long.pfm")), expectedRgbe(2, 1, 3, samples));
    }
}

TEST(PfmReader, DecodeControlChecksTheSizeFirstThenCancelsAndReportsBetweenRows) {
    const int width = 3, height = 40;
    const std::string file = pfmFile("Pf", width, height, "-1", samplesFor(std::size_t(width) * height));

    // A refusing size check sees the header's size and stops the reader before it takes any memory.
    DecodeControl refusing;
    // Zero differs from both sides of the file, so the checks below also fail if checkSize is not
    // called.
    int checkedWidth = 0, checkedHeight = 0;
    refusing.checkSize = [&](int w, int h) {
        checkedWidth = w;
        checkedHeight = h;
        throw std::runtime_error("too large");
    };
    refusing.progress = [](double) { ADD_FAILURE() << "progress before the size was accepted"; };
    std::istringstream refused(file);
    EXPECT_THROW(readPfmImage(refused, "a.pfm", refusing), std::runtime_error);
    EXPECT_EQ(checkedWidth, width);
    EXPECT_EQ(checkedHeight, height);
    // The 3 x 40 grey floats are the last 480 bytes, so the stream must stand right behind the
    // header.
    EXPECT_EQ(refused.tellg(), std::streampos(file.size() - std::size_t(width) * height * 4))
        << "no sample was read";

    // Progress rises to 1 and the image is the one read without control.
    DecodeControl watching;
    std::vector<double> shares;
    watching.progress = [&](double done) { shares.push_back(done); };
    std::istringstream watched(file);
    // Reading uses up a stream, so the comparison needs a second one over the same bytes.
    std::istringstream plain(file);
    EXPECT_EQ(pixelsOf(readPfmImage(watched, "a.pfm", watching)), pixelsOf(readPfmImage(plain, "a.pfm")));
    ASSERT_GE(shares.size(), 2u);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_EQ(shares.front(), 0.0);
    EXPECT_EQ(shares.back(), 1.0);

    // Cancelled part-way: the reader stops between rows.
    std::atomic<bool> cancel{false};
    DecodeControl cancelling;
    cancelling.cancel = &cancel;
    int reports = 0;
    // The callback sets the flag itself at half way, so the cancellation falls at a known point of
    // the image and does not depend on timing.
    cancelling.progress = [&](double done) {
        ++reports;
        if (done >= 0.5) cancel = true;
    };
    std::istringstream cancelled(file);
    EXPECT_THROW(readPfmImage(cancelled, "a.pfm", cancelling), DecodeCancelled);
    EXPECT_LT(reports, height) << "rows after the cancellation were not reported";
}

} // namespace
