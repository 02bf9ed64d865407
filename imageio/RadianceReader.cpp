// RADIANCE picture files (Greg Ward's RGBE format, see "Real Pixels" in Graphics Gems II and the
// Radiance file format notes): a text header closed by an empty line, a resolution line, then pixels
// of four bytes R, G, B and a shared exponent E, either flat or as new-style run-length scanlines.
#include "RadianceReader.h"

#include "FileStream.h"
#include "FormatString.h"
#include "RadianceView.h"
#include "RunLengthPixels.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace {

std::string trimmed(const std::string& text) {
    const char* const whiteSpace = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(whiteSpace);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(whiteSpace) - first + 1);
}

bool startsWithIgnoringAsciiCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != lower(prefix[i])) return false;
    return true;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whole-line match of "^-Y (\d+) \+X (\d+).*" in the ECMAScript grammar, where '.' matches anything but
// CR and LF. Matched by hand: std::regex recurses per character, so a long line could exhaust the stack.
bool matchResolution(const std::string& line, std::string& height, std::string& width) {
    std::size_t i = 0;
    const auto literal = [&](const char* text) {
        const std::size_t length = std::strlen(text);
        if (line.compare(i, length, text) != 0) return false;
        i += length;
        return true;
    };
    const auto digits = [&](std::string& number) {
        const std::size_t first = i;
        while (i < line.size() && isDigit(line[i]))
            ++i;
        number = line.substr(first, i - first);
        return !number.empty();
    };
    return literal("-Y ") && digits(height) && literal(" +X ") && digits(width) &&
           line.find_first_of("\r\n", i) == std::string::npos;
}

struct RadianceHeader {
    bool formatSeen = false;
    RadianceView view;
};

// Reads the header up to its closing empty line.
RadianceHeader readHeader(std::istream& in, const std::string& fileName) {
    std::string line;
    std::getline(in, line);
    const std::string magic = trimmed(line);
    if (magic != "#?RADIANCE" && magic != "#?RGBE")
        throw std::runtime_error(formatString("Not a RADIANCE file: '%s' (%s)", fileName, line));

    RadianceHeader header;
    for (;;) {
        std::getline(in, line);
        if (line.empty()) return header;
        if (line[0] == '#') continue;
        if (line.compare(0, 5, "VIEW=") == 0) header.view.add(line.substr(5));
        if (startsWithIgnoringAsciiCase(line, "FORMAT")) {
            header.formatSeen = true;
            if (line != "FORMAT=32-bit_rle_rgbe")
                throw std::runtime_error(
                    formatString("Invalid format of RADIANCE file '%s': '%s'", fileName, line));
        }
    }
}

// Fewest bytes a run-length scanline of the given width can take: its header and, per channel, runs of
// 127 values at two bytes each. A file shorter than H such scanlines cannot hold the image.
std::int64_t smallestScanlineBytes(std::int64_t width) {
    return 4 + 4 * 2 * ((width + 126) / 127);
}

} // namespace

namespace {

// `fd`, when not -1, is the open file behind `in`, for a second reader of the pixel data.
DecodedImage readRadianceImage(std::istream& in, const std::string& fileName, int fd,
                               const DecodeControl& control) {
    in.exceptions(std::ios::eofbit | std::ios::failbit | std::ios::badbit);
    const RadianceHeader header = readHeader(in, fileName);
    const bool formatSeen = header.formatSeen;

    std::string line;
    std::getline(in, line);
    std::string heightDigits;
    std::string widthDigits;
    if (!matchResolution(line, heightDigits, widthDigits))
        throw std::runtime_error(formatString("Invalid size of RADIANCE file '%s': '%s'", fileName, line));
    const std::int32_t height = std::stoi(heightDigits);
    const std::int32_t width = std::stoi(widthDigits);
    // An empty image would give an empty texture, and W x H x 4 must fit the 32-bit sizes downstream.
    const std::int64_t pixelCount = std::int64_t(width) * height; // below 2^62: cannot overflow
    if (width == 0 || height == 0 || pixelCount > std::numeric_limits<std::int32_t>::max() / 4)
        throw std::runtime_error(formatString("Invalid size of RADIANCE file '%s': '%s'", fileName, line));
    const std::int64_t byteCount = pixelCount * 4;
    control.sizeKnown(width, height);

    const std::streamoff pixelStart = in.tellg();
    in.seekg(0, std::ios::end);
    const std::int64_t fileBytes = std::int64_t(in.tellg()) - pixelStart;
    in.seekg(pixelStart);

    const bool runLength = width >= 8 && width <= 65535 && formatSeen && fileBytes != byteCount;
    // Refuse before allocating what the file cannot fill, so a tiny file cannot claim gigabytes.
    if (!runLength && fileBytes < byteCount) in.setstate(std::ios::eofbit | std::ios::failbit);
    if (runLength && fileBytes < height * smallestScanlineBytes(width))
        refuseShortRunLengthData(in, fileBytes, width, height, fileName);

    DecodedImage image;
    image.width = width;
    image.height = height;
    image.layout = PixelLayout::RGBE;
    if (header.view.wholeAngularMap()) {
        // A renderer's 360 degree angular fisheye is the light-probe layout.
        SpherePlacement placement;
        placement.layout = SphereLayout::Angular;
        image.placement = placement;
        image.notes.push_back("angular map (the header's VIEW is a 360 degree angular fisheye)");
    }
    image.pixels = PixelBuffer(static_cast<std::size_t>(byteCount));
    if (runLength) {
        const PixelDataFile pixelData{fd, std::int64_t(pixelStart)};
        readRunLengthPixels(in, fileBytes, width, height, image.pixels.data(), fileName,
                            fd >= 0 ? &pixelData : nullptr, control);
    } else {
        // Flat pixels in bands of rows, so that a cancellation is seen within one band.
        const std::int64_t rowBytes = std::int64_t(width) * 4;
        const std::int32_t bandRows =
            static_cast<std::int32_t>(std::max<std::int64_t>(1, (4 << 20) / rowBytes));
        for (std::int32_t y = 0; y < height; y += bandRows) {
            control.rowsDone(y, height);
            const std::int32_t rows = std::min(bandRows, height - y);
            in.read(reinterpret_cast<char*>(image.pixels.data() + rowBytes * y),
                    static_cast<std::streamsize>(rowBytes * rows));
            if (in) control.rgbeRowsReady(image.pixels.data() + rowBytes * y, y, rows);
        }
        control.rowsDone(height, height);
    }
    return image;
}

} // namespace

DecodedImage readRadianceImage(std::istream& in, const std::string& fileName, const DecodeControl& control) {
    return readRadianceImage(in, fileName, -1, control);
}

DecodedImage readRadianceImage(const std::string& fileName, const DecodeControl& control) {
    const FileDescriptor file(fileName);
    PositionalReadBuffer buffer(file.get());
    std::istream in(&buffer);
    return readRadianceImage(in, fileName, file.get(), control);
}
