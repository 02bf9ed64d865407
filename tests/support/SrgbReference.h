#pragma once

#include <cmath>

namespace reference {

// The sRGB curve undone (IEC 61966-2-1), in double precision: encoded 0..1 to linear light.
inline double srgbDecoded(double encoded) {
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

} // namespace reference
