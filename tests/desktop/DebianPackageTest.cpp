// The Debian package made by CPack from this build tree: its control fields, its files unpacked
// with dpkg-deb, lintian's verdict, and its program showing an image from the unpacked tree.
#include "FileFixtures.h"
#include "ProgramRun.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A QString rather than a plain literal, so that the paths below can be joined to it with +.
const QString applicationId = KESTROVA_APPLICATION_ID;

TEST(DebianPackage, BuildsWithTheLayoutUnderUsrAndItsProgramShowsAnImage) {
    // The test doesn't call dpkg-shlibdeps itself; CPack uses it to work out which libraries the
    // binary depends on.
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "xdotool"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            if (std::getenv("CI")) FAIL() << tool << " is not installed";
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    if (const auto missing = missingDisplayTools()) {
        if (std::getenv("CI")) FAIL() << missing->toStdString();
        GTEST_SKIP() << missing->toStdString();
    }

    // A fresh directory, so a package left by an earlier build can't be mistaken for this one.
    QTemporaryDir output;
    // Whole seconds, as the changelog's date has them.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    // CPack takes its configuration from the directory it is run in, hence the build directory; -B
    // sends the package elsewhere.
    const ProgramResult cpack =
        runProgram(KESTROVA_CPACK_COMMAND, {"-G", "DEB", "-B", output.path()},
                   QProcessEnvironment::systemEnvironment(), KESTROVA_BUILD_DIR, 600000);
    ASSERT_TRUE(cpack.finished && cpack.exitCode == 0)
        << cpack.standardOutput.toStdString() << cpack.standardError.toStdString();
    // Together with the time taken before CPack ran, this encloses the moment of the build; the
    // changelog's date is checked against both ends.
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    // The architecture is left open here so that the file is found in any case; its name is
    // compared with dpkg's own answer below.
    const QStringList packages =
        QDir(output.path()).entryList({"kestrova-viewer_2.0.3580_*.deb"}, QDir::Files);
    // Stops the test on an empty list, on which first() must not be called, and prints what the
    // directory holds instead.
    ASSERT_EQ(packages.size(), 1) << QDir(output.path()).entryList().join(' ').toStdString();
    const QString package = output.filePath(packages.first());

    const ProgramResult architecture = runProgram("dpkg", {"--print-architecture"});
    EXPECT_EQ(packages.first(),
              "kestrova-viewer_2.0.3580_" + QString(architecture.standardOutput.trimmed()) + ".deb");

    const ProgramResult fields = runProgram("dpkg-deb", {"--field", package});
    ASSERT_TRUE(fields.finished && fields.exitCode == 0);
    const QString control = QString::fromUtf8(fields.standardOutput);
    // The control text has one field to a line, and the multiline option lets ^ and $ match at
    // each of them.
    EXPECT_TRUE(control.contains(
        QRegularExpression("^Package: kestrova-viewer$", QRegularExpression::MultilineOption)));
    EXPECT_TRUE(
        control.contains(QRegularExpression("^Version: 2\\.0\\.3580$", QRegularExpression::MultilineOption)));
    EXPECT_TRUE(control.contains(
        QRegularExpression("^Maintainer: .+ <.+@.+>$", QRegularExpression::MultilineOption)));
    // Requires a synopsis and at least one line of longer description, which begins with a space
    // as continuation lines do.
    EXPECT_TRUE(
        control.contains(QRegularExpression("^Description: .+\\n .+", QRegularExpression::MultilineOption)));
    EXPECT_TRUE(control.contains(
        QRegularExpression("^Recommends: dcraw, libjpeg-turbo-progs$", QRegularExpression::MultilineOption)));
    // The SVG plug-in named by hand, and the libraries found in the binary.
    const QRegularExpression depends("^Depends: (.*)$", QRegularExpression::MultilineOption);
    // Without a Depends line this is empty, and each library below is then reported as missing.
    const QString dependencies = depends.match(control).captured(1);
    for (const char* library :
         {"libqt5svg5", "libqt5widgets5", "libqt5opengl5", "libglew2.2", "libjpeg62-turbo"}) {
        // arg() fills in both places. After the name a space, a comma or the end must follow:
        // "libqt5svg5 (>= 5)" matches through the space, while "libqt5svg5-dev" doesn't match.
        EXPECT_TRUE(dependencies.contains(QRegularExpression(QString("(^|, )%1[ ,]|%1$").arg(library))))
            << library;
    }

    QTemporaryDir unpacked;
    // Only unpacks the files: nothing is installed and no package script runs, so no root rights
    // are needed.
    const ProgramResult extract = runProgram("dpkg-deb", {"-x", package, unpacked.path()});
    ASSERT_TRUE(extract.finished && extract.exitCode == 0) << extract.standardError.toStdString();
    const QDir usr(unpacked.filePath("usr"));
    // The plain literals are wrapped in QString because a braced list in a range-for needs
    // elements of one type.
    for (const QString& file :
         {QString("lib/kestrova-viewer/viewer"), QString("lib/kestrova-viewer/viewer.vert"),
          QString("lib/kestrova-viewer/viewer.frag"), QString("lib/kestrova-viewer/stdlib.frag"),
          QString("lib/kestrova-viewer/projection.glsl"),
          "share/applications/" + applicationId + ".desktop", "share/mime/packages/" + applicationId + ".xml",
          "share/icons/hicolor/scalable/apps/" + applicationId + ".svg",
          QString("share/man/man1/kestrova-viewer.1.gz"), QString("share/doc/kestrova-viewer/copyright"),
          QString("share/doc/kestrova-viewer/changelog.gz"),
          "share/metainfo/" + applicationId + ".metainfo.xml",
          "share/icons/hicolor/48x48/apps/" + applicationId + ".png",
          "share/icons/hicolor/256x256/apps/" + applicationId + ".png"}) {
        EXPECT_TRUE(QFileInfo(usr.filePath(file)).isFile()) << file.toStdString();
    }
    // Under /usr the command is on the path: the entry names it alone.
    QFile entry(usr.filePath("share/applications/" + applicationId + ".desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // Split into lines so that contains() compares whole lines; an Exec entry with a path before
    // the command wouldn't match.
    const QStringList entryLines = QString::fromUtf8(entry.readAll()).split('\n');
    EXPECT_TRUE(entryLines.contains("Exec=kestrova-viewer %F") &&
                entryLines.contains("TryExec=kestrova-viewer"))
        << entryLines.join('\n').toStdString();

    // The copyright file names CImg, compiled in, and holds its licence texts.
    QFile copyright(usr.filePath("share/doc/kestrova-viewer/copyright"));
    ASSERT_TRUE(copyright.open(QIODevice::ReadOnly));
    const QString copyrightText = QString::fromUtf8(copyright.readAll());
    // A leading newline ties a field to the start of a line. The space that ends the last part
    // requires licence text below that heading, not just the heading.
    for (const char* part :
         {"\nFiles: CImg.h\n", "\nLicense: CeCILL\n", "CeCILL FREE SOFTWARE LICENSE AGREEMENT",
          "CeCILL-C FREE SOFTWARE LICENSE AGREEMENT", "\nLicense: Kestrova\n "})
        EXPECT_TRUE(copyrightText.contains(part)) << part;

    // The changelog's entry is dated when the package was built.
    const ProgramResult changelog =
        runProgram("gzip", {"-dc", usr.filePath("share/doc/kestrova-viewer/changelog.gz")});
    // Captures the date from the entry's closing line, which has the form " -- name <address>
    // date" with two spaces before the date.
    const QRegularExpressionMatch trailer =
        QRegularExpression("^ -- .+ <.+>  (.+)$", QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(changelog.standardOutput));
    ASSERT_TRUE(trailer.hasMatch()) << changelog.standardOutput.toStdString();
    const QDateTime date = QDateTime::fromString(trailer.captured(1), Qt::RFC2822Date);
    ASSERT_TRUE(date.isValid()) << trailer.captured(1).toStdString();
    EXPECT_GE(date.toSecsSinceEpoch(), before) << trailer.captured(1).toStdString();
    EXPECT_LE(date.toSecsSinceEpoch(), after) << trailer.captured(1).toStdString();
    // The link has to lead to the program inside the unpacked tree. An absolute link to /usr/lib
    // would point out of the temporary directory and fail here.
    EXPECT_EQ(QFile::symLinkTarget(usr.filePath("bin/kestrova-viewer")),
              QFileInfo(usr.filePath("lib/kestrova-viewer/viewer")).canonicalFilePath());

    if (!QStandardPaths::findExecutable("lintian").isEmpty()) {
        const ProgramResult lintian = runProgram("lintian", {"--display-info", package},
                                                 QProcessEnvironment::systemEnvironment(), {}, 300000);
        // The exit code isn't compared; the verdict is read from the report, where errors start
        // with "E: ". Other findings pass, apart from those about hardening.
        ASSERT_TRUE(lintian.finished);
        const QString report = QString::fromUtf8(lintian.standardOutput);
        EXPECT_FALSE(report.contains(QRegularExpression("^E: ", QRegularExpression::MultilineOption)))
            << report.toStdString();
        // Built with Debian's hardening flags: fortified functions, stack protector, relro and now.
        EXPECT_FALSE(report.contains("hardening-")) << report.toStdString();
    } else if (std::getenv("CI")) {
        // Records the failure but goes on, unlike FAIL, so the program from the package is still
        // tried below.
        ADD_FAILURE() << "lintian is not installed";
    }

    QTemporaryDir images;
    const QColor colour(240, 200, 20);
    fixtures::writeUniformJpeg(images.filePath("pano.jpg"), 64, 32, colour);
    // Started through the link in bin, as a user would, and from a tree that isn't installed at
    // /usr.
    ViewerOnDisplay viewer(usr.filePath("bin/kestrova-viewer"), {images.filePath("pano.jpg")});
    // The pattern isn't tied to the start of the title, so text before the file name is accepted.
    expectShowsColourThenQuits(viewer, "pano\\.jpg - 64 x 32$", colour);
}

} // namespace
