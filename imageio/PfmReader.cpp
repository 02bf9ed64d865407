// Portable Float Map: three text tokens ("PF" or "Pf", "width height", the scale whose sign gives the
// byte order), each ended by one white-space character, then 32-bit floats, bottom row first.
#include "PfmReader.h"

#include "FloatToRgbe.h"
#include "FormatString.h"
#include "TextNumber.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

bool isSpace(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Longer than any magic, size or scale a writer puts in a header.
constexpr std::size_t longestToken = 32;

// The next header token: leading white space skipped, ended by white space (which is consumed). An
// empty token means the header ended early. Reading stops after longestToken characters; tooLong then
// tells that more followed.
std::string readToken(std::istream& in, bool& tooLong) {
    int c = in.get();
    while (c != EOF && isSpace(c))
        c = in.get();
    std::string token;
    while (c != EOF && !isSpace(c) && token.size() < longestToken) {
        token += char(c);
        c = in.get();
    }
    tooLong = c != EOF && !isSpace(c);
    if (c == EOF) token.clear();
    return token;
}

// A token after the magic: one too long is refused, since cutting it would leave its tail to be read as
// pixels.
std::string readHeaderToken(std::istream& in, const std::string& fileName) {
    bool tooLong = false;
    const std::string token = readToken(in, tooLong);
    if (tooLong)
        throw std::runtime_error(
            formatString("Invalid header of PFM file '%s': '%s...' is longer than %d characters", fileName,
                         token, longestToken));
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

PfmHeader readPfmHeader(std::istream& in, const std::string& fileName) {
    bool longMagic = false;
    const std::string magic = readToken(in, longMagic);
    if (longMagic || (magic != "PF" && magic != "Pf"))
        throw std::runtime_error(
            formatString("Not a PFM file: '%s' (the file must start with PF or Pf)", fileName));
    const int components = magic == "PF" ? 3 : 1;

    const std::string widthToken = readHeaderToken(in, fileName);
    const std::string heightToken = readHeaderToken(in, fileName);
    std::int64_t width = 0;
    std::int64_t height = 0;
    // Each side below 2^29 before multiplying, so the product cannot overflow.
    constexpr std::int64_t largestPixelCount = std::numeric_limits<std::int32_t>::max() / 4;
    if (!parseDimension(widthToken, width) || !parseDimension(heightToken, height) ||
        width > largestPixelCount || height > largestPixelCount || width * height > largestPixelCount)
        throw std::runtime_error(
            formatString("Invalid size of PFM file '%s': '%s %s'", fileName, widthToken, heightToken));

    const std::string scaleToken = readHeaderToken(in, fileName);
    const std::optional<double> scale = parseDecimal(scaleToken);
    if (!scale || *scale == 0)
        throw std::runtime_error(formatString("Invalid scale of PFM file '%s': '%s'", fileName, scaleToken));
    // Refuse before allocating what the file cannot fill, so a tiny file cannot claim gigabytes.
    const std::streamoff pixelStart = in.tellg();
    if (pixelStart >= 0) {
        in.seekg(0, std::ios::end);
        const std::int64_t available = std::int64_t(in.tellg()) - pixelStart;
        in.seekg(pixelStart);
        const std::int64_t needed = width * components * height * 4;
        if (available < needed)
            throw std::runtime_error(
                formatString("Truncated PFM file '%s': %d x %d pixels need %d bytes, %d found", fileName,
                             width, height, needed, available));
        // The header ends with one white-space character; a second one (the LF of CR LF line ends) would
        // shift every sample by a byte.
        if (available == needed + 1)
            throw std::runtime_error(formatString(
                "Invalid PFM file '%s': %d x %d pixels need %d bytes, %d found; the header lines end with "
                "two characters (CR LF?) instead of one",
                fileName, width, height, needed, available));
    }
    return PfmHeader{width, height, components, *scale < 0, std::int64_t(pixelStart)};
}

DecodedImage readPfmImage(std::istream& in, const std::string& fileName, const DecodeControl& control) {
    const PfmHeader header = readPfmHeader(in, fileName);
    const std::int64_t width = header.width, height = header.height;
    const int components = header.components;
    const bool swap = header.littleEndian != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    const std::size_t rowSamples = std::size_t(width) * components;
    control.sizeKnown(int(width), int(height));
    control.rowsDone(0, height);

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
        control.rowsDone(row + 1, height);
    }
    return image;
}

DecodedImage readPfmImage(const std::string& fileName, const DecodeControl& control) {
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
        throw std::runtime_error(
            formatString("Failed to open file '%s': %s", fileName, std::strerror(errno)));
    return readPfmImage(file, fileName, control);
}
