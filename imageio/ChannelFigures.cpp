/*
 * Clips the requested area to the image, then makes one pass over its rows, gathering the minimum,
 * maximum and sum of red, green, blue and a luminance computed per pixel. Index 3 of the working
 * arrays is luminance. The means come last, from the sums and the clipped pixel count.
 */
#include "ChannelFigures.h"

#include "DecodeControl.h"
#include "RgbeConversions.h"

#include <algorithm>
#include <limits>

ChannelFigures channelFigures(const DecodedImage& image, const PixelRect& area,
                              const std::atomic<bool>* cancel) {
    ChannelFigures figures;
    const std::int32_t left = std::max(area.x, 0);
    const std::int32_t top = std::max(area.y, 0);
    // Added in 64 bits, as x + width may exceed 32 bits. With x = -10 and width = 30 on an image
    // 100 wide, left is 0 and right is 20, so 20 columns count.
    const std::int32_t right = std::min<std::int64_t>(std::int64_t(area.x) + area.width, image.width);
    const std::int32_t bottom = std::min<std::int64_t>(std::int64_t(area.y) + area.height, image.height);
    if (left >= right || top >= bottom || image.pixels.empty()) return figures;
    figures.area = {left, top, right - left, bottom - top};

    constexpr double infinity = std::numeric_limits<double>::infinity();
    std::array<double, 4> lowest{infinity, infinity, infinity, infinity};
    std::array<double, 4> highest{-infinity, -infinity, -infinity, -infinity};
    std::array<double, 4> sums{};
    const bool rgbe = image.layout == PixelLayout::RGBE;
    const int pixelBytes = bytesPerPixel(image.layout);
    for (std::int32_t y = top; y < bottom; ++y) {
        if (cancel && cancel->load(std::memory_order_relaxed)) throw DecodeCancelled();
        // Sums per row first: a long row of small values keeps its precision.
        std::array<double, 4> rowSums{};
        const std::uint8_t* pixel =
            image.pixels.data() + (static_cast<std::size_t>(y) * image.width + left) * pixelBytes;
        for (std::int32_t x = left; x < right; ++x, pixel += pixelBytes) {
            std::array<double, 4> value;
            for (int c = 0; c < 3; ++c)
                value[c] = rgbe ? rgbeComponentValue(pixel[c], pixel[3]) : pixel[c];
            // Needed per pixel: the luminance extremes do not follow from the channel extremes.
            // Pixels (255, 0, 0) and (0, 255, 0) have channel minima of 0, but their lowest
            // luminance is 54.2.
            value[3] = 0.2126 * value[0] + 0.7152 * value[1] + 0.0722 * value[2];
            for (int c = 0; c < 4; ++c) {
                lowest[c] = std::min(lowest[c], value[c]);
                highest[c] = std::max(highest[c], value[c]);
                rowSums[c] += value[c];
            }
        }
        for (int c = 0; c < 4; ++c)
            sums[c] += rowSums[c];
    }
    // At least 1 here, since an empty area returned early, so the division below is defined.
    figures.pixelCount = std::int64_t(figures.area.width) * figures.area.height;
    for (int c = 0; c < 4; ++c) {
        ChannelRange& range = c < 3 ? figures.rgb[static_cast<std::size_t>(c)] : figures.luminance;
        range = {lowest[c], highest[c], sums[c] / static_cast<double>(figures.pixelCount)};
    }
    return figures;
}
