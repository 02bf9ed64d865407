// RADIANCE picture files (Greg Ward's RGBE format, see "Real Pixels" in Graphics Gems II and the
// Radiance file format notes): a text header closed by an empty line, a resolution line, then pixels
// of four bytes R, G, B and a shared exponent E, either flat or as new-style run-length scanlines.
#include "RadianceReader.h"

#include "FileStream.h"
#include "FormatString.h"
#include "ImageOrientation.h"
#include "RadianceResolution.h"
#include "RadianceView.h"
#include "RgbeConversions.h"
#include "RunLengthPixels.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <vector>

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

struct RadianceHeader {
    bool formatSeen = false;
    bool xyz = false; // 32-bit_rle_xyze: CIE XYZ instead of RGB
    // The product of every EXPOSURE value: the pixels are the scene's values times it.
    double exposure = 1;
    std::vector<std::string> notes;
    RadianceView view;
};

// An EXPOSURE value as the number it is in any locale; 0 when it is not a positive, finite number.
double exposureValue(const std::string& text) {
    const std::string value = trimmed(text);
    double number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    const bool valid =
        error == std::errc() && end == value.data() + value.size() && std::isfinite(number) && number > 0;
    return valid ? number : 0;
}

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
        if (line.compare(0, 9, "EXPOSURE=") == 0) {
            if (const double value = exposureValue(line.substr(9)))
                header.exposure *= value;
            else
                header.notes.push_back(
                    formatString("'%s' in the header is not a positive number: ignored", line));
        }
        if (startsWithIgnoringAsciiCase(line, "FORMAT")) {
            header.formatSeen = true;
            header.xyz = line == "FORMAT=32-bit_rle_xyze";
            if (line != "FORMAT=32-bit_rle_rgbe" && !header.xyz)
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
    const std::optional<RadianceResolution> resolution = parseRadianceResolution(line);
    // An empty image would give an empty texture, and W x H x 4 must fit the 32-bit sizes downstream.
    // Counts have at most ten digits: their product cannot overflow.
    if (!resolution || resolution->scanlines == 0 || resolution->scanlinePixels == 0 ||
        resolution->scanlines * resolution->scanlinePixels > std::numeric_limits<std::int32_t>::max() / 4)
        throw std::runtime_error(formatString("Invalid size of RADIANCE file '%s': '%s'", fileName, line));
    // Decoded as stored, scanlines as rows, then turned.
    const auto height = std::int32_t(resolution->scanlines);
    const auto width = std::int32_t(resolution->scanlinePixels);
    const std::int64_t pixelCount = std::int64_t(width) * height;
    const std::int64_t byteCount = pixelCount * 4;
    const bool turned = orientationSwapsSides(resolution->orientation);
    control.sizeKnown(turned ? height : width, turned ? width : height);
    // Rows that are changed after decoding are not handed out as final.
    const bool changed = resolution->orientation != 1 || header.xyz || header.exposure != 1;
    DecodeControl decodeControl = control;
    if (changed) decodeControl.rgbeRowsDecoded = nullptr;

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
                            fd >= 0 ? &pixelData : nullptr, decodeControl);
    } else {
        // Flat pixels in bands of rows, so that a cancellation is seen within one band.
        const std::int64_t rowBytes = std::int64_t(width) * 4;
        const std::int32_t bandRows =
            static_cast<std::int32_t>(std::max<std::int64_t>(1, (4 << 20) / rowBytes));
        for (std::int32_t y = 0; y < height; y += bandRows) {
            decodeControl.rowsDone(y, height);
            const std::int32_t rows = std::min(bandRows, height - y);
            in.read(reinterpret_cast<char*>(image.pixels.data() + rowBytes * y),
                    static_cast<std::streamsize>(rowBytes * rows));
            if (in) decodeControl.rgbeRowsReady(image.pixels.data() + rowBytes * y, y, rows);
        }
        decodeControl.rowsDone(height, height);
    }
    image.notes.insert(image.notes.end(), header.notes.begin(), header.notes.end());
    if (header.xyz) {
        transformRgbe(image.pixels.data(), std::size_t(pixelCount), rec709FromXyz());
        image.notes.push_back("CIE XYZ pixels (32-bit_rle_xyze) converted to Rec.709");
    }
    if (header.exposure != 1) {
        divideRgbe(image.pixels.data(), std::size_t(pixelCount), header.exposure);
        image.notes.push_back(formatString(
            "the header's EXPOSURE (%g in all) divided out: the stored values are %g times the ones shown",
            header.exposure, header.exposure));
    }
    if (resolution->orientation != 1) {
        applyOrientation(image, resolution->orientation);
        image.notes.push_back(formatString("scanlines stored as '%s', turned upright", line));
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
