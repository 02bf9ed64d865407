// The batch mode as a script uses it, without an X display: a line of light figures per image as a table
// or JSON lines, folders listed as the viewer lists them, one error line per unreadable file, the error
// figures against a reference, and the command line that asks for them.
#include "BatchCommand.h"
#include "CommandLine.h"
#include "FileFixtures.h"

#include <QFile>
#include <QJsonValue>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr std::array<std::uint8_t, 4> dim{128, 128, 128, 129};    // every channel 128.5 / 128
constexpr std::array<std::uint8_t, 4> twice{128, 128, 128, 130};  // twice that
constexpr std::array<std::uint8_t, 4> bright{128, 128, 128, 145}; // 2^16 times dim
constexpr double dimLuminance = 128.5 / 128;

// A dim panorama with a bright 2 x 2 block whose top left pixel is (x, y).
std::string panoramaWithLight(int width, int height, int x, int y) {
    std::vector<std::uint8_t> pixels;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const bool lit = column >= x && column < x + 2 && row >= y && row < y + 2;
            const auto& pixel = lit ? bright : dim;
            pixels.insert(pixels.end(), pixel.begin(), pixel.end());
        }
    return fixtures::radianceFile(width, height, pixels);
}

// A RADIANCE header whose resolution line is not one: no pixels can be read.
const std::string unreadableRadiance = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\nnot a resolution\n";

class BatchMode : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    QString path(const QString& name) const { return folder.filePath(name); }
    QString write(const QString& name, const std::string& bytes) {
        fixtures::writeBytes(path(name), bytes);
        return path(name);
    }
    QTemporaryDir folder;
};

double number(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    EXPECT_TRUE(ok) << "not a number: '" << text.toStdString() << "'";
    return value;
}

// A JSON value written as the table writes it: null empty, numbers compared by value.
bool sameValue(const QString& tableText, const QJsonValue& json) {
    if (json.isNull()) return tableText.isEmpty();
    if (json.isBool()) return tableText == (json.toBool() ? "true" : "false");
    if (json.isString()) return tableText == json.toString();
    return json.isDouble() && tableText.toDouble() == json.toDouble();
}

TEST_F(BatchMode, TableAndJsonLinesGiveTheSameFiguresForEachFile) {
    constexpr int width = 128, height = 64, lightX = 96, lightY = 16;
    const QString light = write("light.hdr", panoramaWithLight(width, height, lightX, lightY));
    const QString flat = write("flat.hdr", fixtures::uniformRadianceFile(48, 32, dim));
    const QString photo = path("photo.png");
    fixtures::writeImage(photo, fixtures::uniformImage(40, 20, QColor(200, 100, 50)), "PNG");

    const ProgramResult table = runBatchCommand({"--stats", light, flat, photo});
    ASSERT_TRUE(table.finished);
    EXPECT_EQ(table.exitCode, 0);
    // Nothing else on standard error: the progress shows on a terminal only.
    EXPECT_EQ(table.standardError, QByteArray());
    const std::vector<QMap<QString, QString>> rows = tsvRows(table.standardOutput);
    ASSERT_EQ(rows.size(), 3u) << table.standardOutput.toStdString();
    for (const auto& row : rows)
        EXPECT_FALSE(row.contains("")) << "a line of another column count: " << row[""].toStdString();

    const QMap<QString, QString>& panorama = rows[0];
    EXPECT_EQ(panorama["file"], light);
    EXPECT_EQ(panorama["format"], "RADIANCE");
    EXPECT_EQ(panorama["width"], "128");
    EXPECT_EQ(panorama["height"], "64");
    EXPECT_EQ(panorama["layout"], "equirect");
    EXPECT_EQ(panorama["hdr"], "true");
    EXPECT_EQ(panorama["on_sphere"], "true");
    const double mean = number(panorama["mean_luminance"]);
    EXPECT_GT(mean, dimLuminance);
    // The light's share aside, the dim sphere's illuminance: pi L.
    EXPECT_NEAR(number(panorama["illuminance_up"]) * (1 - number(panorama["light_share"])), pi * dimLuminance,
                0.01 * pi * dimLuminance);
    // The block's centre, pixel corners counted: azimuth 0 at the image's centre, elevation 90 at the top.
    EXPECT_NEAR(number(panorama["light_azimuth"]), (lightX + 1.0) / width * 360 - 180, 0.5);
    EXPECT_NEAR(number(panorama["light_elevation"]), 90 - (lightY + 1.0) / height * 180, 0.5);
    EXPECT_NEAR(number(panorama["light_peak"]), dimLuminance * 65536, 1e-9 * dimLuminance * 65536);
    EXPECT_EQ(panorama["light_clipped"], "true");
    EXPECT_EQ(panorama["light_peak_pixels"], "4");
    EXPECT_EQ(panorama["stops"], "16");
    EXPECT_EQ(panorama["luminance_min"], "2");
    EXPECT_EQ(panorama["luminance_max"], "131072");
    EXPECT_EQ(panorama["lit_pixels"], QString::number(width * height));

    // Not a 2:1 panorama: a plain mean, a position and no direction or illuminance.
    const QMap<QString, QString>& picture = rows[1];
    EXPECT_EQ(picture["on_sphere"], "false");
    EXPECT_NEAR(number(picture["mean_luminance"]), dimLuminance, 1e-9);
    for (const char* none : {"illuminance_up", "brightest_1pct_share", "light_azimuth", "light_share"})
        EXPECT_EQ(picture[none], QString()) << none;
    EXPECT_FALSE(picture["light_x"].isEmpty());

    // An 8-bit image has its size and no light figures.
    const QMap<QString, QString>& eightBit = rows[2];
    EXPECT_EQ(eightBit["width"], "40");
    EXPECT_EQ(eightBit["hdr"], "false");
    for (const char* none : {"on_sphere", "mean_luminance", "light_peak", "stops", "lit_pixels"})
        EXPECT_EQ(eightBit[none], QString()) << none;

    const ProgramResult json = runBatchCommand({"--json", "--stats", light, flat, photo});
    ASSERT_TRUE(json.finished);
    EXPECT_EQ(json.exitCode, 0);
    const std::vector<QJsonObject> objects = jsonRows(json.standardOutput);
    ASSERT_EQ(objects.size(), rows.size()) << json.standardOutput.toStdString();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(objects[i].keys().size(), rows[i].size());
        for (auto field = rows[i].cbegin(); field != rows[i].cend(); ++field) {
            ASSERT_TRUE(objects[i].contains(field.key())) << field.key().toStdString();
            EXPECT_TRUE(sameValue(field.value(), objects[i][field.key()]))
                << rows[i]["file"].toStdString() << " " << field.key().toStdString() << ": table '"
                << field.value().toStdString() << "'";
        }
    }
}

TEST_F(BatchMode, FolderGivesItsImagesInTheViewersOrderAndEachUnreadableFileOneErrorLine) {
    ASSERT_TRUE(QDir(folder.path()).mkdir("library"));
    const QString img2 = write("library/img2.hdr", fixtures::uniformRadianceFile(16, 8, dim));
    const QString img10 = write("library/img10.hdr", fixtures::uniformRadianceFile(16, 8, twice));
    write("library/broken.hdr", unreadableRadiance);
    write("library/notes.txt", "not an image\n");
    // A JPEG cut short: the window shows it with its missing part grey, and so has figures, but it was
    // not read whole.
    QImage gradient(256, 128, QImage::Format_RGB888);
    for (int y = 0; y < gradient.height(); ++y)
        for (int x = 0; x < gradient.width(); ++x)
            gradient.setPixelColor(x, y, QColor(x, (x * y) % 256, y * 2));
    const QString whole = path("whole.jpg");
    fixtures::writeImage(whole, gradient, "JPEG");
    QFile wholeFile(whole);
    ASSERT_TRUE(wholeFile.open(QIODevice::ReadOnly));
    const QByteArray jpeg = wholeFile.readAll();
    const QString cut = write("library/img5_cut.jpg", jpeg.left(jpeg.size() / 2).toStdString());
    const QString missing = path("missing.hdr");

    const ProgramResult result = runBatchCommand({"--stats", path("library"), missing});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 1);
    const std::vector<QMap<QString, QString>> rows = tsvRows(result.standardOutput);
    ASSERT_EQ(rows.size(), 3u) << result.standardOutput.toStdString();
    EXPECT_EQ(QFileInfo(rows[0]["file"]).canonicalFilePath(), QFileInfo(img2).canonicalFilePath());
    EXPECT_EQ(QFileInfo(rows[1]["file"]).canonicalFilePath(), QFileInfo(cut).canonicalFilePath());
    EXPECT_EQ(rows[1]["width"], "256");
    EXPECT_EQ(QFileInfo(rows[2]["file"]).canonicalFilePath(), QFileInfo(img10).canonicalFilePath());
    EXPECT_NEAR(number(rows[2]["mean_luminance"]), 2 * dimLuminance, 1e-9);
    // The viewer's own lines, in the files' order (libjpeg may add its warning about the cut file).
    QStringList errors = outputLines(result.standardError).filter(QRegularExpression("^kestrova-viewer: "));
    ASSERT_EQ(errors.size(), 3) << result.standardError.toStdString();
    EXPECT_TRUE(errors[0].contains("broken.hdr")) << errors[0].toStdString();
    EXPECT_TRUE(errors[1].contains("img5_cut.jpg") && errors[1].contains("cut short"))
        << errors[1].toStdString();
    EXPECT_TRUE(errors[2].contains("missing.hdr")) << errors[2].toStdString();

    // Every file read: status 0.
    const ProgramResult good = runBatchCommand({"--stats", "--json", img2, img10});
    ASSERT_TRUE(good.finished);
    EXPECT_EQ(good.exitCode, 0);
    EXPECT_EQ(jsonRows(good.standardOutput).size(), 2u);
}

// A file whose name is not UTF-8 is listed with its folder and read by its own bytes.
TEST_F(BatchMode, FolderGivesTheImagesWhoseNamesAreNotUtf8) {
    ASSERT_TRUE(QDir(folder.path()).mkdir("latin1"));
    const std::string folderBytes = QFile::encodeName(path("latin1")).toStdString();
    std::ofstream(folderBytes + "/caf\xe9.hdr", std::ios::binary) << fixtures::uniformRadianceFile(16, 8, dim);
    const ProgramResult result = runBatchCommand({"--stats", "--json", path("latin1")});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    const auto rows = jsonRows(result.standardOutput);
    ASSERT_EQ(rows.size(), 1u) << result.standardOutput.toStdString();
    EXPECT_TRUE(rows[0]["file"].toString().endsWith("/caf\\xE9.hdr")) << result.standardOutput.toStdString();
    EXPECT_EQ(rows[0]["width"].toInt(), 16);
}

TEST_F(BatchMode, CompareGivesTheErrorFiguresOfEachFileAgainstTheReference) {
    const QString reference = write("reference.hdr", fixtures::uniformRadianceFile(128, 64, dim));
    const QString doubled = write("doubled.hdr", fixtures::uniformRadianceFile(64, 32, twice));
    const QString same = write("same.hdr", fixtures::uniformRadianceFile(128, 64, dim));
    const QString broken = write("broken.hdr", unreadableRadiance);

    const ProgramResult result = runBatchCommand({"--compare", reference, doubled, broken, same});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(outputLines(result.standardError).size(), 1) << result.standardError.toStdString();
    const std::vector<QMap<QString, QString>> rows = tsvRows(result.standardOutput);
    ASSERT_EQ(rows.size(), 2u) << result.standardOutput.toStdString();
    // Twice the reference everywhere: every error is the reference's luminance, which is also the peak.
    const QMap<QString, QString>& twiceAsBright = rows[0];
    EXPECT_EQ(twiceAsBright["file"], doubled);
    EXPECT_EQ(twiceAsBright["reference"], reference);
    EXPECT_EQ(twiceAsBright["compared"], "true");
    EXPECT_EQ(twiceAsBright["weighting"], "sphere");
    EXPECT_NEAR(number(twiceAsBright["mae"]), dimLuminance, 1e-9);
    EXPECT_NEAR(number(twiceAsBright["rmse"]), dimLuminance, 1e-9);
    EXPECT_NEAR(number(twiceAsBright["mean_relative_error"]), dimLuminance / (dimLuminance + 1.0 / 1024),
                1e-9);
    EXPECT_NEAR(number(twiceAsBright["psnr_db"]), 0, 1e-9);
    EXPECT_NEAR(number(twiceAsBright["compared_solid_angle"]), 4 * pi, 1e-9);
    const QMap<QString, QString>& identical = rows[1];
    EXPECT_EQ(identical["mae"], "0");
    EXPECT_EQ(identical["psnr_db"], "inf");

    // Pictures not on the sphere: plain means; infinity as a JSON string.
    const QString flatReference = write("flat_reference.hdr", fixtures::uniformRadianceFile(48, 32, dim));
    const QString flat = write("flat.hdr", fixtures::uniformRadianceFile(48, 32, dim));
    const ProgramResult json = runBatchCommand({"--json", "--compare=" + flatReference, flat});
    ASSERT_TRUE(json.finished);
    EXPECT_EQ(json.exitCode, 0);
    const std::vector<QJsonObject> objects = jsonRows(json.standardOutput);
    ASSERT_EQ(objects.size(), 1u) << json.standardOutput.toStdString();
    EXPECT_EQ(objects[0]["weighting"].toString(), "plain");
    EXPECT_EQ(objects[0]["psnr_db"].toString(), "inf");

    // Without its reference nothing can be compared: one line for it, status 1.
    const ProgramResult noReference = runBatchCommand({"--compare", path("none.hdr"), doubled});
    ASSERT_TRUE(noReference.finished);
    EXPECT_EQ(noReference.exitCode, 1);
    EXPECT_EQ(noReference.standardOutput, QByteArray());
    const QStringList errors = outputLines(noReference.standardError);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("none.hdr"));
}

// The README sorts a folder by the light's elevation with sort and cut: the column numbers it names are
// the table's.
TEST_F(BatchMode, ReadmeSortsByTheColumnsTheTableHas) {
    QFile readme(QString(KESTROVA_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    const QRegularExpressionMatch example =
        QRegularExpression(R"(--stats \S+ \| tail -n \+2 \| sort -t\$'\\t' -k(\d+),\d+gr \| cut -f([\d,]+))")
            .match(text);
    ASSERT_TRUE(example.hasMatch()) << "the README's sorting example";
    const ProgramResult result =
        runBatchCommand({"--stats", write("one.hdr", fixtures::uniformRadianceFile(16, 8, dim))});
    ASSERT_TRUE(result.finished);
    const QStringList header = outputLines(result.standardOutput).value(0).split('\t');
    EXPECT_EQ(header.value(example.captured(1).toInt() - 1), "light_elevation");
    QStringList cut;
    for (const QString& column : example.captured(2).split(','))
        cut << header.value(column.toInt() - 1);
    EXPECT_EQ(cut, QStringList({"file", "light_azimuth", "light_elevation", "light_share"}));
}

TEST(BatchCommandLine, StatsCompareAndJsonWithTheirFiles) {
    using Action = CommandLineRequest::Action;
    struct Case {
        std::vector<std::string_view> arguments;
        Action action;
        std::string reference;
        bool json;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"--stats", "a.hdr", "dir"}, Action::stats, "", false, ""},
        {{"a.hdr", "--json", "--stats"}, Action::stats, "", true, ""},
        {{"--compare", "r.hdr", "a.hdr"}, Action::compare, "r.hdr", false, ""},
        {{"--compare=file:///tmp/r%20x.hdr", "--json", "a.hdr"}, Action::compare, "/tmp/r x.hdr", true, ""},
        {{"--stats", "--help"}, Action::help, "", false, ""},
        {{"--json", "a.hdr"}, Action::view, "", true, "option '--json' needs --stats or --compare"},
        {{"--stats"}, Action::stats, "", false, "option '--stats' needs a file or folder"},
        {{"--compare", "r.hdr"},
         Action::compare,
         "r.hdr",
         false,
         "option '--compare' needs a file or folder to compare"},
        {{"--stats", "--compare=r.hdr", "a.hdr"},
         Action::stats,
         "",
         false,
         "option '--compare' cannot be combined with --stats"},
        {{"--compare=r.hdr", "--stats", "a.hdr"},
         Action::compare,
         "r.hdr",
         false,
         "option '--stats' cannot be combined with --compare"},
        {{"--compare="}, Action::view, "", false, "option '--compare' needs the reference image's file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const ParsedCommandLine parsed = parseCommandLine(c.arguments);
        EXPECT_EQ(parsed.error, c.error);
        EXPECT_EQ(parsed.request.action, c.action);
        EXPECT_EQ(parsed.request.reference, c.reference);
        EXPECT_EQ(parsed.request.json, c.json);
    }
}

} // namespace
