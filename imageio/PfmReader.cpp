// Portable Float Map: three text tokens ("PF" or "Pf", "width height", the scale whose sign gives the
// byte order), each ended by one white-space character, then 32-bit floats, bottom row first.
#include "PfmReader.h"

#include "FloatToRgbe.h"
#include "FormatString.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

bool isSpace(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The next header token: leading white space skipped, at most 32 characters, ended by white space
// (which is consumed). An empty token means the header ended early.
std::string readToken(std::istream& in) {
    int c = in.get();
    while (c != EOF && isSpace(c))
        c = in.get();
    std::string token;
    while (c != EOF && !isSpace(c) && token.size() <= 32) {
        token += char(c);
        c = in.get();
    }
    if (c == EOF) token.clear();
    return token;
}

bool parseDimension(const std::string& token, std::int64_t& value) {
    if (token.empty() || token.size() > 10) return false;
    value = 0;
    for (const char c : token) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value > 0;
}

std::uint32_t byteSwapped(std::uint32_t value) {
    return __builtin_bswap32(value);
}

} // namespace

DecodedImage readPfmImage(std::istream& in, const std::string& fileName) {
    const std::string magic = readToken(in);
    if (magic != "PF" && magic != "Pf")
        throw std::runtime_error(
            formatString("Not a PFM file: '%s' (the file must start with PF or Pf)", fileName));
    const int components = magic == "PF" ? 3 : 1;

    const std::string widthToken = readToken(in);
    const std::string heightToken = readToken(in);
    std::int64_t width = 0;
    std::int64_t height = 0;
    // Each side below 2^29 before multiplying, so the product cannot overflow.
    constexpr std::int64_t largestPixelCount = std::numeric_limits<std::int32_t>::max() / 4;
    if (!parseDimension(widthToken, width) || !parseDimension(heightToken, height) ||
        width > largestPixelCount || height > largestPixelCount || width * height > largestPixelCount)
        throw std::runtime_error(
            formatString("Invalid size of PFM file '%s': '%s %s'", fileName, widthToken, heightToken));

    const std::string scaleToken = readToken(in);
    char* end = nullptr;
    const double scale = std::strtod(scaleToken.c_str(), &end);
    if (scaleToken.empty() || *end != '\0' || !std::isfinite(scale) || scale == 0)
        throw std::runtime_error(formatString("Invalid scale of PFM file '%s': '%s'", fileName, scaleToken));
    const bool swap = (scale < 0) != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

    const std::size_t rowSamples = std::size_t(width) * components;
    // Refuse before allocating what the file cannot fill, so a tiny file cannot claim gigabytes.
    const std::streamoff pixelStart = in.tellg();
    if (pixelStart >= 0) {
        in.seekg(0, std::ios::end);
        const std::int64_t available = std::int64_t(in.tellg()) - pixelStart;
        in.seekg(pixelStart);
        if (available < std::int64_t(rowSamples) * height * 4)
            throw std::runtime_error(
                formatString("Truncated PFM file '%s': %d x %d pixels need %d bytes, %d found", fileName,
                             width, height, std::int64_t(rowSamples) * height * 4, available));
    }

    DecodedImage image;
    image.width = std::int32_t(width);
    image.height = std::int32_t(height);
    image.layout = PixelLayout::RGBE;
    image.pixels = PixelBuffer(std::size_t(width) * std::size_t(height) * 4);
    std::vector<std::uint32_t> samples(rowSamples);
    std::vector<float> rgbx(std::size_t(width) * 4);
    for (std::int64_t row = 0; row < height; ++row) {
        if (!in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(rowSamples * 4)))
            throw std::runtime_error(
                formatString("Truncated PFM file '%s': row %d of %d is missing", fileName, row, height));
        for (std::size_t x = 0; x < std::size_t(width); ++x)
            for (int c = 0; c < 3; ++c) {
                std::uint32_t bits = samples[x * components + (components == 3 ? c : 0)];
                if (swap) bits = byteSwapped(bits);
                std::memcpy(&rgbx[4 * x + c], &bits, 4);
            }
        // Stored bottom row first; the image's rows run top to bottom.
        floatToRgbe(rgbx.data(), std::size_t(width),
                    image.pixels.data() + std::size_t(height - 1 - row) * std::size_t(width) * 4);
    }
    return image;
}

DecodedImage readPfmImage(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
        throw std::runtime_error(
            formatString("Failed to open file '%s': %s", fileName, std::strerror(errno)));
    return readPfmImage(file, fileName);
}
