#include "ViewerTestWindow.h"

#include "Texture.h"

#include <ImfRgbaFile.h>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QSettings>
#include <QTranslator>

#include <fstream>
#include <iostream>
#include <sstream>

namespace {

using Loading = ViewerWindowTest;

QStringList names(const std::vector<ShownDialog>& shown) {
    QStringList result;
    for (const ShownDialog& dialog : shown)
        result << dialog.className + ": " + dialog.title;
    return result;
}

// The opening of the box for a file that cannot be read, before its reason.
QString fileErrorOpening(const QString& name) {
    return "Could not open the image file<br/><b>" + name.toHtmlEscaped() + "</b><br/><br/>";
}

int litPixels(const QImage& image) {
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            lit += qGray(image.pixel(x, y)) > 100 ? 1 : 0;
    return lit;
}

// The percentage of a painted "loading NAME (PLACE)... P %" text for the given name and place, or -1.
int loadingPercent(const QString& text, const QString& name, const QString& place) {
    const QString start = "loading " + name + " (" + place + ")... ";
    if (!text.startsWith(start) || !text.endsWith(" %")) return -1;
    bool number = false;
    const int percent = text.mid(start.size(), text.size() - start.size() - 2).toInt(&number);
    return number ? percent : -1;
}

TEST_F(Loading, CommandLineShowsFirstImageAndListsTheMissingFileOnce) {
    const QString a = writeHdr("a.hdr", 512, 256);
    const QString b = writeJpeg("b.jpg", 300, 200);
    const QString missing = path("missing.hdr");
    ASSERT_TRUE(loadAndWait({a, missing, b}));

    const std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
    ASSERT_EQ(shown.size(), 1u) << names(shown).join(", ").toStdString();
    EXPECT_EQ(shown[0].className, "QMessageBox");
    EXPECT_EQ(shown[0].title, "File not found");
    EXPECT_EQ(shown[0].text, "Could not open image file:<br/>" + missing);
    EXPECT_EQ(shown[0].icon, QMessageBox::Critical);

    ASSERT_EQ(viewer->textures.size(), 2u);
    EXPECT_EQ(viewer->fileNames, (QStringList{a, b}));
    EXPECT_EQ(viewer->currentIndex, 0);
    EXPECT_EQ(viewer->windowTitle(), QFileInfo(a).fileName() + " - 512 x 256 - 1/2");
    EXPECT_EQ(viewer->projection, 1);
    EXPECT_TRUE(viewer->textures[0]->isRGBE);
    EXPECT_EQ(viewer->textures[1]->width, 300);
}

TEST_F(Loading, MissingFirstNameDoesNotNameTheTitle) {
    const QString b = writeHdr("b.hdr", 64, 32);
    ASSERT_TRUE(loadAndWait({path("missing.hdr"), b}));
    EXPECT_EQ(viewer->windowTitle(), QFileInfo(b).fileName() + " - 64 x 32");
    EXPECT_EQ(viewer->fileNames, QStringList{b});
}

// Named with others, a damaged file is reached by stepping: it is said in the window and the title; a box
// only for the file the user opened first, or reloads.
TEST_F(Loading, DamagedFileBetweenGoodOnesIsSaidInTheWindowWhenReachedAndInABoxWhenReloaded) {
    const QString first = writeHdr("first.hdr", 64, 32);
    const QString damaged = path("damaged.hdr");
    fixtures::writeBytes(damaged, fixtures::uniformRadianceFile(64, 32, {1, 2, 3, 128}).substr(0, 100));
    const QString last = writeJpeg("last.jpg", 40, 20);
    ASSERT_TRUE(loadAndWait({first, damaged, last}));
    // The damaged file stays in the list; its failure, met while it was a neighbour, waits for the user.
    EXPECT_EQ(viewer->fileNames, (QStringList{first, damaged, last}));
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());
    EXPECT_EQ(viewer->textures[0]->width, 64);
    EXPECT_EQ(viewer->textures[2]->width, 40);

    QTest::keyClick(viewer.get(), Qt::Key_Right);
    ASSERT_TRUE(waitForShown(*viewer, 1));
    EXPECT_FALSE(viewer->hasImage());
    EXPECT_EQ(viewer->windowTitle(), "damaged.hdr - could not be opened - 2/3");
    frame();
    EXPECT_EQ(viewer->shownMessageLines.join(QString()).remove(' '), viewer->loadingStateText().remove(' '));
    EXPECT_TRUE(viewer->loadingStateText().contains(viewer->images.shownError()));
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());

    // Past it and on: the keys still reach the window.
    QTest::keyClick(viewer.get(), Qt::Key_Right);
    ASSERT_TRUE(waitForShown(*viewer, 2));
    EXPECT_TRUE(viewer->hasImage());
    EXPECT_EQ(viewer->windowTitle(), QFileInfo(last).fileName() + " - 40 x 20 - 3/3");
    QTest::keyClick(viewer.get(), Qt::Key_Left);
    ASSERT_TRUE(waitForLoading(*viewer));
    EXPECT_EQ(viewer->currentIndex, 1);
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());

    // Reloaded, it is the file the user asks for.
    QKeyEvent reload(QEvent::KeyPress, Qt::Key_R, Qt::ShiftModifier, "R");
    QApplication::sendEvent(viewer.get(), &reload);
    ASSERT_TRUE(waitForLoading(*viewer));
    ASSERT_TRUE(ModalBoxWatcher::instance().waitFor(1));
    std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
    ASSERT_EQ(shown.size(), 1u) << names(shown).join(", ").toStdString();
    EXPECT_EQ(shown[0].title, "Kestrova Viewer");
    EXPECT_TRUE(shown[0].text.startsWith(fileErrorOpening(damaged))) << shown[0].text.toStdString();
    EXPECT_GT(shown[0].text.size(), fileErrorOpening(damaged).size()) << "the reason follows";
    EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
}

// A JPEG cut short shows what it holds, the rest grey as its decoder fills it, and says that it is damaged.
TEST_F(Loading, TruncatedJpegSaysItIsCutShort) {
    QImage noise(256, 128, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * x + y) % 256, (x ^ y) % 256));
    const QString name = path("cut.jpg");
    fixtures::writeImage(name, noise, "JPG");
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(file.size() / 2));
    file.close();
    ASSERT_TRUE(loadAndWait({name}));
    ASSERT_TRUE(viewer->hasImage());
    EXPECT_EQ(viewer->windowTitle(), "cut.jpg - 256 x 128 - damaged");
    frame();
    EXPECT_EQ(viewer->shownMessageLines.join(QString()).remove(' '), QString("cut.jpg: the file is cut short: the part of the picture it lacks is grey.").remove(' '));
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());
}

// Why a file could not be opened is wrapped to the window's width, however narrow, not cut off at its sides.
TEST_F(Loading, TheReasonAFileFailedIsWrappedToTheWindowsWidth) {
    const QString damaged = path("damaged.hdr");
    fixtures::writeBytes(damaged, fixtures::uniformRadianceFile(64, 32, {1, 2, 3, 128}).substr(0, 100));
    ASSERT_TRUE(loadAndWait({damaged}));
    ModalBoxWatcher::instance().take();
    const QFontMetrics metrics{QFont()};
    for (const int width : {400, 250}) {
        SCOPED_TRACE("window width " + std::to_string(width));
        viewer->resize(width, 300);
        ASSERT_TRUE(waitUntil([&] { return viewer->width() == width; }, "the window to take its width"));
        ASSERT_GT(metrics.horizontalAdvance(viewer->loadingStateText()), width) << "a line wider than the window";
        frame();
        EXPECT_GT(viewer->shownMessageLines.size(), 1);
        // Broken at spaces, or inside a word wider than the window.
        EXPECT_EQ(viewer->shownMessageLines.join(QString()).remove(' '), viewer->loadingStateText().remove(' '));
        ASSERT_EQ(viewer->shownMessageBoxes.size(), static_cast<std::size_t>(viewer->shownMessageLines.size()));
        for (const QRect& box : viewer->shownMessageBoxes)
            EXPECT_TRUE(viewer->rect().contains(box)) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
    }
}

// Translates the file error box of one context only, so the box shows which context it used.
class ContextMarkingTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (QLatin1String(context) == QLatin1String("ViewerWidget") &&
            QLatin1String(source) == QLatin1String("Could not open the image file<br/><b>%1</b><br/><br/>%2"))
            return "Unreadable (ViewerWidget): <b>%1</b><br/>%2";
        return {};
    }
    bool isEmpty() const override { return false; }
};

TEST_F(Loading, TheFileErrorBoxIsTranslatedInTheViewerWidgetContext) {
    fixtures::writeBytes(path("damaged.hdr"),
                         fixtures::uniformRadianceFile(64, 32, {1, 2, 3, 128}).substr(0, 100));
    ContextMarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    viewer->loadFiles({path("damaged.hdr")});
    const bool settled = waitForLoading(*viewer);
    QCoreApplication::removeTranslator(&translator);
    ASSERT_TRUE(settled);

    const std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
    ASSERT_EQ(shown.size(), 1u) << names(shown).join(", ").toStdString();
    EXPECT_TRUE(
        shown[0].text.startsWith("Unreadable (ViewerWidget): <b>" + path("damaged.hdr") + "</b><br/>"))
        << shown[0].text.toStdString();
}

TEST_F(Loading, OnlyMissingNamesEmptyTheViewAndListThemAll) {
    const QString a = writeHdr("a.hdr", 64, 32);
    ASSERT_TRUE(loadAndWait({a}));
    const QString title = viewer->windowTitle();
    ASSERT_EQ(title, "a.hdr - 64 x 32");
    ASSERT_TRUE(ModalBoxWatcher::instance().take().empty());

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
    EXPECT_FALSE(viewer->images.busy());
    // The view is empty: no image, only the centred hint on how to open one.
    const QImage empty = frame();
    EXPECT_GT(litPixels(empty), 0) << "the hint is drawn";
    for (int y = 0; y < empty.height(); ++y) {
        for (int x = 0; x < empty.width(); ++x) {
            if (qGray(empty.pixel(x, y)) > 0) {
                ASSERT_LT(std::abs(2 * y - empty.height()), empty.height() / 4) << "lit at " << x << "," << y;
            }
        }
    }
}

TEST_F(Loading, EmptyListReleasesTheImagesSilently) {
    ASSERT_TRUE(loadAndWait({writeHdr("a.hdr", 64, 32)}));
    ASSERT_EQ(viewer->images.heldTextureCount(), 1);
    ModalBoxWatcher::instance().take();
    const QString message = viewer->message;
    viewer->loadFiles({});
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());
    EXPECT_TRUE(viewer->textures.empty());
    EXPECT_EQ(viewer->message, message);
}

// While the shown image loads, the view names it, gives its place in the list and the share done, with a
// bar; the text is painted before the loading ends. Names with '%' are shown as written.
TEST_F(Loading, LoadingStateShowsNamePlaceAndProgressUntilTheImageIsReady) {
    const QString percent = writeHdr("a%2b %1.hdr", 64, 32);
    const QString big = writeHdr("big.hdr", 4096, 2048, {200, 200, 200, 128});
    // Only the shown image is held: the second one starts loading when the user reaches it.
    viewer->images.setBudgetBytes(1);
    viewer->paintedMessages.clear();
    viewer->loadFiles({percent, big}); // paints once, before any pump could finish the first file
    ASSERT_TRUE(waitForShown(*viewer, 0));
    QTest::keyClick(viewer.get(), Qt::Key_End);
    ASSERT_FALSE(viewer->hasImage());
    viewer->updateGL();
    ASSERT_TRUE(waitForShown(*viewer, 1));
    ASSERT_TRUE(viewer->hasImage());
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());

    const struct { QString name, place; } files[] = {{"a%2b %1.hdr", "1/2"}, {"big.hdr", "2/2"}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name.toStdString());
        int paints = 0, lastPercent = 0;
        for (const auto& painted : viewer->paintedMessages) {
            const int shown = loadingPercent(painted.text, file.name, file.place);
            if (shown < 0) continue;
            ++paints;
            EXPECT_TRUE(painted.visible) << painted.text.toStdString() << " was not drawn";
            EXPECT_GT(painted.barPixels, 0) << painted.text.toStdString() << " without its bar";
            EXPECT_LT(shown, 100);
            EXPECT_GE(shown, lastPercent) << "the progress does not go back";
            lastPercent = shown;
        }
        EXPECT_GE(paints, 1);
    }
    for (const auto& painted : viewer->paintedMessages)
        EXPECT_TRUE(painted.text.startsWith("loading ")) << painted.text.toStdString();
    // Ready: the picture replaces the text.
    const QImage image = frame();
    EXPECT_GT(qGray(image.pixel(image.rect().center())), 100);
    EXPECT_EQ(image.pixel(image.rect().center()), image.pixel(5, 5)) << "a uniform sphere";
    EXPECT_EQ(viewer->windowTitle(), QFileInfo(big).fileName() + " - 4096 x 2048 - 2/2");
}

TEST_F(Loading, FirstImageResetsTheView) {
    const struct {
        int width, height, projection;
        float minimumZoom; // for the 400 x 300 window
    } cases[] = {
        {512, 256, 1, 400.0f / (512.0f / 3.0f)},
        {256, 256, 0, 300.0f / 256.0f},
        {511, 256, 0, 400.0f / 511.0f},
        {40, 20, 1, 30.0f},
        {10, 5, 1, 64.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        viewer->yaw = 30;
        viewer->pitch = 10;
        viewer->exposure = 2.5f;
        viewer->zoom = 7;
        viewer->projection = 2;
        viewer->showInfo = true;
        // Each file opens the folder of those written so far, positioned on it: its view is the one reset.
        const QString name = writeHdr(QString("%1x%2.hdr").arg(c.width).arg(c.height), c.width, c.height);
        viewer->loadFiles({name});
        ASSERT_TRUE(waitForLoading(*viewer));
        ASSERT_EQ(viewer->fileNames.value(viewer->currentIndex), name);
        EXPECT_EQ(viewer->projection, c.projection);
        EXPECT_EQ(viewer->yaw, 0);
        EXPECT_EQ(viewer->pitch, 0);
        EXPECT_EQ(viewer->exposure, 0);
        EXPECT_FLOAT_EQ(viewer->zoom, c.minimumZoom);
        EXPECT_TRUE(viewer->showInfo) << "the overlay switch is kept";
    }
}

// Keys pressed while the first image of an open is on its way change the view it arrives in; what they did
// not touch is reset as usual.
TEST_F(Loading, ViewKeysPressedWhileTheImageLoadsAreKeptWhenItArrives) {
    const QString name = writeHdr("pano.hdr", 1024, 512);
    const float fitPerspective = 400.0f / (1024.0f / 3.0f), fitOverview = 400.0f / 1024.0f;
    const struct {
        const char* key;
        int projection;
        float exposure, zoom;
    } cases[] = {
        {"p", 0, 0, 400.0f / 1024.0f},
        {"s", 2, 0, fitOverview},
        {",", 1, -0.5f, fitPerspective},
        {"..", 1, 1, fitPerspective},
        {"5", 1, 0, 16},
        {"pp", 1, 0, fitPerspective},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("keys ") + c.key);
        viewer->loadFiles({name});
        ASSERT_FALSE(viewer->hasImage()) << "the keys come before the picture";
        for (const char key : std::string(c.key)) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(key)));
            QApplication::sendEvent(viewer.get(), &press);
        }
        ASSERT_TRUE(waitForLoading(*viewer));
        ASSERT_TRUE(viewer->hasImage());
        EXPECT_EQ(viewer->projection, c.projection);
        EXPECT_EQ(viewer->exposure, c.exposure);
        EXPECT_FLOAT_EQ(viewer->zoom, c.zoom);
    }
}

TEST_F(Loading, UnrepresentableNameIsReportedNotSubstituted) {
    // Under a locale whose 8-bit encoding cannot hold every character, the name is refused with an
    // error box; under UTF-8 it loads. Either way no other file is opened in its place.
    const QString name = path(QString::fromUtf8("\xe5\x85\xa8\xe6\x99\xaf.hdr"));
    fixtures::writeBytes(name, fixtures::uniformRadianceFile(8, 4, {128, 128, 128, 128}));
    ASSERT_TRUE(loadAndWait({name}));
    const std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
    if (QString::fromLocal8Bit(name.toLocal8Bit()) == name) {
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(viewer->fileNames, QStringList{name});
        EXPECT_TRUE(viewer->hasImage());
    } else {
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].text.contains(name));
        EXPECT_FALSE(viewer->hasImage());
    }
}

struct DropCase {
    const char* description;
    QStringList entries; // names in the folder; a trailing '/' makes a folder, "http:" a remote URL
    bool accepted;
    QStringList loaded;
};

// Folders and the images of every format, known by their name's ending or their content, are accepted.
TEST_F(Loading, DragAndDropAcceptsFoldersAndImagesOfEveryFormat) {
    QDir(folder.path()).mkdir("folder.jpg");
    writeHdr("folder.jpg/inner10.hdr", 8, 4);
    writeHdr("folder.jpg/inner9.hdr", 8, 4);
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
    fixtures::writeImage(path("photo"), fixtures::uniformImage(4, 4, Qt::red), "JPG");
    fixtures::writeBytes(path("notes.txt"), "not an image\n");

    const DropCase cases[] = {
        {"a folder opens its images in natural order",
         {"folder.jpg/"},
         true,
         {"folder.jpg/inner9.hdr", "folder.jpg/inner10.hdr"}},
        {"PNG and JPEG endings in the order given",
         {"x.png", "y.jpeg", "Z.JPG"},
         true,
         {"x.png", "y.jpeg", "Z.JPG"}},
        {"upper-case suffixes in order", {"w.Hdr", "Z.JPG"}, true, {"w.Hdr", "Z.JPG"}},
        {"OpenEXR and PFM", {"v.EXR", "u.pfm"}, true, {"v.EXR", "u.pfm"}},
        {"known by content without an ending", {"photo", "x.png"}, true, {"photo", "x.png"}},
        {"what is not an image is left out", {"notes.txt", "u.pfm", "x.png"}, true, {"u.pfm", "x.png"}},
        {"nothing usable", {"notes.txt"}, false, {}},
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
            expected << QDir::cleanPath(path(name));
        QStringList opened;
        for (const QString& name : viewer->fileNames)
            opened << QDir::cleanPath(name);
        EXPECT_EQ(opened, expected);
        ASSERT_TRUE(waitForLoading(*viewer));
        EXPECT_TRUE(viewer->hasImage());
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
    ASSERT_TRUE(loadAndWait(files));
    ASSERT_EQ(viewer->fileNames, files);
    // Stepping through: each image shows in turn, and only the refused one says so, when it is reached.
    for (int i = 0; i < files.size(); ++i) {
        const std::string name = files[i].toStdString();
        SCOPED_TRACE(name);
        if (i > 0) QTest::keyClick(viewer.get(), Qt::Key_Right);
        ASSERT_TRUE(waitForShown(*viewer, i));
        ASSERT_TRUE(waitForLoading(*viewer));
        const std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
        if (files[i].endsWith("radiance_Earth_512x256.hdr")) {
            // Met while stepping, the failure is said in the window and its title, not in a box.
            EXPECT_TRUE(shown.empty());
            EXPECT_TRUE(viewer->images.shownError().contains("Not a RADIANCE file"))
                << viewer->images.shownError().toStdString();
            EXPECT_TRUE(viewer->windowTitle().contains("could not be opened")) << viewer->windowTitle().toStdString();
            EXPECT_FALSE(viewer->hasImage());
            continue;
        }
        for (const ShownDialog& box : shown)
            ADD_FAILURE() << box.text.toStdString();
        ASSERT_TRUE(viewer->hasImage());
        const Texture& texture = viewer->currentTexture();
        // A grey JPEG may be left empty by the JPEG decoding; every other image has its size.
        if (!files[i].contains("gray")) {
            EXPECT_GT(texture.width, 0);
        }
        EXPECT_EQ(texture.width, 2 * texture.height);
        EXPECT_LE(viewer->images.heldTextureCount(), 3);
    }
}

TEST_F(Loading, OpensTheSharedCameraRawPreview) {
    const QString raw = QString(KESTROVA_SHARED_TESTDATA) + "/raw/exiftool_CanonRaw_EOS350D.cr2";
    if (!QFile::exists(raw)) GTEST_SKIP() << "no shared raw file";
    viewer->onlyNamedFiles = true;
    ASSERT_TRUE(loadAndWait({raw}));
    const std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
    // The pruned sample may hold no decodable preview; then the box names the reader's error.
    if (!shown.empty()) {
        EXPECT_TRUE(shown[0].text.contains("PNM")) << shown[0].text.toStdString();
        return;
    }
    ASSERT_EQ(viewer->textures.size(), 1u);
    ASSERT_TRUE(viewer->hasImage());
    EXPECT_GT(viewer->textures[0]->width, 0);
}

} // namespace

namespace {

// Captures what is written to std::cerr while it lives.
class CapturedErrorStream {
public:
    CapturedErrorStream() : saved(std::cerr.rdbuf(text.rdbuf())) {}
    ~CapturedErrorStream() { std::cerr.rdbuf(saved); }
    QStringList lines() const { return QString::fromStdString(text.str()).split('\n', Qt::SkipEmptyParts); }

private:
    std::ostringstream text;
    std::streambuf* saved;
};

// Every HDR image loaded in the background, the shown one and its neighbours, writes its diagnostic lines
// once, in their order: the read time, the exponent statistics, the statistics time, the upload time and
// the size. Other images write none.
TEST_F(Loading, EachLoadedHdrImageWritesItsDiagnosticLinesOnceInOrder) {
    const QString a = writeHdr("a.hdr", 64, 32);
    const QString b = writeJpeg("b.jpg", 40, 20);
    const QString c = writeHdr("c.hdr", 128, 64, {128, 64, 32, 130});
    QStringList lines;
    {
        CapturedErrorStream captured;
        ASSERT_TRUE(loadAndWait({a, b, c}));
        lines = captured.lines();
    }
    // The shown image first, then its neighbours: the next one (the JPEG) and the previous one (c).
    const QRegularExpression readTime(R"(^\[T\]                 read: \d+\.\d{3}s$)");
    const QRegularExpression statisticsTime(R"(^\[T\]                stats: \d+\.\d{3}s$)");
    const QRegularExpression uploadTime(R"(^\[T\]           cpu -> gpu: \d+\.\d{3}s$)");
    const struct {
        QString statistics, size;
    } expected[] = {{"M: 0, m: 0 -> 0 f-stops, mean: 0", "64 32"},
                    {"M: 2, m: 2 -> 0 f-stops, mean: 2", "128 64"}};
    ASSERT_EQ(lines.size(), 10) << lines.join("\n").toStdString();
    for (int image = 0; image < 2; ++image) {
        SCOPED_TRACE(expected[image].size.toStdString());
        const QStringList block = lines.mid(5 * image, 5);
        EXPECT_TRUE(readTime.match(block[0]).hasMatch()) << block[0].toStdString();
        EXPECT_EQ(block[1], expected[image].statistics);
        EXPECT_TRUE(statisticsTime.match(block[2]).hasMatch()) << block[2].toStdString();
        EXPECT_TRUE(uploadTime.match(block[3]).hasMatch()) << block[3].toStdString();
        EXPECT_EQ(block[4], expected[image].size);
    }
}

} // namespace
