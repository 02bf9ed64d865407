#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The standard float to RGBE conversion (Ward, "Real Pixels"), computed exactly: E = e + 128 with e the
// frexp exponent of the largest component, each mantissa the component times 2^(8 - e) truncated, so a
// mantissa is never rounded up into the next exponent. Negative and NaN components count as 0; a pixel
// whose largest component is below 1e-32 is black (0, 0, 0, 0); components above the largest RGBE value
// (255/256 * 2^127), +infinity among them, are clamped to it.
std::array<std::uint8_t, 4> floatToRgbe(float red, float green, float blue);

// count pixels of four floats (red, green, blue, a fourth value that is ignored) to count RGBE pixels.
void floatToRgbe(const float* rgbx, std::size_t count, std::uint8_t* rgbe);

// The same from four IEEE half floats per pixel (red, green, blue, ignored).
void halfToRgbe(const std::uint16_t* rgbx, std::size_t count, std::uint8_t* rgbe);

// An IEEE half float as a float: exact for every half, subnormals, infinities and NaN included.
float halfToFloat(std::uint16_t half);
