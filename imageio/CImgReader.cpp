// The only translation unit that compiles CImg: it is a very large header.
#define cimg_display 0
#define cimg_verbosity 0
#define cimg_use_jpeg
// Defence in depth: even an accidental route to cimg::system would run nothing.
#define cimg_no_system_calls
// jpeglib.h, included by CImg, needs the FILE type declared first.
#include <cstdio>
// clang-format off
#include <CImg.h>
// clang-format on

#include "CImgReader.h"

#include "CImgHeaderCheck.h"
#include "CancellableStream.h"

#include "FormatString.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

using cimg_library::CImg;
using cimg_library::CImgException;
using cimg_library::CImgIOException;

namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// The image's size from its header, read before CImg allocates anything: PNM and BMP headers are
// checked whole (CImgHeaderCheck). {0, 0} when the header is too damaged to tell, which leaves the refusal
// to the decoder.
struct HeaderSize {
    long long width = 0, height = 0;
    std::string truncation;
};

HeaderSize headerSize(CImgFormat format, std::FILE* file, const std::string& fileName) {
    const CheckedHeaderSize checked =
        format == CImgFormat::Pnm ? checkPnmHeader(file, fileName) : checkBmpHeader(file, fileName);
    return {checked.width, checked.height, checked.truncation};
}

// Decodes from an open file, so that CImg's by-name fallbacks to external converters are out of reach.
CImg<unsigned char> decode(CImgFormat format, std::FILE* file) {
    CImg<unsigned char> image;
    if (format == CImgFormat::Pnm)
        image.load_pnm(file);
    else
        image.load_bmp(file);
    return image;
}

DecodedImage toRgb(const CImg<unsigned char>& image) {
    if (image.is_empty()) throw CImgIOException("%s", "empty image");
    // Only the first slice of a volume is shown.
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
        if (!size.truncation.empty()) throw std::runtime_error(size.truncation);
        control.rowsDone(0, 1);
        // Read through a stream that ends when the load is cancelled.
        std::optional<CancellableStream> cancellable;
        cancellable.emplace(fileno(file.get()), control.cancel);
        CImg<unsigned char> image;
        try {
            image = decode(format, cancellable->get() ? cancellable->get() : file.get());
        } catch (const CImgException&) {
            if (cancellable->cancelled()) throw DecodeCancelled();
            throw;
        }
        if (cancellable->cancelled()) throw DecodeCancelled();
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
