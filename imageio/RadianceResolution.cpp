/*
 * Reads a resolution line with one cursor shared by two runs of the same axis matcher, then turns
 * the two signs and the axis order into an orientation code by table lookup.
 */
#include "RadianceResolution.h"

#include <cstring>

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

struct Axis {
    bool positive = false;
    char name = 0;
    std::int64_t count = 0;
};

} // namespace

std::optional<RadianceResolution> parseRadianceResolution(const std::string& line) {
    std::size_t i = 0;
    const auto axis = [&](Axis& parsed) {
        if (i + 3 > line.size() || (line[i] != '-' && line[i] != '+') ||
            (line[i + 1] != 'X' && line[i + 1] != 'Y') || line[i + 2] != ' ')
            return false;
        parsed.positive = line[i] == '+';
        parsed.name = line[i + 1];
        i += 3;
        const std::size_t first = i;
        // Stopping at ten digits keeps the count far inside 64 bits; an eleventh digit is left
        // unread and fails the check below.
        while (i < line.size() && isDigit(line[i]) && i - first < 10)
            parsed.count = parsed.count * 10 + (line[i++] - '0');
        return i > first && (i == line.size() || !isDigit(line[i]));
    };
    Axis major, minor;
    // The order of these tests matters, since each moves the cursor for the next. Text after the
    // second count is accepted unless it holds CR or LF.
    if (!axis(major) || i >= line.size() || line[i++] != ' ' || !axis(minor) || major.name == minor.name ||
        line.find_first_of("\r\n", i) != std::string::npos)
        return std::nullopt;
    // Where the stored first row and first column are shown, as the orientation codes say.
    static constexpr int byRowsAlongY[2][2] = {{3, 4}, {2, 1}};    // [-Y][+X]: 1; +Y rows from the bottom
    static constexpr int byColumnsAlongX[2][2] = {{7, 6}, {8, 5}}; // [+X][-Y]: 5; -X columns from the right
    // For "+Y 2 +X 3" the indices are [0][1], giving 4: first row at the bottom, first column at
    // the left.
    const int orientation = major.name == 'Y' ? byRowsAlongY[!major.positive][minor.positive]
                                              : byColumnsAlongX[major.positive][!minor.positive];
    return RadianceResolution{major.count, minor.count, orientation};
}
