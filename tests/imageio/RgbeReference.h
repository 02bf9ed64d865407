#pragma once

// The float to RGBE conversion written plainly, in double precision with frexp and ldexp, as the
// reference the readers' vectorised conversion is compared with; and the decoding the viewer applies.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace reference {

inline std::array<std::uint8_t, 4> rgbe(float red, float green, float blue) {
    const double largestRgbe = 255.0 * std::ldexp(1.0, 119);
    const auto clamped = [&](float value) { return value > 0 ? std::min(double(value), largestRgbe) : 0.0; };
    const double r = clamped(red), g = clamped(green), b = clamped(blue);
    const double largest = std::max({r, g, b});
    if (largest < double(1e-32f)) return {0, 0, 0, 0};
    int exponent = 0;
    std::frexp(largest, &exponent);
    const auto mantissa = [&](double value) {
        return std::uint8_t(std::floor(std::ldexp(value, 8 - exponent)));
    };
    return {mantissa(r), mantissa(g), mantissa(b), std::uint8_t(exponent + 128)};
}

// (mantissa + 0.5) 2^(E - 136), Radiance's half step, except that a mantissa of 0 is 0 (a pure colour
// stays pure); E = 0 is black.
inline std::array<double, 3> decoded(const std::uint8_t* rgbe) {
    if (rgbe[3] == 0) return {0, 0, 0};
    const auto channel = [&](std::uint8_t m) { return m != 0 ? std::ldexp(m + 0.5, rgbe[3] - 136) : 0.0; };
    return {channel(rgbe[0]), channel(rgbe[1]), channel(rgbe[2])};
}

// Statistics as the loader reports them, from RGBE pixels: largest and smallest E - 128 and the mean
// over pixels with E != 0.
struct Statistics {
    int maximum = -127;
    int minimum = 128;
    double mean = 0;
    long count = 0;
};

inline Statistics statisticsOf(const std::uint8_t* rgbe, std::size_t pixelCount) {
    Statistics statistics;
    double sum = 0;
    for (std::size_t i = 0; i < pixelCount; ++i) {
        const int e = rgbe[4 * i + 3];
        if (e == 0) continue;
        statistics.maximum = std::max(statistics.maximum, e - 128);
        statistics.minimum = std::min(statistics.minimum, e - 128);
        sum += e - 128;
        ++statistics.count;
    }
    statistics.mean = sum / double(statistics.count);
    return statistics;
}

} // namespace reference
