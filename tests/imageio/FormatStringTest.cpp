/*
 * Runs formatString beside snprintf on the same formats and arguments and expects equal text.
 * Where C leaves the result undefined, such as a std::string under %d or a missing argument, the
 * tests state the expected text or exception themselves. The last test pins the limit on widths
 * and precisions, whether they are written in the format or passed for a star.
 */
#include "FormatString.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

// The arguments go through C varargs, so their types must match the format exactly or the
// behaviour is undefined. Text beyond 255 characters would be cut off by the buffer.
template <typename... Arguments>
std::string cFormat(const char* format, Arguments... arguments) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, arguments...);
    return buffer;
}

struct Case {
    const char* format;
    std::function<std::string()> ours;
    std::function<std::string()> theirs;
};

// Pastes the same arguments into both lambdas, so the two sides see equal types and values. The
// lambdas capture nothing, so the arguments cannot name local variables.
#define CASE(format, ...)                                                                             \
    Case { format, [] { return formatString(format, __VA_ARGS__); }, [] { return cFormat(format, __VA_ARGS__); } }

TEST(FormatString, AgreesWithTheCLibrary) {
    const Case cases[] = {
        CASE("%d", 42), CASE("%i", -42), CASE("%5d|", 42), CASE("%-5d|", 42), CASE("%05d", -42),
        CASE("%+d", 42), CASE("% d", 42), CASE("% 5d", 42), CASE("% 05d", 42), CASE("%+05d", 42),
        CASE("%u", 3000000000u), CASE("%o", 8), CASE("%#o", 8), CASE("%x", 255), CASE("%X", 255),
        CASE("%#x", 255), CASE("%#X", 255), CASE("%08x", 0xbeef), CASE("%#010x", 0xbeef),
        CASE("%04x", 0x502), CASE("%ld", 123456789012L), CASE("%lld", -5LL), CASE("%hd", 7),
        CASE("%zu", static_cast<std::size_t>(99)), CASE("%f", 3.14159), CASE("%.2f", 3.14159),
        CASE("%8.3f|", -3.14159), CASE("%-8.3f|", 3.14159), CASE("%08.3f", -3.14159), CASE("%+.1f", 2.25),
        CASE("%F", 1.5), CASE("%e", 12345.678), CASE("%.3e", 0.000123), CASE("%E", 12345.678),
        CASE("%g", 0.0001), CASE("%g", 123456789.0), CASE("%G", 1e-10), CASE("%.3g", 3.14159),
        CASE("%#g", 1.0), CASE("%#.0f", 3.0), CASE("%3.3f", 0.0625), CASE("%Lf", 2.5L),
        CASE("% e", -1.5), CASE("% e", 1.5), CASE("% 14.2e|", -2.5e-10), CASE("% g", -1e20),
        CASE("% G", 3e-7), CASE("% 010.2e", 1.5e30), CASE("%c", 'x'), CASE("%5c|", 'x'), CASE("%s", "text"),
        CASE("%8s|", "text"),
        CASE("%-8s|", "text"), CASE("%.2s", "text"), CASE("%6.2s|", "text"), CASE("%*d", 6, 42),
        CASE("%-*d|", 6, 42), CASE("%*d|", -6, 42), CASE("%.*f", 2, 3.14159), CASE("%*.*f|", 9, 1, 2.75),
        CASE("%s %20s: %3.3fs", "[T]", "read", 0.125), CASE("100%% of %d", 3),
        CASE("glError in file %s @ line %d: %s (0x%04x)", "a.cpp", 12, "invalid operation", 0x0502),
    };
    // The expected text is computed at run time, so it follows the C library in use. For example,
    // "%*d|" with -6 and 42 means left-aligned in six columns: "42", four spaces, then the bar.
    for (const Case& c : cases) {
        EXPECT_EQ(c.ours(), c.theirs()) << "format: " << c.format;
    }
}

// The argument's type decides the output, not the conversion letter. A "%d" inside an argument is
// plain text and is not expanded again.
TEST(FormatString, WritesEachArgumentByItsOwnStreamOutput) {
    EXPECT_EQ(formatString("%s", std::string("a string")), "a string");
    EXPECT_EQ(formatString("%d", std::string("text for %d")), "text for %d");
    EXPECT_EQ(formatString("%s and %s", 42, 2.5), "42 and 2.5");
    EXPECT_EQ(formatString("%s", true), "true");
    EXPECT_EQ(formatString("%.3s", std::string("abcdef")), "abc");
    EXPECT_EQ(formatString("no conversions"), "no conversions");
}

// With "%*d" and a single 1, the star takes the 1 as the width and no value is left. Surplus
// arguments, by contrast, are ignored.
TEST(FormatString, RefusesMissingArgumentsAndUnknownConversions) {
    EXPECT_THROW(formatString("%d and %d", 1), std::invalid_argument);
    EXPECT_THROW(formatString("%*d", 1), std::invalid_argument);
    EXPECT_THROW(formatString("%*d", 2.5, 1), std::invalid_argument);
    EXPECT_THROW(formatString("%q", 1), std::invalid_argument);
    EXPECT_THROW(formatString("trailing %", 1), std::invalid_argument);
    EXPECT_EQ(formatString("%d", 1, 2, 3), "1");
}

TEST(FormatString, RefusesWidthsAndPrecisionsBeyondTheLimit) {
    const int limit = formatting::maximumWidth;
    EXPECT_EQ(formatString("%*d", limit, 1).size(), static_cast<std::size_t>(limit));
    // A negative width means left alignment by its magnitude, so the limit applies to both signs.
    EXPECT_EQ(formatString("%*d", -limit, 1).size(), static_cast<std::size_t>(limit));
    EXPECT_THROW(formatString("%*d", 100000000, 1), std::invalid_argument);
    EXPECT_THROW(formatString("%*d", limit + 1, 1), std::invalid_argument);
    // The smallest int has no positive counterpart in an int, so negating it as a width would
    // overflow.
    EXPECT_THROW(formatString("%*d", -2147483647 - 1, 1), std::invalid_argument);
    // Cut down to 32 bits, 2^40 would become 0 and pass as a valid width, so the check must see
    // the full value.
    EXPECT_THROW(formatString("%*d", 1LL << 40, 1), std::invalid_argument);
    EXPECT_THROW(formatString("%.*f", 100000000, 1.0), std::invalid_argument);
    // Digits that would overflow an int.
    EXPECT_THROW(formatString("%99999999999d", 1), std::invalid_argument);
    EXPECT_THROW(formatString("%.99999999999f", 1.0), std::invalid_argument);
    EXPECT_THROW(formatString("%4097s", "x"), std::invalid_argument);
}

} // namespace
