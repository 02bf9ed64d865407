/*
 * Turns a whole text into one finite number: trims white space, drops a leading '+', then leaves
 * the rest to std::from_chars.
 */
#include "TextNumber.h"

#include <charconv>
#include <cmath>

std::optional<double> parseDecimal(std::string_view text) {
    const std::string_view whiteSpace = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(whiteSpace);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(whiteSpace) - first + 1);
    // from_chars takes a '-' but no '+'; "+-1" stays refused.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    double value = 0;
    const std::from_chars_result result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The pointer test refuses trailing text, as in "1.5x"; isfinite refuses "inf" and "nan",
    // which from_chars accepts.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}
