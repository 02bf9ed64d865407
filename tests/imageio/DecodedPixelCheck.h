#pragma once

// Compares a decoded pixel with the colour a reader should give for it. Header-only.

#include "DecodedImage.h"
#include "RgbeReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

// Pixel i of an 8-bit RGB image must hold `expected` exactly. Of an RGBE image, with a tolerance of 0,
// the exact conversion of `expected` as floats; else linear light within `tolerance` times the largest
// component (negative components count as 0, as RGBE stores them).
inline void expectPixel(const DecodedImage& image, std::size_t i, const std::array<double, 3>& expected,
                        double tolerance) {
    if (image.layout == PixelLayout::RGB) {
        const std::uint8_t* p = image.pixels.data() + 3 * i;
        EXPECT_EQ((std::array<double, 3>{double(p[0]), double(p[1]), double(p[2])}), expected)
            << "pixel " << i;
        return;
    }
    const std::uint8_t* p = image.pixels.data() + 4 * i;
    if (tolerance == 0) {
        const auto exact = reference::rgbe(float(expected[0]), float(expected[1]), float(expected[2]));
        EXPECT_EQ((std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]}), exact) << "pixel " << i;
        return;
    }
    const std::array<double, 3> decoded = reference::decoded(p);
    const double largest = std::max({expected[0], expected[1], expected[2], 0.0});
    for (std::size_t c = 0; c < 3; ++c)
        EXPECT_NEAR(decoded[c], std::max(0.0, expected[c]), largest * tolerance + 1e-30)
            << "pixel " << i << " component " << c;
}
