#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <type_traits>

// A type-safe printf: the format syntax is printf's, but every argument is written by the standard
// stream output of its own type; a conversion only sets stream flags (base, notation, width, precision,
// fill) for it. Supported: "%%"; flags - + space # 0; width digits or *; precision .digits or .*
// (cuts the text for s, digits for floating conversions); length modifiers h l L z j t (ignored);
// conversions d i u o x X p e E f F g G c s. A format that asks for more arguments than given, or a
// width or precision above formatting::maximumWidth, throws std::invalid_argument; surplus arguments
// are ignored.

namespace formatting {

// Widths and precisions beyond this are refused: no message needs them, and a huge one (say from a
// '*' argument) would build a string of that size.
constexpr int maximumWidth = 4096;

struct Argument {
    const void* value;
    void (*write)(std::ostream&, const void*);
    // Reads the argument as an integer for '*' widths and precisions; false when it is not one.
    bool (*toInt)(const void*, long long&);
};

template <typename T>
void writeArgument(std::ostream& out, const void* value) {
    out << *static_cast<const T*>(value);
}

template <typename T>
bool argumentToInt(const void* value, long long& result) {
    if constexpr (std::is_integral_v<T>) {
        result = static_cast<long long>(*static_cast<const T*>(value));
        return true;
    } else {
        (void)value;
        (void)result;
        return false;
    }
}

template <typename T>
Argument makeArgument(const T& value) {
    return Argument{&value, &writeArgument<T>, &argumentToInt<T>};
}

std::string format(const char* format, const Argument* arguments, std::size_t count);

} // namespace formatting

template <typename... Arguments>
std::string formatString(const std::string& format, const Arguments&... arguments) {
    if constexpr (sizeof...(Arguments) == 0) {
        return formatting::format(format.c_str(), nullptr, 0);
    } else {
        const formatting::Argument list[] = {formatting::makeArgument(arguments)...};
        return formatting::format(format.c_str(), list, sizeof...(Arguments));
    }
}
