#pragma once

// One line of figures for scripts: named fields written as tab-separated values (under a header line of
// their names) or as a JSON object. Plain C++ without Qt or locale: numbers always use a decimal point.

#include <optional>
#include <string>
#include <variant>
#include <vector>

struct FigureField {
    // No value: an empty TSV field, JSON null. Numbers are written with the fewest digits that read
    // back to the same double; infinities as "inf" and "-inf" (a JSON string), NaN as no value.
    using Value = std::variant<std::monostate, std::string, double, long long, bool>;
    std::string name;
    Value value;
};

using FigureRecord = std::vector<FigureField>;

// The names, tab-separated, and a newline.
std::string tsvHeader(const FigureRecord& record);
// The values, tab-separated, and a newline. Tabs, newlines and backslashes in text are written as \t, \n
// and \\, so that every record stays one line of the same columns.
std::string tsvLine(const FigureRecord& record);
// {"name": value, ...} and a newline.
std::string jsonLine(const FigureRecord& record);

// A number as the records write it ("0.1", "1e+30", "inf").
std::string figureNumberText(double value);
