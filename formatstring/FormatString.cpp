/*
 * Turns a printf-style format and a list of type-erased arguments into a string. The format is
 * walked once: plain text is copied, and each conversion is parsed into a small record that is
 * translated into stream flags before the argument writes itself to a stream. Parser holds the
 * position in the argument list, so '*' values and converted values come from one sequence,
 * strictly in format order. A malformed conversion or a missing argument ends in
 * std::invalid_argument, with no partial result.
 */
#include "FormatString.h"

#include <sstream>
#include <stdexcept>

namespace formatting {
namespace {

// A negative precision means none was given; zero is a real precision.
struct Conversion {
    bool leftAlign = false;
    bool plusSign = false;
    bool spaceSign = false;
    bool alternate = false;
    bool zeroPad = false;
    int width = 0;
    int precision = -1;
    char type = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Zero padding and the space sign apply to these types only, so p, c and s keep blank padding.
bool isNumeric(char type) {
    return std::string("diuoxXeEfFgG").find(type) != std::string::npos;
}

class Parser {
public:
    Parser(const char* formatText, const Argument* argumentList, std::size_t argumentCount)
        : format(formatText), arguments(argumentList), count(argumentCount) {}

    const Argument& nextArgument() {
        // Checked before the read, so an empty list may come with a null pointer.
        if (index >= count) fail("too few arguments");
        return arguments[index++];
    }

    // A '*' argument; its magnitude must not exceed maximumWidth (a negative one has a meaning).
    int nextInt() {
        long long value = 0;
        const Argument& argument = nextArgument();
        if (!argument.toInt(argument.value, value)) fail("'*' needs an integer argument");
        // Bounding both signs also keeps the later negation of a width within range.
        if (value > maximumWidth || value < -maximumWidth) fail("width or precision too large");
        return static_cast<int>(value);
    }

    // Digits of a width or precision, stopping before they exceed maximumWidth.
    const char* parseNumber(const char* p, int& value) {
        value = 0;
        while (isDigit(*p)) {
            value = value * 10 + (*p++ - '0');
            // Testing after each digit keeps value at or below 40969 before the throw, so a long
            // run of digits cannot overflow.
            if (value > maximumWidth) fail("width or precision too large");
        }
        return p;
    }

    // Parses one conversion (flags, width, precision, length, type) after its '%'; returns what follows.
    const char* parseConversion(const char* p, Conversion& conversion) {
        // Flags may come in any order and repeat. A leading 0 is taken here, so "08" is zero
        // padding and width 8.
        for (;; ++p) {
            if (*p == '-') conversion.leftAlign = true;
            else if (*p == '+') conversion.plusSign = true;
            else if (*p == ' ') conversion.spaceSign = true;
            else if (*p == '#') conversion.alternate = true;
            else if (*p == '0') conversion.zeroPad = true;
            else break;
        }
        if (*p == '*') {
            conversion.width = nextInt();
            // A width of -8 from '*' means left-aligned in 8 columns.
            if (conversion.width < 0) {
                conversion.leftAlign = true;
                conversion.width = -conversion.width;
            }
            ++p;
        } else {
            p = parseNumber(p, conversion.width);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                // A negative value stays negative and so counts as no precision.
                conversion.precision = nextInt();
                ++p;
            } else {
                // A dot without digits gives precision 0: "%.s" writes no text.
                p = parseNumber(p, conversion.precision);
            }
        }
        while (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'z' || *p == 'j' || *p == 't') ++p;
        // A format that ends inside a conversion, such as "%5", fails here too.
        if (*p == 0 || std::string("diuoxXpeEfFgGcs").find(*p) == std::string::npos) {
            fail("unsupported conversion");
        }
        conversion.type = *p++;
        return p;
    }

    [[noreturn]] void fail(const char* what) const {
        throw std::invalid_argument(std::string("formatString: ") + what + " in \"" + format + "\"");
    }

private:
    const char* format;
    const Argument* arguments;
    std::size_t count;
    std::size_t index = 0;
};

void setStreamFlags(std::ostream& out, const Conversion& conversion) {
    std::ios::fmtflags flags = std::ios::dec;
    switch (conversion.type) {
    case 'o': flags = std::ios::oct; break;
    case 'x': flags = std::ios::hex; break;
    case 'X': flags = std::ios::hex | std::ios::uppercase; break;
    case 'e': flags |= std::ios::scientific; break;
    case 'E': flags |= std::ios::scientific | std::ios::uppercase; break;
    case 'f': flags |= std::ios::fixed; break;
    case 'F': flags |= std::ios::fixed | std::ios::uppercase; break;
    case 'G': flags |= std::ios::uppercase; break;
    case 's': flags |= std::ios::boolalpha; break;
    default: break;
    }
    if (conversion.alternate) flags |= std::ios::showbase | std::ios::showpoint;
    if (conversion.plusSign || conversion.spaceSign) flags |= std::ios::showpos;
    // Left alignment wins over zero padding, as in printf.
    if (conversion.leftAlign) {
        flags |= std::ios::left;
    } else if (conversion.zeroPad && isNumeric(conversion.type)) {
        // The zeros go between sign and digits: -42 with "%05d" becomes -0042.
        flags |= std::ios::internal;
        out.fill('0');
    } else {
        flags |= std::ios::right;
    }
    out.flags(flags);
    // printf's default of six digits matches the stream's default precision.
    out.precision(conversion.precision >= 0 && conversion.type != 's' ? conversion.precision : 6);
    out.width(conversion.width);
}

// Writes one argument the way the conversion asks for.
void writeConverted(std::ostream& out, const Conversion& conversion, const Argument& argument) {
    std::ostringstream text;
    if (conversion.type == 's' && conversion.precision >= 0) {
        // The precision cuts the text; the width then pads what is left.
        setStreamFlags(text, conversion);
        // Without this, "%5.2s" of abc would cut the padded text to two blanks; now it cuts to ab
        // and then pads to five columns.
        text.width(0);
        argument.write(text, argument.value);
        std::string cut = text.str().substr(0, static_cast<std::size_t>(conversion.precision));
        text.str(std::string());
        text.clear();
        setStreamFlags(text, conversion);
        text << cut;
    } else {
        setStreamFlags(text, conversion);
        argument.write(text, argument.value);
    }
    std::string result = text.str();
    if (conversion.spaceSign && !conversion.plusSign && isNumeric(conversion.type)) {
        // Streams know no "space for a positive sign": write with '+', then replace it. Only the sign
        // itself, the first character after any padding, not the '+' of an exponent.
        const std::size_t sign = result.find_first_not_of(' ');
        // With "% 5d", 42 is first "  +42", then "   42".
        if (sign != std::string::npos && result[sign] == '+') result[sign] = ' ';
    }
    out << result;
}

} // namespace

std::string format(const char* format, const Argument* arguments, std::size_t count) {
    Parser parser(format, arguments, count);
    std::string out;
    std::ostringstream stream;
    for (const char* p = format; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        ++p;
        // Handled before parsing, so "%%" uses no argument.
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        Conversion conversion;
        p = parser.parseConversion(p, conversion);
        stream.str(std::string());
        stream.clear();
        // Parsing has already taken any '*' values, so the next argument is the one to convert:
        // "%*d" takes the width, then the value.
        writeConverted(stream, conversion, parser.nextArgument());
        out += stream.str();
    }
    return out;
}

} // namespace formatting
