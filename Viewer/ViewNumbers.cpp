/*
 * Converts a view between its values and a text of three comma-separated numbers, and between
 * azimuth and the viewer's yaw, which grow in opposite directions. Parsing gives up the whole text
 * at the first bad field. Writing goes through single precision, so a number read back can differ
 * slightly from the double it came from.
 */
#include "ViewNumbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

std::optional<double> finiteNumber(std::string_view text) {
    if (text.empty() || text.size() > 40) return std::nullopt;
    // strtod needs a terminating zero, which a view into a longer text need not have after its
    // last character.
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // The number must use up the whole field, so "12x" is refused; infinities and NaN, which
    // strtod accepts, are refused as well.
    if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string shortestText(double value) {
    const float target = static_cast<float>(value);
    char text[64];
    // Plain decimals, as few as read back the same; a value too small for nine of them in exponent form.
    for (int decimals = 0; decimals <= 9; ++decimals) {
        std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(target));
        // For 12.5 no decimals do not read back as 12.5, one decimal does, so the text is "12.5".
        if (std::strtof(text, nullptr) == target) return text;
    }
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(target));
    return text;
}

} // namespace

std::optional<ViewNumbers> parseViewNumbers(std::string_view text) {
    std::optional<double> numbers[3];
    for (auto& number : numbers) {
        const std::size_t comma = text.find(',');
        number = finiteNumber(text.substr(0, comma));
        if (!number) return std::nullopt;
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        // A comma must follow the first two numbers and none the third: "1,2" and "1,2,3,4" both
        // give nothing.
        if (comma == std::string_view::npos && &number != &numbers[2]) return std::nullopt;
        if (comma != std::string_view::npos && &number == &numbers[2]) return std::nullopt;
    }
    const ViewNumbers view{*numbers[0], *numbers[1], *numbers[2]};
    if (std::abs(view.elevation) > 90 || !(view.fieldOfView > 0) || view.fieldOfView >= 360)
        return std::nullopt;
    return view;
}

std::string viewNumbersText(const ViewNumbers& view) {
    return shortestText(view.azimuth) + "," + shortestText(view.elevation) + "," +
           shortestText(view.fieldOfView);
}

double azimuthOfYaw(double yaw) {
    // The remainder lies in [-180, 180]: yaw 270 is negated to -270 and becomes 90.
    const double azimuth = std::remainder(-yaw, 360.0);
    // Folds -180 onto 180; adding 0.0 turns a negative zero into a positive one, which would
    // otherwise be written as "-0".
    return azimuth == -180 ? 180 : azimuth + 0.0;
}

double yawOfAzimuth(double azimuth) {
    return -azimuth + 0.0;
}
