// Lines of figures for scripts: every value written so that standard tools and JSON readers take it back
// as it was, whatever the file's name holds.
#include "FigureRecord.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(FigureRecord, ValuesReadBackFromTheTableAndFromJson) {
    const struct {
        FigureField::Value value;
        std::string table;
        std::string json;
    } cases[] = {
        {0.1, "0.1", "0.1"},
        {1.0 / 3, "0.3333333333333333", "0.3333333333333333"},
        {1e-300, "1e-300", "1e-300"},
        {std::numeric_limits<double>::infinity(), "inf", "\"inf\""},
        {std::nan(""), "", "null"},
        {FigureField::Value{}, "", "null"},
        {12LL, "12", "12"},
        {true, "true", "true"},
        {std::string("a\tb\nc\\d\"e"), "a\\tb\\nc\\\\d\"e", "\"a\\tb\\nc\\\\d\\\"e\""},
        // Not UTF-8: the byte as text, so that the line stays valid JSON.
        {std::string("pano\xff.hdr"), "pano\xff.hdr", "\"pano\\\\xFF.hdr\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const FigureRecord record = {{"first", 1LL}, {"value", c.value}};
        EXPECT_EQ(tsvHeader(record), "first\tvalue\n");
        EXPECT_EQ(tsvLine(record), "1\t" + c.table + "\n");
        const std::string json = jsonLine(record);
        EXPECT_EQ(json, "{\"first\": 1, \"value\": " + c.json + "}\n");
        QJsonParseError error{};
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error).object();
        EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
        EXPECT_EQ(object.keys(), QStringList({"first", "value"}));
        if (const double* number = std::get_if<double>(&c.value); number && std::isfinite(*number)) {
            EXPECT_EQ(object["value"].toDouble(), *number);
        }
    }
}

} // namespace
