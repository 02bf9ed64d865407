#include "ImageOrientation.h"

#include <algorithm>
#include <cstring>

namespace {

void swapPixels(std::uint8_t* a, std::uint8_t* b, std::size_t pixelBytes) {
    std::swap_ranges(a, a + pixelBytes, b);
}

} // namespace

// Mirrors and the half turn work in place; the four that swap width and height write one new buffer.
void applyOrientation(DecodedImage& image, int orientation) {
    const std::size_t width = std::size_t(image.width), height = std::size_t(image.height);
    const std::size_t pixelBytes = std::size_t(bytesPerPixel(image.layout));
    const std::size_t rowBytes = width * pixelBytes;
    std::uint8_t* const pixels = image.pixels.data();
    // A known black border would move with the pixels: the whole image is taken instead.
    if (orientation >= 2 && orientation <= 8) image.dataRect.reset();
    switch (orientation) {
    case 2: // mirrored left to right
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width / 2; ++x)
                swapPixels(pixels + y * rowBytes + x * pixelBytes,
                           pixels + y * rowBytes + (width - 1 - x) * pixelBytes, pixelBytes);
        return;
    case 3: // half turn: the pixel sequence reversed
        for (std::size_t i = 0, count = width * height; i < count / 2; ++i)
            swapPixels(pixels + i * pixelBytes, pixels + (count - 1 - i) * pixelBytes, pixelBytes);
        return;
    case 4: // mirrored top to bottom
        for (std::size_t y = 0; y < height / 2; ++y)
            std::swap_ranges(pixels + y * rowBytes, pixels + (y + 1) * rowBytes,
                             pixels + (height - 1 - y) * rowBytes);
        return;
    case 5:
    case 6:
    case 7:
    case 8: {
        // The shown picture is height x width; shown (x, y) comes from stored (sx, sy).
        PixelBuffer turned(rowBytes * height);
        std::uint8_t* out = turned.data();
        for (std::size_t y = 0; y < width; ++y)
            for (std::size_t x = 0; x < height; ++x, out += pixelBytes) {
                const std::size_t sx = orientation == 5 || orientation == 6 ? y : width - 1 - y;
                const std::size_t sy = orientation == 5 || orientation == 8 ? x : height - 1 - x;
                std::memcpy(out, pixels + sy * rowBytes + sx * pixelBytes, pixelBytes);
            }
        image.pixels = std::move(turned);
        std::swap(image.width, image.height);
        return;
    }
    default:
        return;
    }
}
