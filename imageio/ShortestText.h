#pragma once

#include <cstdint>
#include <string>

// Stored sample values as the fewest decimal digits that read back (strtof, then for a half the
// conversion to the nearest half) to the very same value: "0.1", "65504", "5.96e-08". NaN is "nan",
// infinities "inf" and "-inf".
std::string shortestHalfText(std::uint16_t bits);
std::string shortestFloatText(float value);
std::string shortestDoubleText(double value);
