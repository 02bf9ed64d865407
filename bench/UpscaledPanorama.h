/*
 * Decodes a small RGBE panorama to linear floats, interpolates it at the larger size and packs
 * each result back to RGBE. Blending happens on floats because neighbouring pixels may have
 * different shared exponents, so their mantissa bytes can't be averaged directly.
 */
#pragma once

// Real-content inputs for the load benchmarks: a small real panorama upscaled to a large one.

#include "DecodedImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// The 136 is the exponent bias of 128 plus 8 for the mantissa's 256 steps; a zero exponent means
// black. The added half is dropped again by linearToRgbe's truncation: 128 with exponent 129
// becomes 128.5 / 128, and packs back to 128 and 129.
inline void rgbeToLinear(const std::uint8_t* rgbe, float* rgb) {
    const float scale = rgbe[3] ? std::ldexp(1.0f, int(rgbe[3]) - 136) : 0.0f;
    for (int c = 0; c < 3; ++c)
        rgb[c] = (float(rgbe[c]) + 0.5f) * scale;
}

inline void linearToRgbe(const float* rgb, std::uint8_t* rgbe) {
    const float largest = std::max(rgb[0], std::max(rgb[1], rgb[2]));
    // Also keeps zero out of the division below.
    if (largest < 1e-32f) {
        std::memset(rgbe, 0, 4);
        return;
    }
    int exponent;
    const float scale = std::frexp(largest, &exponent) * 256.0f / largest;
    for (int c = 0; c < 3; ++c)
        rgbe[c] = std::uint8_t(std::min(255.0f, rgb[c] * scale));
    rgbe[3] = std::uint8_t(exponent + 128);
}

// Bilinear upscaling to width x height, wrapping around horizontally as a panorama does.
inline std::vector<std::uint8_t> upscaledPanorama(const DecodedImage& source, int width, int height) {
    const int sourceWidth = source.width, sourceHeight = source.height;
    std::vector<float> linear(std::size_t(sourceWidth) * sourceHeight * 3);
    for (std::size_t i = 0; i < std::size_t(sourceWidth) * sourceHeight; ++i)
        rgbeToLinear(source.pixels.data() + 4 * i, &linear[3 * i]);
    std::vector<std::uint8_t> rgbe(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        // Rows don't wrap: beyond the first and last row centres the edge row repeats.
        const float sy = std::clamp((y + 0.5f) * sourceHeight / height - 0.5f, 0.0f, float(sourceHeight - 1));
        const int y0 = int(sy), y1 = std::min(y0 + 1, sourceHeight - 1);
        const float fy = sy - float(y0);
        for (int x = 0; x < width; ++x) {
            // Adding a whole turn keeps sx positive, so int() rounds down as floor does. From 1024
            // to 8192 wide, x = 0 gives 1023.5625, blending columns 1023 and 0 across the seam.
            const float sx = (x + 0.5f) * sourceWidth / width - 0.5f + float(sourceWidth);
            const int x0 = int(sx) % sourceWidth, x1 = (x0 + 1) % sourceWidth;
            const float fx = sx - std::floor(sx);
            float rgb[3];
            for (int c = 0; c < 3; ++c) {
                const auto at = [&](int px, int py) {
                    return linear[(std::size_t(py) * sourceWidth + px) * 3 + c];
                };
                rgb[c] = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x1, y0)) +
                         fy * ((1 - fx) * at(x0, y1) + fx * at(x1, y1));
            }
            linearToRgbe(rgb, &rgbe[(std::size_t(y) * width + x) * 4]);
        }
    }
    return rgbe;
}
