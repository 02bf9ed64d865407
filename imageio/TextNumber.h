#pragma once

#include <optional>
#include <string_view>

// A decimal number written in a file's text (a header, metadata), read the same under every locale: the
// whole text is the number, apart from white space around it and a leading '+'. Empty when the text is
// not a number or the number is not finite.
std::optional<double> parseDecimal(std::string_view text);
