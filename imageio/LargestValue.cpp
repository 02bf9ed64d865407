/*
 * Finds the brightest channel value of an RGBE image by comparing integer keys and converting only
 * the winner to a real number.
 */
#include "LargestValue.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// Pixels outside the data rectangle are not looked at; an empty one leaves key 0, which yields 0.
double largestRgbeValue(const DecodedImage& rgbeImage) {
    const PixelRect rect = rgbeImage.dataRectOrWhole();
    // The exponent byte above the largest mantissa orders RGBE pixels by their largest channel.
    std::uint32_t largest = 0;
    for (std::int32_t y = rect.y; y < rect.y + rect.height; ++y) {
        const std::uint8_t* p = rgbeImage.pixels.data() +
                                (std::size_t(y) * std::size_t(rgbeImage.width) + std::size_t(rect.x)) * 4;
        for (std::int32_t x = 0; x < rect.width; ++x, p += 4) {
            const std::uint32_t key = std::uint32_t(p[3]) << 8 | std::max({p[0], p[1], p[2]});
            largest = std::max(largest, key);
        }
    }
    return rgbeValueOfKey(largest);
}

// Mantissa 128 with exponent 129 has key 33152 and gives 128.5 / 128, about 1.004; 136 is the
// exponent bias 128 plus 8 mantissa bits.
double rgbeValueOfKey(std::uint32_t key) {
    const int exponent = int(key >> 8), mantissa = int(key & 255);
    if (exponent == 0 || mantissa == 0) return 0;
    return std::ldexp(mantissa + 0.5, exponent - 136);
}
