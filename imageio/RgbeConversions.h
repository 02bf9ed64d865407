#pragma once

#include "LinearLight.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

// Changes applied to RGBE pixels in place after decoding. Each pixel stands for its mantissas' centre,
// (m + 0.5) 2^(E - 136) with a mantissa of 0 staying 0, as the viewer decodes it.

// Every value divided by `factor` (positive and finite). A power of two only moves the exponents, exactly
// (values pushed below the smallest exponent become black, above the largest are clamped to it); any
// other factor goes through float and back.
void divideRgbe(std::uint8_t* rgbe, std::size_t count, double factor);

// Every pixel's three values taken through the matrix (from CIE XYZ to Rec.709, say); components that
// come out negative become 0.
void transformRgbe(std::uint8_t* rgbe, std::size_t count, const ColourMatrix& matrix);

// The linear value of one RGBE component: (m + 0.5) 2^(E - 136), 0 for a mantissa or an exponent of 0.
inline double rgbeComponentValue(std::uint8_t mantissa, std::uint8_t exponent) {
    if (mantissa == 0 || exponent == 0) return 0;
    return std::ldexp(mantissa + 0.5, exponent - 136);
}
