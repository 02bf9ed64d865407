#include "ShortestText.h"

#include <Imath/half.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The names strtof reads back, instead of the platform's spelling of them.
bool nonFinite(double value, std::string& text) {
    if (std::isnan(value))
        text = "nan";
    else if (std::isinf(value))
        text = value < 0 ? "-inf" : "inf";
    else
        return false;
    return true;
}

} // namespace

std::string shortestHalfText(std::uint16_t bits) {
    half stored;
    stored.setBits(bits);
    const float value = float(stored);
    std::string text;
    if (nonFinite(value, text)) return text;
    // A half has 11 significant bits: five digits always tell it apart from its neighbours.
    char buffer[400]; // room for any double %g may write
    for (int digits = 1; digits <= 5; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, double(value));
        if (half(std::strtof(buffer, nullptr)).bits() == bits) break;
    }
    return buffer;
}

namespace {

template <typename Value> std::string shortestText(Value value) {
    std::string text;
    if (nonFinite(double(value), text)) return text;
    char buffer[32];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general);
    return std::string(buffer, result.ptr);
}

} // namespace

std::string shortestFloatText(float value) {
    return shortestText(value);
}

std::string shortestDoubleText(double value) {
    return shortestText(value);
}
