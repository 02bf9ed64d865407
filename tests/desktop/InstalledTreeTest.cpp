// `cmake --install` into a temporary prefix: the layout, the desktop entry, the MIME types it adds,
// and the installed program started through its link on the path.
#include "DesktopFiles.h"
#include "FileFixtures.h"
#include "ImageFormats.h"
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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

// One installation serves the whole suite: it is made once, SetUp checks that it succeeded, and
// the tests then look at the same tree. A test must not remove or alter installed files, or the
// order of the tests would begin to matter.
class InstalledTree : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix = std::make_unique<QTemporaryDir>();
        // Only records the outcome; SetUp checks it, so a failed installation is reported for each
        // test together with the command's output.
        install =
            runProgram(KESTROVA_CMAKE_COMMAND, {"--install", KESTROVA_BUILD_DIR, "--prefix", prefix->path()});
    }
    static void TearDownTestSuite() { prefix.reset(); }
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests may take a
        // complete installation for granted. `finished` is asked as well because a crashed
        // command's exit code means nothing.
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
    for (const char* file : {"viewer.vert", "viewer.frag", "stdlib.frag", "projection.glsl"}) {
        EXPECT_TRUE(QFileInfo(path(QString("lib/kestrova-viewer/") + file)).isFile()) << file;
    }
    const QFileInfo program(path("lib/kestrova-viewer/viewer"));
    EXPECT_TRUE(program.isFile() && program.isExecutable());
    const QFileInfo link(path("bin/kestrova-viewer"));
    EXPECT_TRUE(link.isSymLink());
    // symLinkTarget returns an absolute path even for a relative link, so this shows where the
    // link leads; the raw text from readlink below shows how it is stored.
    EXPECT_EQ(QFile::symLinkTarget(link.filePath()), program.canonicalFilePath());
    // Relative, so that a staged or moved tree still works.
    const QByteArray target = QFile::encodeName(link.filePath());
    char buffer[256] = {};
    // readlink adds no terminating zero and returns -1 on failure. The length therefore delimits
    // the text, and a failure becomes an empty string that fails the comparison instead of a huge
    // unsigned size.
    const ssize_t length = readlink(target.constData(), buffer, sizeof buffer - 1);
    EXPECT_EQ(std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0u),
              "../lib/kestrova-viewer/viewer");

    EXPECT_TRUE(QFileInfo(path("share/applications/" + applicationId + ".desktop")).isFile());
    EXPECT_TRUE(QFileInfo(path("share/mime/packages/" + applicationId + ".xml")).isFile());
    EXPECT_TRUE(QFileInfo(path("share/icons/hicolor/scalable/apps/" + applicationId + ".svg")).isFile());
    EXPECT_TRUE(QFileInfo(path("share/man/man1/kestrova-viewer.1")).isFile());
    EXPECT_TRUE(QFileInfo(path("share/metainfo/" + applicationId + ".metainfo.xml")).isFile());
    // PNG icons rendered from the SVG, at the sizes their folders name.
    for (const int size : {48, 256}) {
        // The one argument fills both places, so 48 gives hicolor/48x48/apps/. A file that is
        // missing or cannot be decoded leaves a null image of size 0 x 0, which the size check
        // catches.
        const QImage icon(
            path(QString("share/icons/hicolor/%1x%1/apps/").arg(size) + applicationId + ".png"));
        EXPECT_EQ(icon.size(), QSize(size, size)) << size;
        // Not blank: the SVG's picture is in it.
        EXPECT_GT(icon.convertToFormat(QImage::Format_ARGB32).pixelColor(size / 2, size / 2).alpha(), 0)
            << size;
    }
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
    // Output counts as failure too, so a message printed along with exit code 0 does not slip
    // through.
    EXPECT_EQ((validation.standardOutput + validation.standardError).toStdString(), "");

    QFile file(entryPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // contains() on the list compares whole lines, so a GenericName= line cannot stand in for
    // Name=. Group headers are not looked at: a line matches whichever group it is in.
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    EXPECT_TRUE(lines.contains("Name=Kestrova Viewer"));
    // Installed outside the system's prefixes, the command is named by its absolute path.
    EXPECT_TRUE(lines.contains("Exec=" + path("bin/kestrova-viewer") + " %F"))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("TryExec=" + path("bin/kestrova-viewer")));
    EXPECT_TRUE(lines.contains("StartupWMClass=Kestrova Viewer"));
    EXPECT_TRUE(lines.contains("Icon=" + applicationId));
    EXPECT_TRUE(lines.contains("Categories=Graphics;Viewer;Photography;"));
    // The anchor keeps out lines that merely mention the key. Exactly one line must remain before
    // first() is called, which needs a non-empty list.
    const QStringList mimeLines = lines.filter(QRegularExpression("^MimeType="));
    ASSERT_EQ(mimeLines.size(), 1);
    // Drops the 9 characters of `MimeType=`; the closing semicolon would otherwise yield an empty
    // last type. `MimeType=a/b;c/d;` becomes a/b and c/d.
    const QStringList types = mimeLines.first().mid(9).split(';', Qt::SkipEmptyParts);
    // Exactly the format table's types.
    QStringList tableTypes;
    for (const ImageFormat& format : imageFormats())
        for (const std::string& type : format.mimeTypes)
            tableTypes << QString::fromStdString(type);
    // List equality also compares order and repeats, so the entry must name the types in the order
    // of the table.
    EXPECT_EQ(types, tableTypes);
    // The comparison above would still hold if a type vanished from both the table and the entry,
    // so these two are required by name.
    EXPECT_TRUE(types.contains("image/vnd.radiance") && types.contains("image/x-portable-pixmap"));
}

// The MIME types a shared-mime-info package file defines, each with its glob patterns.
std::map<QString, QStringList> definedTypes(const QString& file) {
    std::map<QString, QStringList> types;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return types;
    QXmlStreamReader xml(&in);
    QString current;
    // atEnd() also becomes true after a parse error, so a malformed file yields the types read up
    // to that point.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == QLatin1String("mime-type")) {
            current = xml.attributes().value("type").toString();
            // operator[] creates the entry, so a type without any glob still appears, with an
            // empty list.
            types[current];
        } else if (xml.name() == QLatin1String("glob") && !current.isEmpty()) {
            // `current` is not cleared at the closing tag; a glob goes to the mime-type element
            // opened last, which is its parent in this format.
            types[current] << xml.attributes().value("pattern").toString();
        }
    }
    return types;
}

// The MIME package adds exactly the table's types that the system's database lacks, with the table's
// endings; its content signatures are ones the table's own content check accepts.
TEST_F(InstalledTree, MimePackageAddsWhatTheSystemDatabaseLacksFromTheFormatTable) {
    const std::map<QString, QStringList> added =
        definedTypes(path("share/mime/packages/" + applicationId + ".xml"));
    // definedTypes returns an empty map for an unreadable file too, and the loop below would then
    // pass without checking anything.
    ASSERT_FALSE(added.empty());
    for (const auto& [type, globs] : added) {
        const ImageFormat* owner = nullptr;
        for (const ImageFormat& format : imageFormats())
            for (const std::string& candidate : format.mimeTypes)
                if (QString::fromStdString(candidate) == type) owner = &format;
        ASSERT_TRUE(owner) << type.toStdString();
        QStringList endings;
        for (const std::string& ending : owner->endings)
            endings << "*." + QString::fromStdString(ending);
        // Each added type must carry all endings of its format in table order: endings `hdr` and
        // `pic`, for example, have to appear as *.hdr, *.pic.
        EXPECT_EQ(globs, endings) << type.toStdString();
    }
    for (const AddedMimeType& type : addedMimeTypes()) {
        for (const std::string_view magic : type.magic) {
            const std::string head(magic);
            // Only the signature's own bytes are passed, so the content check must recognise the
            // format from them without the rest of a header.
            const ImageFormat* format =
                formatByContent(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
            ASSERT_TRUE(format) << head;
            EXPECT_NE(std::find(format->mimeTypes.begin(), format->mimeTypes.end(), std::string(type.type)),
                      format->mimeTypes.end())
                << head;
        }
    }

    const QString system = "/usr/share/mime/packages/freedesktop.org.xml";
    // Comes this late because the checks above need only the installed package and the table; a
    // machine without this file still runs them.
    if (!QFile::exists(system)) GTEST_SKIP() << system.toStdString() << " is missing";
    const std::map<QString, QStringList> known = definedTypes(system);
    for (const ImageFormat& format : imageFormats())
        for (const std::string& type : format.mimeTypes) {
            const QString name = QString::fromStdString(type);
            // Inequality of the two booleans is an exclusive or: a type in both databases fails as
            // a duplicate, a type in neither fails as missing.
            EXPECT_NE(known.count(name) > 0, added.count(name) > 0) << type;
        }
}

TEST_F(InstalledTree, MetainfoValidatesAndNamesTheEntryAndEveryType) {
    REQUIRE_TOOLS("appstreamcli");
    const QString metainfo = path("share/metainfo/" + applicationId + ".metainfo.xml");
    const ProgramResult validation =
        runProgram("appstreamcli", {"validate", "--no-net", "--explain", metainfo});
    ASSERT_TRUE(validation.finished);
    EXPECT_EQ(validation.exitCode, 0) << validation.standardOutput.toStdString();
    QFile file(metainfo);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // A plain text search, not XML parsing: extra attributes or white space inside these elements
    // would make it fail even though the XML means the same.
    EXPECT_TRUE(text.contains("<launchable type=\"desktop-id\">" + applicationId + ".desktop</launchable>"));
    for (const ImageFormat& format : imageFormats())
        for (const std::string& type : format.mimeTypes)
            EXPECT_TRUE(text.contains("<mediatype>" + QString::fromStdString(type) + "</mediatype>")) << type;
}

// The environment in which the desktop sees the installed tree and nothing of the user's own.
QProcessEnvironment desktopSeeing(const QString& dataDirectories, const QString& emptyHome) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_DIRS", dataDirectories);
    environment.insert("XDG_DATA_HOME", emptyHome + "/data");
    // Default applications chosen by the user are kept under this folder and would otherwise take
    // precedence over the installed entry.
    environment.insert("XDG_CONFIG_HOME", emptyHome + "/config");
    // xdg-mime asks GLib's gio under GNOME; its generic route ends at file(1), which ignores the
    // shared MIME database.
    environment.insert("XDG_CURRENT_DESKTOP", "GNOME");
    return environment;
}

TEST_F(InstalledTree, RadianceAndFloatMapFilesAreRecognisedByNameAndContent) {
    REQUIRE_TOOLS("update-mime-database", "xdg-mime", "gio");
    QTemporaryDir home;
    // The tree stands before /usr/share, but the system folder stays in the list because the
    // installed package defines only the types missing there.
    const QProcessEnvironment withTree = desktopSeeing(path("share") + ":/usr/share", home.path());
    const QProcessEnvironment withoutTree = desktopSeeing("/usr/share", home.path());
    // Silent unless the package file has something the database does not understand.
    const ProgramResult update = runProgram("update-mime-database", {path("share/mime")}, withTree);
    // The lookups below use the compiled database, not the package XML, so they depend on this
    // step having succeeded.
    ASSERT_TRUE(update.finished && update.exitCode == 0) << update.standardError.toStdString();
    EXPECT_EQ((update.standardOutput + update.standardError).toStdString(), "");

    QTemporaryDir files;
    struct Case {
        const char* name;
        std::string content;
        const char* expected;
    };
    const std::string radianceContent = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n\x80\x80\x80\x80";
    // The named.* files can match by ending as well as by content; `noending` and the .dat files
    // leave only the content. The float maps are 1 x 1: PF holds three 4-byte floats, hence 12
    // zero bytes, and Pf holds one, hence 4. The zeros come from a counted std::string because a
    // plain literal would be cut at the first one.
    const std::vector<Case> cases = {
        {"named.hdr", radianceContent, "image/vnd.radiance"},
        {"named.pic", radianceContent, "image/vnd.radiance"},
        {"named.rgbe", radianceContent, "image/vnd.radiance"},
        {"noending", radianceContent, "image/vnd.radiance"},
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
        // Closing flushes the buffer; the other process could otherwise find an empty or partial
        // file.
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
    // With one colour throughout, the centre pixel does not depend on which part of the image it
    // samples. JPEG is lossy, so the later comparison allows a tolerance.
    fixtures::writeUniformJpeg(images.filePath("pano.jpg"), 64, 32, colour);

    // Declared after `images`, so it is destroyed first and the picture's folder outlives it.
    ViewerOnDisplay viewer(path("bin/kestrova-viewer"), {images.filePath("pano.jpg")});
    // The window's class is the one the desktop entry's StartupWMClass names.
    if (const auto window = viewer.findWindow("pano\\.jpg - 64 x 32$")) {
        // Skipped when the window is not found: the call after this block looks again and reports
        // the failure. WM_CLASS holds two strings, the instance and then the class.
        const ProgramResult xprop = runProgram("xprop", {"-id", *window, "WM_CLASS"});
        EXPECT_EQ(xprop.standardOutput.trimmed().toStdString(),
                  "WM_CLASS(STRING) = \"kestrova-viewer\", \"Kestrova Viewer\"");
    }
    expectShowsColourThenQuits(viewer, "pano\\.jpg - 64 x 32$", colour);
}

} // namespace
