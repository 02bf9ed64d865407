// `cmake --install` into a temporary prefix: the layout, the desktop entry, the MIME types it adds,
// and the installed program started through its link on the path.
#include "FileFixtures.h"
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

const QString applicationId = KESTROVA_APPLICATION_ID;

// Skips locally, fails under CI, when a tool the test needs is missing.
#define REQUIRE_TOOLS(...)                                                                                   \
    for (const char* tool : {__VA_ARGS__}) {                                                                 \
        if (QStandardPaths::findExecutable(tool).isEmpty()) {                                                \
            if (std::getenv("CI")) FAIL() << tool << " is not installed";                                    \
            GTEST_SKIP() << tool << " is not installed";                                                     \
        }                                                                                                    \
    }

class InstalledTree : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix = std::make_unique<QTemporaryDir>();
        install =
            runProgram(KESTROVA_CMAKE_COMMAND, {"--install", KESTROVA_BUILD_DIR, "--prefix", prefix->path()});
    }
    static void TearDownTestSuite() { prefix.reset(); }
    void SetUp() override {
        ASSERT_TRUE(install.finished && install.exitCode == 0)
            << install.standardOutput.toStdString() << install.standardError.toStdString();
    }

    static QString path(const QString& relative) { return prefix->filePath(relative); }

    static std::unique_ptr<QTemporaryDir> prefix;
    static ProgramResult install;
};

std::unique_ptr<QTemporaryDir> InstalledTree::prefix;
ProgramResult InstalledTree::install;

TEST_F(InstalledTree, ProgramAndShadersInTheirOwnFolderWithARelativeLinkOnThePath) {
    for (const char* file : {"viewer.vert", "viewer.frag", "stdlib.frag"}) {
        EXPECT_TRUE(QFileInfo(path(QString("lib/kestrova-viewer/") + file)).isFile()) << file;
    }
    const QFileInfo program(path("lib/kestrova-viewer/viewer"));
    EXPECT_TRUE(program.isFile() && program.isExecutable());
    const QFileInfo link(path("bin/kestrova-viewer"));
    EXPECT_TRUE(link.isSymLink());
    EXPECT_EQ(QFile::symLinkTarget(link.filePath()), program.canonicalFilePath());
    // Relative, so that a staged or moved tree still works.
    const QByteArray target = QFile::encodeName(link.filePath());
    char buffer[256] = {};
    const ssize_t length = readlink(target.constData(), buffer, sizeof buffer - 1);
    EXPECT_EQ(std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0u),
              "../lib/kestrova-viewer/viewer");

    EXPECT_TRUE(QFileInfo(path("share/applications/" + applicationId + ".desktop")).isFile());
    EXPECT_TRUE(QFileInfo(path("share/mime/packages/" + applicationId + ".xml")).isFile());
    EXPECT_TRUE(QFileInfo(path("share/icons/hicolor/scalable/apps/" + applicationId + ".svg")).isFile());
    EXPECT_TRUE(QFileInfo(path("share/man/man1/kestrova-viewer.1")).isFile());
    // Nothing else lands directly on the path.
    EXPECT_EQ(QDir(path("bin")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList{"kestrova-viewer"});
}

TEST_F(InstalledTree, DesktopEntryValidatesAndNamesTheCommandIconAndEveryFormat) {
    REQUIRE_TOOLS("desktop-file-validate");
    const QString entryPath = path("share/applications/" + applicationId + ".desktop");
    const ProgramResult validation = runProgram("desktop-file-validate", {entryPath});
    ASSERT_TRUE(validation.finished);
    EXPECT_EQ(validation.exitCode, 0);
    EXPECT_EQ((validation.standardOutput + validation.standardError).toStdString(), "");

    QFile file(entryPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    EXPECT_TRUE(lines.contains("Name=Kestrova Viewer"));
    EXPECT_TRUE(lines.contains("Exec=kestrova-viewer %F"));
    EXPECT_TRUE(lines.contains("Icon=" + applicationId));
    EXPECT_TRUE(lines.contains("Categories=Graphics;Viewer;Photography;"));
    const QStringList mimeLines = lines.filter(QRegularExpression("^MimeType="));
    ASSERT_EQ(mimeLines.size(), 1);
    const QStringList types = mimeLines.first().mid(9).split(';', Qt::SkipEmptyParts);
    for (const char* type :
         {"image/vnd.radiance", "image/x-exr", "image/jpeg", "image/x-portable-floatmap", "image/x-canon-cr2",
          "image/png", "image/tiff", "image/bmp", "image/x-portable-anymap", "image/x-portable-bitmap",
          "image/x-portable-graymap", "image/x-portable-pixmap"}) {
        EXPECT_TRUE(types.contains(type)) << type;
    }
}

// The environment in which the desktop sees the installed tree and nothing of the user's own.
QProcessEnvironment desktopSeeing(const QString& dataDirectories, const QString& emptyHome) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_DIRS", dataDirectories);
    environment.insert("XDG_DATA_HOME", emptyHome + "/data");
    environment.insert("XDG_CONFIG_HOME", emptyHome + "/config");
    // xdg-mime asks GLib's gio under GNOME; its generic route ends at file(1), which ignores the
    // shared MIME database.
    environment.insert("XDG_CURRENT_DESKTOP", "GNOME");
    return environment;
}

TEST_F(InstalledTree, RadianceAndFloatMapFilesAreRecognisedByNameAndContent) {
    REQUIRE_TOOLS("update-mime-database", "xdg-mime", "gio");
    QTemporaryDir home;
    const QProcessEnvironment withTree = desktopSeeing(path("share") + ":/usr/share", home.path());
    const QProcessEnvironment withoutTree = desktopSeeing("/usr/share", home.path());
    // Silent unless the package file has something the database does not understand.
    const ProgramResult update = runProgram("update-mime-database", {path("share/mime")}, withTree);
    ASSERT_TRUE(update.finished && update.exitCode == 0) << update.standardError.toStdString();
    EXPECT_EQ((update.standardOutput + update.standardError).toStdString(), "");

    QTemporaryDir files;
    struct Case {
        const char* name;
        std::string content;
        const char* expected;
    };
    const std::string radianceContent = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n\x80\x80\x80\x80";
    const std::vector<Case> cases = {
        {"named.hdr", radianceContent, "image/vnd.radiance"},
        {"named.pic", radianceContent, "image/vnd.radiance"},
        {"radiance.dat", radianceContent, "image/vnd.radiance"},
        {"rgbe.dat", "#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n\x80\x80\x80\x80", "image/vnd.radiance"},
        {"named.pfm", std::string("PF\n1 1\n-1.0\n") + std::string(12, '\0'), "image/x-portable-floatmap"},
        {"colour.dat", std::string("PF\n1 1\n-1.0\n") + std::string(12, '\0'), "image/x-portable-floatmap"},
        {"grey.dat", std::string("Pf\n1 1\n-1.0\n") + std::string(4, '\0'), "image/x-portable-floatmap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = files.filePath(c.name);
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.content.data(), static_cast<qint64>(c.content.size()));
        out.close();
        const ProgramResult query = runProgram("xdg-mime", {"query", "filetype", file}, withTree);
        ASSERT_TRUE(query.finished);
        EXPECT_EQ(query.standardOutput.trimmed().toStdString(), c.expected);
        // The system's own database does not know the type: the installed tree is what taught it.
        const ProgramResult before = runProgram("xdg-mime", {"query", "filetype", file}, withoutTree);
        EXPECT_NE(before.standardOutput.trimmed().toStdString(), c.expected);
    }

    // The installed entry is the application for the new types.
    for (const char* type : {"image/vnd.radiance", "image/x-portable-floatmap"}) {
        const ProgramResult handler = runProgram("xdg-mime", {"query", "default", type}, withTree);
        EXPECT_EQ(handler.standardOutput.trimmed(), applicationId + ".desktop") << type;
    }
}

TEST_F(InstalledTree, LinkedProgramAnswersVersionWithoutADisplay) {
    const ProgramResult result =
        runProgram(path("bin/kestrova-viewer"), {"--version"}, environmentWithoutDisplay());
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput.left(result.standardOutput.indexOf('\n')).toStdString(),
              "kestrova-viewer (Kestrova Viewer) 2.0.3580");
}

// Started through the link, the program must still find its shaders beside its real file: the
// image only appears on screen when the shader program was built.
TEST_F(InstalledTree, LinkedProgramShowsAnImage) {
    if (const auto missing = missingDisplayTools()) {
        if (std::getenv("CI")) FAIL() << missing->toStdString();
        GTEST_SKIP() << missing->toStdString();
    }
    QTemporaryDir images;
    const QColor colour(30, 160, 220);
    fixtures::writeUniformJpeg(images.filePath("pano.jpg"), 64, 32, colour);

    ViewerOnDisplay viewer(path("bin/kestrova-viewer"), {images.filePath("pano.jpg")});
    expectShowsColourThenQuits(viewer, "pano\\.jpg - 64 x 32$", colour);
}

} // namespace
