/*
 * Makes small sRGB pictures of images and finds image sizes cheaply. thumbnailOf averages a grid
 * of samples for each thumbnail pixel of a decoded image. readThumbnail passes a reduced JPEG
 * through it and then puts the full size back. For another format it runs loadImageFile until the
 * size is reported, and leaves by throwing HeaderRead from that callback.
 */
#include "Thumbnail.h"

#include "ImageFormats.h"
#include "ImageLoad.h"
#include "JpegDecoder.h"
#include "RgbeConversions.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Thrown by the size check to stop a reader at the header.
class HeaderRead : public std::runtime_error {
public:
    HeaderRead() : std::runtime_error("header read") {}
};

constexpr int samplesPerSide = 8;

std::uint8_t srgbByte(double linear) {
    const double clamped = std::clamp(linear, 0.0, 1.0);
    const double encoded =
        clamped <= 0.0031308 ? 12.92 * clamped : 1.055 * std::pow(clamped, 1 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(encoded * 255));
}

} // namespace

Thumbnail thumbnailOf(const DecodedImage& image, int maxSide) {
    Thumbnail thumbnail;
    thumbnail.imageWidth = image.width;
    thumbnail.imageHeight = image.height;
    if (image.width <= 0 || image.height <= 0 || image.pixels.empty() || maxSide <= 0) return thumbnail;
    const double scale = std::min(1.0, static_cast<double>(maxSide) / std::max(image.width, image.height));
    // At least 1, as a thin image would round to nothing: 1000 x 4 with maxSide 64 has scale
    // 0.064, and 4 * 0.064 rounds to 0.
    thumbnail.width = std::max(1, static_cast<int>(std::lround(image.width * scale)));
    thumbnail.height = std::max(1, static_cast<int>(std::lround(image.height * scale)));
    thumbnail.rgb.resize(static_cast<std::size_t>(thumbnail.width) * thumbnail.height * 3);
    const int pixelBytes = bytesPerPixel(image.layout);
    const bool rgbe = image.layout == PixelLayout::RGBE;
    const double cellWidth = static_cast<double>(image.width) / thumbnail.width;
    const double cellHeight = static_cast<double>(image.height) / thumbnail.height;
    // An image 1000 wide shown at 64 has cells of 15.625 pixels, so 16 samples are cut to 8. An
    // image that is not reduced has cells of 1 and takes one sample, the pixel itself.
    const int columnSamples = std::clamp(static_cast<int>(std::ceil(cellWidth)), 1, samplesPerSide);
    const int rowSamples = std::clamp(static_cast<int>(std::ceil(cellHeight)), 1, samplesPerSide);
    std::uint8_t* out = thumbnail.rgb.data();
    for (int y = 0; y < thumbnail.height; ++y)
        for (int x = 0; x < thumbnail.width; ++x) {
            double sum[3] = {0, 0, 0};
            for (int sy = 0; sy < rowSamples; ++sy)
                for (int sx = 0; sx < columnSamples; ++sx) {
                    // Samples sit at the middle of their share of the cell; the min keeps a
                    // product rounded up at the right edge inside the row.
                    const int px = std::min(image.width - 1,
                                            static_cast<int>((x + (sx + 0.5) / columnSamples) * cellWidth));
                    const int py = std::min(image.height - 1,
                                            static_cast<int>((y + (sy + 0.5) / rowSamples) * cellHeight));
                    const std::uint8_t* pixel =
                        image.pixels.data() + (static_cast<std::size_t>(py) * image.width + px) * pixelBytes;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += rgbe ? rgbeComponentValue(pixel[c], pixel[3]) : pixel[c];
                }
            const double count = static_cast<double>(rowSamples) * columnSamples;
            for (int c = 0; c < 3; ++c) {
                // A linear mean of 1 becomes 0.5 and then byte 188. Other layouts hold display
                // bytes already, which are averaged as they are.
                const double mean = sum[c] / count;
                *out++ = rgbe ? srgbByte(mean / (1 + mean)) : static_cast<std::uint8_t>(std::lround(mean));
            }
        }
    return thumbnail;
}

Thumbnail readThumbnail(const std::string& fileName, int maxSide, const DecodeControl& control) {
    const ImageFormat* format = formatOfFile(fileName);
    if (format && format->name == "JPEG") {
        JpegPreview preview = decodeJpegPreview(fileName, maxSide, control);
        Thumbnail thumbnail = thumbnailOf(preview.image, maxSide);
        thumbnail.imageWidth = preview.fullWidth;
        thumbnail.imageHeight = preview.fullHeight;
        return thumbnail;
    }
    Thumbnail sizeOnly;
    DecodeControl headerOnly;
    // Cancelling still works during the header read; nothing else of the caller's control is
    // carried over.
    headerOnly.cancel = control.cancel;
    headerOnly.checkSize = [&sizeOnly](int width, int height) {
        sizeOnly.imageWidth = width;
        sizeOnly.imageHeight = height;
        throw HeaderRead();
    };
    try {
        loadImageFile(fileName, headerOnly);
    } catch (const HeaderRead&) {
    }
    return sizeOnly;
}
