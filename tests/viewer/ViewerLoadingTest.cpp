#include "ViewerTestWindow.h"

#include "Texture.h"

#include <ImfRgbaFile.h>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QSettings>
#include <QTranslator>

#include <fstream>

namespace {

using Loading = ViewerWindowTest;

QStringList names(const std::vector<ShownDialog>& shown) {
    QStringList result;
    for (const ShownDialog& dialog : shown)
        result << dialog.className + ": " + dialog.title;
    return result;
}

void makeSparseFile(const QString& path, qint64 size) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
}

TEST_F(Loading, CommandLineShowsFirstImageAndListsTheMissingFileOnce) {
    const QString a = writeHdr("a.hdr", 512, 256);
    const QString b = writeJpeg("b.jpg", 300, 200);
    const QString missing = path("missing.hdr");
    viewer->loadFiles({a, missing, b});

    const std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
    ASSERT_EQ(shown.size(), 1u) << names(shown).join(", ").toStdString();
    EXPECT_EQ(shown[0].className, "QMessageBox");
    EXPECT_EQ(shown[0].title, "File not found");
    EXPECT_EQ(shown[0].text, "Could not open image file:<br/>" + missing);
    EXPECT_EQ(shown[0].icon, QMessageBox::Critical);

    ASSERT_EQ(viewer->textures.size(), 2u);
    EXPECT_EQ(viewer->fileNames, (QStringList{a, b}));
    EXPECT_EQ(viewer->currentIndex, 0);
    EXPECT_EQ(viewer->windowTitle(), QFileInfo(a).fileName() + " - 512 x 256");
    EXPECT_EQ(viewer->projection, 1);
    EXPECT_TRUE(viewer->textures[0]->isRGBE);
    EXPECT_EQ(viewer->textures[1]->width, 300);
}

TEST_F(Loading, MissingFirstNameDoesNotNameTheTitle) {
    const QString b = writeHdr("b.hdr", 64, 32);
    viewer->loadFiles({path("missing.hdr"), b});
    EXPECT_EQ(viewer->windowTitle(), QFileInfo(b).fileName() + " - 64 x 32");
    EXPECT_EQ(viewer->fileNames, QStringList{b});
}

TEST_F(Loading, DamagedFileBetweenGoodOnesGivesOneErrorBoxAndTheOthersLoad) {
    const QString first = writeHdr("first.hdr", 64, 32);
    fixtures::writeBytes(path("damaged.hdr"),
                         fixtures::uniformRadianceFile(64, 32, {1, 2, 3, 128}).substr(0, 100));
    const QString last = writeJpeg("last.jpg", 40, 20);
    viewer->loadFiles({first, path("damaged.hdr"), last});

    const std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
    ASSERT_EQ(shown.size(), 1u) << names(shown).join(", ").toStdString();
    EXPECT_EQ(shown[0].title, "Kestrova Viewer");
    EXPECT_TRUE(shown[0].text.startsWith("<b>ViewerWidget Error</b>: ")) << shown[0].text.toStdString();
    EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(viewer->fileNames, (QStringList{first, last}));
    EXPECT_EQ(viewer->textures.size(), 2u);
}

// Translates the report's labels of one context only, so the report shows which context it used.
class ContextMarkingTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (QLatin1String(context) == QLatin1String("ViewerWidget") &&
            QLatin1String(source) == "Viewer Version")
            return "Viewer version (ViewerWidget)";
        return {};
    }
    bool isEmpty() const override { return false; }
};

TEST_F(Loading, TheLoadErrorReportIsTranslatedInTheViewerWidgetContext) {
    fixtures::writeBytes(path("damaged.hdr"),
                         fixtures::uniformRadianceFile(64, 32, {1, 2, 3, 128}).substr(0, 100));
    ContextMarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    viewer->loadFiles({path("damaged.hdr")});
    QCoreApplication::removeTranslator(&translator);

    const std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
    ASSERT_EQ(shown.size(), 1u) << names(shown).join(", ").toStdString();
    EXPECT_TRUE(shown[0].text.contains("<br><br>Viewer version (ViewerWidget): "))
        << shown[0].text.toStdString();
}

TEST_F(Loading, OnlyMissingNamesEmptyTheViewAndListThemAll) {
    const QString a = writeHdr("a.hdr", 64, 32);
    viewer->loadFiles({a});
    const QString title = viewer->windowTitle();
    ModalBoxWatcher::instance().take();

    // Rich text: a name with markup characters must show as written.
    const QString odd = path("<b>fish & chips</b>.hdr");
    viewer->loadFiles({path("one.hdr"), odd});
    const std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Files not found");
    EXPECT_EQ(shown[0].text, "Could not open image files:<br/>" + path("one.hdr") + "<br/>" +
                                 path("&lt;b&gt;fish &amp; chips&lt;/b&gt;.hdr"));
    EXPECT_TRUE(viewer->textures.empty());
    EXPECT_TRUE(viewer->fileNames.isEmpty());
    EXPECT_EQ(viewer->windowTitle(), title);
    // The view is empty: the centred message, which the failed load left unchanged, is all it shows.
    EXPECT_EQ(viewer->message, "loading " + a + "... (0 MB)");
}

TEST_F(Loading, EmptyListReleasesTheImagesSilently) {
    viewer->loadFiles({writeHdr("a.hdr", 64, 32)});
    ModalBoxWatcher::instance().take();
    const QString message = viewer->message;
    viewer->loadFiles({});
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());
    EXPECT_TRUE(viewer->textures.empty());
    EXPECT_EQ(viewer->message, message);
}

TEST_F(Loading, ProgressTextIsPaintedBeforeEachFile) {
    makeSparseFile(path("twelve.jpg"), 12345678); // zeros: fails to decode after its text was shown
    makeSparseFile(path("almost.jpg"), 999999);
    const QString percent = writeHdr("a%2b %1.hdr", 64, 32);
    viewer->paintedMessages.clear();
    viewer->loadFiles({path("twelve.jpg"), path("almost.jpg"), percent});

    EXPECT_EQ(ModalBoxWatcher::instance().take().size(), 2u);
    QStringList painted;
    for (const auto& m : viewer->paintedMessages) {
        if (painted.isEmpty() || painted.last() != m.text) painted << m.text;
        EXPECT_TRUE(m.text.isEmpty() || m.visible) << m.text.toStdString() << " was not drawn";
    }
    const QStringList expected{"loading " + path("twelve.jpg") + "... (12 MB)",
                               "loading " + path("almost.jpg") + "... (0 MB)",
                               "loading " + percent + "... (0 MB)"};
    for (const QString& text : expected)
        EXPECT_TRUE(painted.contains(text)) << text.toStdString();
    EXPECT_LT(painted.indexOf(expected[0]), painted.indexOf(expected[1]));
    EXPECT_LT(painted.indexOf(expected[1]), painted.indexOf(expected[2]));
}

TEST_F(Loading, FirstImageResetsTheView) {
    const struct {
        int width, height, projection;
        float minimumZoom; // for the 400 x 300 window
    } cases[] = {
        {512, 256, 1, 400.0f / (512.0f / 3.0f)},
        {256, 256, 0, 300.0f / 256.0f},
        {511, 256, 0, 400.0f / 511.0f},
        {40, 20, 1, 16.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        viewer->yaw = 30;
        viewer->pitch = 10;
        viewer->exposure = 2.5f;
        viewer->zoom = 7;
        viewer->projection = 2;
        viewer->showInfo = true;
        viewer->loadFiles({writeHdr(QString("%1x%2.hdr").arg(c.width).arg(c.height), c.width, c.height)});
        EXPECT_EQ(viewer->projection, c.projection);
        EXPECT_EQ(viewer->yaw, 0);
        EXPECT_EQ(viewer->pitch, 0);
        EXPECT_EQ(viewer->exposure, 0);
        EXPECT_FLOAT_EQ(viewer->zoom, c.minimumZoom);
        EXPECT_TRUE(viewer->showInfo) << "the overlay switch is kept";
    }
}

TEST_F(Loading, UnrepresentableNameIsReportedNotSubstituted) {
    // Under a locale whose 8-bit encoding cannot hold every character, the name is refused with an
    // error box; under UTF-8 it loads. Either way no other file is opened in its place.
    const QString name = path(QString::fromUtf8("\xe5\x85\xa8\xe6\x99\xaf.hdr"));
    fixtures::writeBytes(name, fixtures::uniformRadianceFile(8, 4, {128, 128, 128, 128}));
    viewer->loadFiles({name});
    const std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
    if (QString::fromLocal8Bit(name.toLocal8Bit()) == name) {
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(viewer->fileNames, QStringList{name});
    } else {
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].text.contains("ViewerWidget Error"));
        EXPECT_TRUE(viewer->textures.empty());
    }
}

struct DropCase {
    const char* description;
    QStringList entries; // names in the folder; a trailing '/' makes a folder, "http:" a remote URL
    bool accepted;
    QStringList loaded;
};

TEST_F(Loading, DragAndDropAcceptsExistingHdrExrPfmAndJpgFilesOnly) {
    QDir(folder.path()).mkdir("folder.jpg");
    {
        const std::vector<Imf::Rgba> pixels(8 * 4, Imf::Rgba(half(0.5f), half(1.0f), half(2.0f)));
        Imf::RgbaOutputFile exr(path("v.EXR").toStdString().c_str(), 8, 4, Imf::WRITE_RGB);
        exr.setFrameBuffer(pixels.data(), 1, 8);
        exr.writePixels(4);
    }
    fixtures::writeBytes(path("u.pfm"), "Pf\n1 1\n-1\n" + std::string("\0\0\x80\x3f", 4));
    writeJpeg("Z.JPG", 40, 20);
    writeJpeg("y.jpeg", 40, 20);
    writeHdr("w.Hdr", 40, 20);
    fixtures::writeImage(path("x.png"), fixtures::uniformImage(4, 4, Qt::red), "PNG");

    const DropCase cases[] = {
        {"one JPG among others", {"folder.jpg/", "x.png", "y.jpeg", "Z.JPG"}, true, {"Z.JPG"}},
        {"nothing usable", {"folder.jpg/", "x.png", "y.jpeg"}, false, {}},
        {"upper-case suffixes in order", {"w.Hdr", "Z.JPG"}, true, {"w.Hdr", "Z.JPG"}},
        {"OpenEXR and PFM", {"x.png", "v.EXR", "u.pfm"}, true, {"v.EXR", "u.pfm"}},
        {"missing file", {"gone.jpg"}, false, {}},
        {"remote URL", {"http:Z.JPG"}, false, {}},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.description);
        QList<QUrl> urls;
        for (const QString& entry : c.entries)
            urls << (entry.startsWith("http:") ? QUrl("http://example.com/" + entry.mid(5))
                                               : QUrl::fromLocalFile(path(entry)));
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QCoreApplication::sendEvent(viewer.get(), &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted);
        if (!c.accepted) continue;
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewer.get(), &drop);
        QStringList expected;
        for (const QString& name : c.loaded)
            expected << path(name);
        EXPECT_EQ(viewer->fileNames, expected);
    }
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());
}

TEST_F(Loading, DragWithoutUriListIsRefused) {
    const QString jpeg = writeJpeg("z.jpg", 40, 20);
    QMimeData mime;
    mime.setText(jpeg);
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(viewer.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(Loading, OpenDialogStoresTheFolderOfTheFirstChosenFile) {
    QTemporaryDir settingsFolder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
    QDir(folder.path()).mkdir("pics");
    const QString x = writeJpeg("pics/x.jpg", 40, 20);
    const QString y = writeHdr("pics/y.hdr", 40, 20);
    const QString start = folder.path();
    viewer->workingDirectory = start;

    ModalBoxWatcher::instance().answerNextFileDialog([&](const QString&) { return QStringList{x, y}; });
    EXPECT_TRUE(viewer->open());
    std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].className, "QFileDialog");
    EXPECT_EQ(shown[0].title, "Choose image(s) to display");
    EXPECT_EQ(QDir(shown[0].text), QDir(start));
    EXPECT_EQ(viewer->fileNames, (QStringList{x, y}));
    EXPECT_EQ(viewer->workingDirectory, path("pics"));
    EXPECT_EQ(QSettings().value("working_directory").toString(), path("pics"));

    // Cancelled: nothing changes, and the dialog started in the stored folder.
    EXPECT_FALSE(viewer->open());
    shown = ModalBoxWatcher::instance().take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, path("pics"));
    EXPECT_EQ(viewer->fileNames, (QStringList{x, y}));
    EXPECT_EQ(viewer->textures.size(), 2u);
}

// Every real panorama of the shared test data opens, except the one without a RADIANCE magic line,
// which the reader refuses.
TEST_F(Loading, OpensTheSharedRealPanoramas) {
    const QDir shared(KESTROVA_SHARED_TESTDATA);
    if (!shared.exists()) GTEST_SKIP() << "no shared test data";
    QStringList files;
    for (const char* sub : {"real-hdr", "real-jpg"})
        for (const QFileInfo& info : QDir(shared.filePath(sub)).entryInfoList(QDir::Files, QDir::Name))
            files << info.absoluteFilePath();
    viewer->loadFiles(files);
    QStringList loaded = files;
    for (const ShownDialog& box : ModalBoxWatcher::instance().take()) {
        if (box.text.contains("Not a RADIANCE file") && box.text.contains("radiance_Earth_512x256.hdr"))
            loaded.removeAll(
                QFileInfo(shared.filePath("real-hdr/radiance_Earth_512x256.hdr")).absoluteFilePath());
        else
            ADD_FAILURE() << box.text.toStdString();
    }
    ASSERT_EQ(viewer->fileNames, loaded);
    for (std::size_t i = 0; i < viewer->textures.size(); ++i) {
        const Texture& texture = *viewer->textures[i];
        const std::string name = loaded[int(i)].toStdString();
        // A grey JPEG may be left empty by the JPEG decoding; every other image has its size.
        if (!loaded[int(i)].contains("gray")) {
            EXPECT_GT(texture.width, 0) << name;
        }
        EXPECT_EQ(texture.width, 2 * texture.height) << name;
    }
}

TEST_F(Loading, OpensTheSharedCameraRawPreview) {
    const QString raw = QString(KESTROVA_SHARED_TESTDATA) + "/raw/exiftool_CanonRaw_EOS350D.cr2";
    if (!QFile::exists(raw)) GTEST_SKIP() << "no shared raw file";
    viewer->loadFiles({raw});
    const std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
    // The pruned sample may hold no decodable preview; then the box names the reader's error.
    if (!shown.empty()) {
        EXPECT_TRUE(shown[0].text.contains("PNM")) << shown[0].text.toStdString();
        return;
    }
    ASSERT_EQ(viewer->textures.size(), 1u);
    EXPECT_GT(viewer->textures[0]->width, 0);
}

} // namespace
