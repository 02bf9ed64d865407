#include "CImgHeaderCheck.h"

#include "FormatString.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace {

// The bytes of a regular file; -1 for anything else (a pipe), whose length cannot be known ahead.
long long fileBytes(std::FILE* file) {
    struct stat status {};
    if (::fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return status.st_size;
}

// Each side below 2^30, so that any count of bytes built from them below stays under 2^63.
constexpr unsigned long long largestSide = (1ull << 30) - 1;

// CImg's reading of a PNM header line: lines that are empty or comments are skipped, the next one is left
// in `line` (with leading white space skipped when `skipSpace`). The same calls as CImg's, so that both
// read the same numbers from any header.
void readHeaderLine(std::FILE* file, bool skipSpace, char (&line)[16384]) {
    int read = 0;
    while ((read = skipSpace ? std::fscanf(file, " %16383[^\n]", line)
                             : std::fscanf(file, "%16383[^\n]", line)) != EOF &&
           (line[0] == '#' || read == 0))
        std::fgetc(file);
}

std::uint32_t littleEndian32(const unsigned char* p) {
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

} // namespace

CheckedHeaderSize checkPnmHeader(std::FILE* file, const std::string& fileName) {
    char line[16384] = {};
    unsigned type = 0, width = 0, height = 0, depth = 1, largestValue = 255;
    readHeaderLine(file, false, line);
    if (std::sscanf(line, " P%u", &type) != 1 || type < 1 || type > 6)
        throw std::runtime_error(formatString("Invalid header of PNM file '%s': no type P1 to P6", fileName));
    readHeaderLine(file, true, line);
    const int count = std::sscanf(line, " %u %u %u %u", &width, &height, &depth, &largestValue);
    if (count < 2)
        throw std::runtime_error(
            formatString("Invalid header of PNM file '%s': no width and height", fileName));
    // CImg reads a third number on the size line as a depth (a volume of slices) for P4 and P5, and as the
    // largest value otherwise; P1 and P4 have no largest value.
    if (type != 1 && type != 4) {
        if (count == 2 || (count == 3 && type == 5)) {
            readHeaderLine(file, true, line);
            std::sscanf(line, "%u", &largestValue);
        } else {
            largestValue = depth;
            depth = 1;
        }
    }
    std::fgetc(file);
    const long pixelStart = std::ftell(file);
    const long long bytes = fileBytes(file);
    std::rewind(file);

    if (width == 0 || height == 0 || width > largestSide || height > largestSide)
        throw std::runtime_error(
            formatString("Invalid size of PNM file '%s': %u x %u", fileName, width, height));
    if (type != 1 && depth != 1)
        throw std::runtime_error(
            formatString("Invalid size of PNM file '%s': %u x %u x %u (a depth other than one slice)",
                         fileName, width, height, depth));
    if (bytes < 0 || pixelStart < 0) return {width, height, {}};
    // The fewest bytes that hold the pixels: a digit and a separator per plain sample, a bit per P4 pixel,
    // one or two bytes per binary sample.
    const unsigned long long pixels = 1ull * width * height;
    const unsigned long long sampleBytes = largestValue < 256 ? 1 : 2;
    unsigned long long needed = 0;
    switch (type) {
    case 1:
        needed = pixels;
        break;
    case 2:
        needed = 2 * pixels - 1;
        break;
    case 3:
        needed = 6 * pixels - 1;
        break;
    case 4:
        needed = (width + 7ull) / 8 * height;
        break;
    case 5:
        needed = pixels * sampleBytes;
        break;
    default:
        needed = 3 * pixels * sampleBytes;
        break;
    }
    const long long available = std::max(0LL, bytes - pixelStart);
    if (needed <= static_cast<unsigned long long>(available)) return {width, height, {}};
    return {width, height,
            formatString("Truncated PNM file '%s': %u x %u pixels need %llu bytes, %lld found", fileName,
                         width, height, needed, available)};
}

CheckedHeaderSize checkBmpHeader(std::FILE* file, const std::string& fileName) {
    unsigned char header[54] = {};
    const std::size_t read = std::fread(header, 1, sizeof header, file);
    const long long bytes = fileBytes(file);
    std::rewind(file);
    const auto invalid = [&](const std::string& why) {
        return std::runtime_error(formatString("Invalid header of BMP file '%s': %s", fileName, why));
    };
    if (read < sizeof header) throw invalid("shorter than 54 bytes");

    const std::uint32_t pixelOffset = littleEndian32(header + 0x0A);
    const std::uint32_t infoSize = littleEndian32(header + 0x0E);
    const std::int32_t width = static_cast<std::int32_t>(littleEndian32(header + 0x12));
    const std::int32_t storedHeight = static_cast<std::int32_t>(littleEndian32(header + 0x16));
    const unsigned bitsPerPixel = header[0x1C] | header[0x1D] << 8;
    const std::uint32_t compression = littleEndian32(header + 0x1E);
    const std::uint32_t paletteColours = littleEndian32(header + 0x2E);

    // CImg reads the fields of the 40-byte header and its later versions (108, 124 bytes), which extend it.
    if (infoSize < 40 || infoSize > 1024)
        throw invalid(formatString("information header of %u bytes", infoSize));
    if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 16 &&
        bitsPerPixel != 24 && bitsPerPixel != 32)
        throw invalid(formatString("%u bits per pixel", bitsPerPixel));
    // 3: bit fields, read as the plain layout; run-length and embedded JPEG or PNG data are not read.
    if (compression != 0 && compression != 3)
        throw invalid(formatString("compression %u (only uncompressed pixels are read)", compression));
    // A negative height means rows stored top down.
    const long long height = storedHeight < 0 ? -static_cast<long long>(storedHeight) : storedHeight;
    if (width <= 0 || height == 0 || static_cast<unsigned long long>(width) > largestSide ||
        static_cast<unsigned long long>(height) > largestSide)
        throw std::runtime_error(
            formatString("Invalid size of BMP file '%s': %d x %d", fileName, width, storedHeight));
    const unsigned long long largestPalette = bitsPerPixel < 16 ? 1ull << bitsPerPixel : 0;
    if (paletteColours > largestPalette && bitsPerPixel < 16)
        throw invalid(
            formatString("a palette of %u colours for %u bits per pixel", paletteColours, bitsPerPixel));
    if (bytes < 0) return {width, height, {}};

    // Where CImg starts reading rows: after the palette, or at the offset the header gives when that is
    // later.
    const unsigned long long palette =
        bitsPerPixel < 16 ? (paletteColours ? paletteColours : largestPalette) : 0;
    const unsigned long long rowsStart =
        std::max<unsigned long long>(pixelOffset, 14ull + infoSize + 4 * palette);
    const unsigned long long rowBytes = (1ull * width * bitsPerPixel + 31) / 32 * 4;
    const unsigned long long needed = rowBytes * static_cast<unsigned long long>(height);
    const unsigned long long available = static_cast<unsigned long long>(bytes) > rowsStart
                                             ? static_cast<unsigned long long>(bytes) - rowsStart
                                             : 0;
    if (needed <= available) return {width, height, {}};
    return {width, height,
            formatString("Truncated BMP file '%s': %d x %lld pixels need %llu bytes, %llu found", fileName,
                         width, height, needed, available)};
}
