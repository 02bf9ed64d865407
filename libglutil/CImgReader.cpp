// The only translation unit that compiles CImg: it is a very large header.
#define cimg_display 0
#define cimg_verbosity 0
#define cimg_use_jpeg
#define cimg_use_png
#define cimg_use_tiff
// Defence in depth: even an accidental route to cimg::system would run nothing.
#define cimg_no_system_calls
// jpeglib.h, included by CImg, needs the FILE type declared first.
#include <cstdio>
// clang-format off
#include <CImg.h>
// clang-format on

#include "CImgReader.h"

#include "FormatString.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <memory>

using cimg_library::CImg;
using cimg_library::CImgException;
using cimg_library::CImgIOException;

namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

std::string lowerCaseExtension(const std::string& fileName) {
    const std::size_t slash = fileName.find_last_of('/');
    const std::size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = fileName.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// The format of a file by its extension, as CImg names it ("jpg", "png", "tif", "pnm", "bmp").
std::string formatByExtension(const std::string& extension) {
    static const struct {
        const char* extension;
        const char* format;
    } table[] = {{"jpg", "jpg"}, {"jpeg", "jpg"}, {"jpe", "jpg"},  {"jfif", "jpg"}, {"jif", "jpg"},
                 {"png", "png"}, {"tif", "tif"},  {"tiff", "tif"}, {"ppm", "pnm"},  {"pgm", "pnm"},
                 {"pnm", "pnm"}, {"pbm", "pnm"},  {"pnk", "pnm"},  {"bmp", "bmp"}};
    for (const auto& entry : table)
        if (extension == entry.extension) return entry.format;
    return {};
}

// The format of a file by its leading bytes; empty when none of the in-process decoders applies.
std::string formatBySignature(std::FILE* file) {
    unsigned char head[8] = {};
    const std::size_t n = std::fread(head, 1, sizeof head, file);
    std::rewind(file);
    const auto startsWith = [&](std::initializer_list<unsigned char> bytes) {
        return n >= bytes.size() && std::equal(bytes.begin(), bytes.end(), head);
    };
    if (startsWith({0xFF, 0xD8, 0xFF})) return "jpg";
    if (startsWith({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return "png";
    if (startsWith({'I', 'I', '*', 0}) || startsWith({'M', 'M', 0, '*'})) return "tif";
    if (startsWith({'B', 'M'})) return "bmp";
    if (n >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6') return "pnm";
    return {};
}

// Decodes from an open file, so that CImg's by-name fallbacks to external converters are out of reach;
// TIFF goes by name because libtiff opens the file itself.
CImg<unsigned char> decode(const std::string& format, std::FILE* file, const std::string& fileName) {
    CImg<unsigned char> image;
    if (format == "jpg")
        image.load_jpeg(file);
    else if (format == "png")
        image.load_png(file);
    else if (format == "pnm")
        image.load_pnm(file);
    else if (format == "bmp")
        image.load_bmp(file);
    else if (format == "tif")
        image.load_tiff(fileName.c_str());
    else
        throw CImgIOException("%s", "unknown image format");
    return image;
}

DecodedImage toRgb(const CImg<unsigned char>& image) {
    if (image.is_empty()) throw CImgIOException("%s", "empty image");
    // Only the first slice of a volume (the first page of a multi-page TIFF) is shown.
    return interleaveAsRgb(image.data(), static_cast<int>(image.width()), static_cast<int>(image.height()),
                           static_cast<int>(image.spectrum()), static_cast<int>(image.depth()));
}

} // namespace

DecodedImage interleaveAsRgb(const unsigned char* planes, int width, int height, int channels, int depth) {
    DecodedImage result;
    result.width = width;
    result.height = height;
    result.layout = PixelLayout::RGB;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    result.pixels = PixelBuffer(count * 3);
    // Grey (and grey with alpha) is repeated into all three components; further channels are dropped.
    const std::size_t channelSize = count * static_cast<std::size_t>(depth);
    const unsigned char* red = planes;
    const unsigned char* green = channels >= 3 ? planes + channelSize : planes;
    const unsigned char* blue = channels >= 3 ? planes + 2 * channelSize : planes;
    std::uint8_t* out = result.pixels.data();
    for (std::size_t i = 0; i < count; ++i) {
        out[3 * i] = red[i];
        out[3 * i + 1] = green[i];
        out[3 * i + 2] = blue[i];
    }
    return result;
}

DecodedImage readImageFile(const std::string& fileName) {
    try {
        File file(std::fopen(fileName.c_str(), "rb"));
        if (!file) throw CImgIOException("%s", "cannot open the file");
        const std::string byExtension = formatByExtension(lowerCaseExtension(fileName));
        const std::string bySignature = formatBySignature(file.get());
        CImg<unsigned char> image;
        try {
            image = decode(byExtension.empty() ? bySignature : byExtension, file.get(), fileName);
        } catch (const CImgException&) {
            // A file whose name lies about its format (a PNG called .jpeg) is decoded by its content.
            if (bySignature.empty() || bySignature == byExtension) throw;
            std::rewind(file.get());
            image = decode(bySignature, file.get(), fileName);
        }
        file.reset();
        return toRgb(image);
    } catch (const CImgException& error) {
        throw CImgIOException("%s", formatString("%s: %s", fileName, error.what()).c_str());
    }
}

DecodedImage readPnmStream(std::FILE* stream, const std::string& sourceName) {
    try {
        CImg<unsigned char> image;
        image.load_pnm(stream);
        return toRgb(image);
    } catch (const CImgException& error) {
        throw CImgIOException("%s", formatString("%s: %s", sourceName, error.what()).c_str());
    }
}
