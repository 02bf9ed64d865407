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

#include "CancellableStream.h"
#include "FormatString.h"

#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

using cimg_library::CImg;
using cimg_library::CImgException;
using cimg_library::CImgIOException;

namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// The image's size from its header, read before CImg allocates anything. PNG and BMP keep it at fixed
// offsets, PNM in its text header, TIFF in its first directory (read by libtiff). {0, 0} when the header
// is too damaged to tell, which leaves the refusal to the decoder.
struct HeaderSize {
    long long width = 0, height = 0;
};

std::uint32_t bigEndian32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint32_t littleEndian32(const unsigned char* p) {
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

HeaderSize pnmHeaderSize(std::FILE* file) {
    HeaderSize size;
    long long numbers[2] = {0, 0};
    int c = std::fgetc(file);
    if (c != 'P' || std::fgetc(file) == EOF) return size;
    for (long long& number : numbers) {
        for (c = std::fgetc(file); c != EOF && !std::isdigit(c); c = std::fgetc(file))
            if (c == '#')
                while (c != EOF && c != '\n')
                    c = std::fgetc(file);
            else if (!std::isspace(c))
                return size;
        for (; c != EOF && std::isdigit(c) && number < (1LL << 40); c = std::fgetc(file))
            number = number * 10 + (c - '0');
    }
    return {numbers[0], numbers[1]};
}

HeaderSize headerSize(CImgFormat format, std::FILE* file, const std::string& fileName) {
    unsigned char head[26] = {};
    HeaderSize size;
    if (format == CImgFormat::Pnm) {
        size = pnmHeaderSize(file);
    } else if (format == CImgFormat::Tiff) {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        if (TIFF* tiff = TIFFOpen(fileName.c_str(), "r")) {
            std::uint32_t width = 0, height = 0;
            TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
            TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
            TIFFClose(tiff);
            size = {width, height};
        }
    } else if (std::fread(head, 1, sizeof head, file) == sizeof head) {
        if (format == CImgFormat::Png) size = {bigEndian32(head + 16), bigEndian32(head + 20)};
        // A negative BMP height means rows stored top down.
        if (format == CImgFormat::Bmp)
            size = {static_cast<std::int32_t>(littleEndian32(head + 18)),
                    std::llabs(static_cast<std::int32_t>(littleEndian32(head + 22)))};
    }
    std::rewind(file);
    return size;
}

// Decodes from an open file, so that CImg's by-name fallbacks to external converters are out of reach;
// TIFF goes by name because libtiff opens the file itself.
CImg<unsigned char> decode(CImgFormat format, std::FILE* file, const std::string& fileName) {
    CImg<unsigned char> image;
    switch (format) {
    case CImgFormat::Png:
        image.load_png(file);
        break;
    case CImgFormat::Pnm:
        image.load_pnm(file);
        break;
    case CImgFormat::Bmp:
        image.load_bmp(file);
        break;
    case CImgFormat::Tiff:
        image.load_tiff(fileName.c_str());
        break;
    }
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

DecodedImage readImageFile(const std::string& fileName, CImgFormat format, const DecodeControl& control) {
    try {
        File file(std::fopen(fileName.c_str(), "rb"));
        if (!file) throw CImgIOException("%s", "cannot open the file");
        const HeaderSize size = headerSize(format, file.get(), fileName);
        if (size.width > 0 && size.height > 0)
            control.sizeKnown(
                static_cast<int>(std::min<long long>(size.width, std::numeric_limits<int>::max())),
                static_cast<int>(std::min<long long>(size.height, std::numeric_limits<int>::max())));
        control.rowsDone(0, 1);
        // PNM and BMP are read through a stream that ends when the load is cancelled. Not PNG: CImg
        // leaks its rows when libpng meets the end of the data.
        std::optional<CancellableStream> cancellable;
        if (format == CImgFormat::Pnm || format == CImgFormat::Bmp)
            cancellable.emplace(fileno(file.get()), control.cancel);
        CImg<unsigned char> image;
        try {
            image =
                decode(format, cancellable && cancellable->get() ? cancellable->get() : file.get(), fileName);
        } catch (const CImgException&) {
            if (cancellable && cancellable->cancelled()) throw DecodeCancelled();
            throw;
        }
        if (cancellable && cancellable->cancelled()) throw DecodeCancelled();
        cancellable.reset();
        file.reset();
        control.rowsDone(1, 1);
        return toRgb(image);
    } catch (const CImgException& error) {
        throw CImgIOException("%s", formatString("%s: %s", fileName, error.what()).c_str());
    }
}

DecodedImage readPnmStream(std::FILE* stream, const std::string& sourceName, const DecodeControl& control) {
    // Read through the descriptor, so that a reader waiting for a pipe's data can be cancelled: the stream
    // must not have been read from.
    CancellableStream cancellable(fileno(stream), control.cancel);
    try {
        CImg<unsigned char> image;
        try {
            image.load_pnm(cancellable.get() ? cancellable.get() : stream);
        } catch (const CImgException&) {
            if (cancellable.cancelled()) throw DecodeCancelled();
            throw;
        }
        if (cancellable.cancelled()) throw DecodeCancelled();
        control.sizeKnown(static_cast<int>(image.width()), static_cast<int>(image.height()));
        return toRgb(image);
    } catch (const CImgException& error) {
        throw CImgIOException("%s", formatString("%s: %s", sourceName, error.what()).c_str());
    }
}
