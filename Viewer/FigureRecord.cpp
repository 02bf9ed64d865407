/*
 * Writes records of named, typed fields as lines of tab-separated values or JSON. Both formats go
 * through a function that picks the text by the type the variant holds, and both take their
 * numbers from figureNumberText, so a figure reads the same in either. They differ in escaping and
 * in how they write a missing value, NaN and infinity.
 */
#include "FigureRecord.h"

#include "ImageLoad.h"

#include <charconv>
#include <cmath>

namespace {

std::string tsvText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // The backslash is escaped as well, so that a real tab (\t) and a backslash followed by
        // the letter t (\\t) stay distinct when read back.
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

// File names need not be UTF-8: bytes that are not are written as \xNN text (printableText), so that
// the line stays valid JSON.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : printableText(text)) {
        if (c == '"' || c == '\\')
            out.append(1, '\\').append(1, c);
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out + "\"";
}

std::string tsvValue(const FigureField::Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return tsvText(*text);
    if (const auto* number = std::get_if<double>(&value))
        return std::isnan(*number) ? std::string() : figureNumberText(*number);
    if (const auto* whole = std::get_if<long long>(&value)) return std::to_string(*whole);
    if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
    return {};
}

std::string jsonValue(const FigureField::Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return jsonString(*text);
    if (const auto* number = std::get_if<double>(&value)) {
        // JSON has no number for NaN or infinity: the first becomes null, the second a quoted
        // string, while 0.1 is written bare.
        if (std::isnan(*number)) return "null";
        return std::isinf(*number) ? jsonString(figureNumberText(*number)) : figureNumberText(*number);
    }
    if (std::holds_alternative<std::monostate>(value)) return "null";
    // What is left is a whole number or a flag, whose TSV text is valid JSON as it stands.
    return tsvValue(value);
}

} // namespace

std::string figureNumberText(double value) {
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char text[32];
    // Without a precision, to_chars writes the shortest text that reads back to the same double,
    // at most 24 characters, so the buffer suffices. It adds no terminator, hence the end pointer
    // below.
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

std::string tsvHeader(const FigureRecord& record) {
    std::string line;
    for (const FigureField& field : record)
        line.append(line.empty() ? "" : "\t").append(field.name);
    return line + "\n";
}

std::string tsvLine(const FigureRecord& record) {
    std::string line;
    // The index decides about the tab, not an empty line: when the first value is empty, its tab
    // must still be written or the later columns would shift left.
    for (std::size_t i = 0; i < record.size(); ++i)
        line.append(i == 0 ? "" : "\t").append(tsvValue(record[i].value));
    return line + "\n";
}

std::string jsonLine(const FigureRecord& record) {
    std::string line = "{";
    for (std::size_t i = 0; i < record.size(); ++i)
        line.append(i == 0 ? "" : ", ")
            .append(jsonString(record[i].name))
            .append(": ")
            .append(jsonValue(record[i].value));
    return line + "}\n";
}
