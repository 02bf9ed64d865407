// Moving through a folder of images with the keys, on the real widget: what each step shows, what is
// reported, what is held on the card and what happens to the view.
#include "ViewerTestWindow.h"

#include "FileNameBytes.h"
#include "FileWatch.h"
#include "Texture.h"

#include <QDir>
#include <QKeyEvent>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <vector>

namespace {

bool anyLit(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 100) return true;
    return false;
}

class Browsing : public ViewerWindowTest {
protected:
    // Ten files, 01 to 10; the good ones are HDR images of width 16 * number (so each shows who it is),
    // the others are broken in different ways.
    static bool isBroken(int number) { return number == 3 || number == 6 || number == 7; }
    static QString fileName(int number) {
        return QString("%1.%2").arg(number, 2, 10, QChar('0')).arg(number == 7 ? "jpg" : "hdr");
    }
    void writeTenFiles() {
        for (int number = 1; number <= 10; ++number) {
            if (number == 3) // cut short inside its pixels
                fixtures::writeBytes(path(fileName(number)),
                                     fixtures::uniformRadianceFile(64, 32, {1, 2, 3, 128}).substr(0, 100));
            else if (number == 6) // empty
                fixtures::writeBytes(path(fileName(number)), "");
            else if (number == 7) // a JPEG by name only
                fixtures::writeBytes(path(fileName(number)), std::string(4096, 'x'));
            else
                writeHdr(fileName(number), 16 * number, 8 * number);
        }
    }

    void press(Qt::Key key, bool autoRepeat = false) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(viewer.get(), &event);
    }

    // Waits for image index to show (or fail), recording the most textures held meanwhile.
    testing::AssertionResult waitShowingHeld(int index, int& mostHeld) {
        return waitUntil(
            [&] {
                mostHeld = std::max(mostHeld, viewer->images.heldTextureCount());
                return viewer->currentIndex == index &&
                       (viewer->hasImage() || !viewer->images.shownError().isEmpty()) &&
                       !viewer->images.busy();
            },
            "image " + std::to_string(index) + " shown and its neighbours loaded");
    }
};

// A broken file met while stepping is said in the window and the title, not in a box: a box would take the
// keys, and stepping would stop at it.
TEST_F(Browsing, EachGoodImageShowsAndEachBrokenOneIsSaidInTheWindowWithoutBlockingTheOthers) {
    writeTenFiles();
    viewer->loadFiles({folder.path()});
    ASSERT_EQ(viewer->images.count(), 10);
    int mostHeld = 0;
    ASSERT_TRUE(waitShowingHeld(0, mostHeld));
    for (int lap = 0; lap < 2; ++lap) {
        for (int step = 1; step <= 10; ++step) {
            const int index = (step) % 10;
            const int number = index + 1;
            SCOPED_TRACE("lap " + std::to_string(lap) + ", " + fileName(number).toStdString());
            press(Qt::Key_Right);
            ASSERT_TRUE(waitShowingHeld(index, mostHeld));
            const std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
            if (isBroken(number)) {
                EXPECT_FALSE(viewer->hasImage());
                const QString reason = viewer->images.shownError();
                EXPECT_EQ(viewer->loadingStateText(), QString("%1 (%2/10) could not be opened: %3")
                                                          .arg(fileName(number))
                                                          .arg(number)
                                                          .arg(reason));
                EXPECT_TRUE(anyLit(frame())) << "the reason is drawn";
                EXPECT_EQ(viewer->shownMessageLines.join(QString()).remove(' '), viewer->loadingStateText().remove(' '));
                EXPECT_EQ(viewer->windowTitle(),
                          QString("%1 - could not be opened - %2/10").arg(fileName(number)).arg(number));
                EXPECT_TRUE(shown.empty()) << (shown.empty() ? "" : shown[0].text.toStdString());
            } else {
                EXPECT_TRUE(shown.empty());
                ASSERT_TRUE(viewer->hasImage());
                EXPECT_EQ(viewer->currentTexture().width, 16 * number);
                EXPECT_EQ(viewer->windowTitle(), QString("%1 - %2 x %3 - %4/10")
                                                     .arg(fileName(number))
                                                     .arg(16 * number)
                                                     .arg(8 * number)
                                                     .arg(number));
            }
            // A failure does not hold up its neighbours.
            const int next = (index + 1) % 10;
            if (!isBroken(next + 1)) {
                EXPECT_NE(viewer->textures[static_cast<std::size_t>(next)], nullptr) << "next one ready";
            }
        }
    }
    EXPECT_LE(mostHeld, 3) << "the shown image and its two neighbours at most";
    EXPECT_GE(mostHeld, 2);
}

TEST_F(Browsing, ListKeysMoveToTheirPlaceAndWrap) {
    for (int number = 1; number <= 5; ++number)
        writeHdr(QString("p%1.hdr").arg(number), 8 * number, 4 * number);
    viewer->loadFiles({folder.path()});
    const struct {
        Qt::Key key;
        QString text;
        int index;
    } cases[] = {
        {Qt::Key_End, "", 4},   {Qt::Key_PageDown, "", 0}, {Qt::Key_PageUp, "", 4}, {Qt::Key_Left, "", 3},
        {Qt::Key_Home, "", 0},  {Qt::Key_Left, "", 4},     {Qt::Key_Right, "", 0},  {Qt::Key_Right, "", 1},
        {Qt::Key_Less, "<", 0}, {Qt::Key_Greater, ">", 1}, {Qt::Key_Y, "y", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        QKeyEvent event(QEvent::KeyPress, c.key, Qt::NoModifier, c.text);
        QApplication::sendEvent(viewer.get(), &event);
        EXPECT_EQ(viewer->currentIndex, c.index);
        ASSERT_TRUE(waitForShown(*viewer, c.index));
        ASSERT_TRUE(viewer->hasImage());
        EXPECT_EQ(viewer->currentTexture().width, 8 * (c.index + 1));
    }
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());
}

// Holding the key: the loads of the images passed over are cancelled, what they held is released, and
// the image the user stops on shows.
TEST_F(Browsing, HoldingAKeyCancelsTheLoadsPassedOverAndShowsTheLastImage) {
    for (int number = 1; number <= 10; ++number)
        writeHdr(QString("big%1.hdr").arg(number), 1024 + 2 * number, 512 + number);
    viewer->loadFiles({folder.path()});
    ASSERT_TRUE(waitForShown(*viewer, 0));
    int mostHeld = 0;
    for (int repeat = 0; repeat < 25; ++repeat) {
        press(Qt::Key_Right, repeat > 0);
        // The events of a held key come faster than a file loads: a few frames between two of them.
        for (int frame = 0; frame < 3; ++frame) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            mostHeld = std::max(mostHeld, viewer->images.heldTextureCount());
        }
    }
    EXPECT_EQ(viewer->currentIndex, 5);
    ASSERT_TRUE(waitShowingHeld(5, mostHeld));
    EXPECT_LE(mostHeld, 3);
    ASSERT_TRUE(viewer->hasImage());
    EXPECT_EQ(viewer->currentTexture().width, 1024 + 2 * 6);
    // Held now: the shown image and its neighbours, nothing else.
    for (int index = 0; index < 10; ++index)
        EXPECT_EQ(viewer->textures[static_cast<std::size_t>(index)] != nullptr, index >= 4 && index <= 6)
            << index;
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());
}

// The same panorama at 1k and 2k: stepping between them keeps what the user sees (zoom counts screen
// pixels per texel, so it scales by the ratio of the widths); opening anew resets the view.
TEST_F(Browsing, FieldOfViewIsKeptAcrossSizesAndANewOpenResetsTheView) {
    const QString small = writeHdr("pano_1k.hdr", 1024, 512);
    const QString large = writeHdr("pano_2k.hdr", 2048, 1024);
    viewer->loadFiles({folder.path()});
    ASSERT_TRUE(waitForShown(*viewer, 0));
    ASSERT_TRUE(viewer->hasImage());
    ASSERT_EQ(viewer->fileNames.value(0), small);
    const float minimumOf1k = viewer->zoom;
    EXPECT_FLOAT_EQ(minimumOf1k, 400.0f / (1024.0f / 3.0f));
    for (const char* key : {"s", "3", "."}) // projection 2, zoom 4, exposure 0.5
        QTest::keyClicks(viewer.get(), key);
    viewer->yaw = 40;
    viewer->pitch = -10;
    ASSERT_EQ(viewer->zoom, 4.0f);

    QTest::keyClick(viewer.get(), Qt::Key_Right);
    ASSERT_TRUE(waitForShown(*viewer, 1));
    ASSERT_EQ(viewer->currentTexture().width, 2048);
    EXPECT_FLOAT_EQ(viewer->zoom, 2.0f);
    EXPECT_EQ(viewer->yaw, 40);
    EXPECT_EQ(viewer->pitch, -10);
    EXPECT_EQ(viewer->exposure, 0.5f);
    EXPECT_EQ(viewer->projection, 2);
    QTest::keyClick(viewer.get(), Qt::Key_Left);
    ASSERT_TRUE(waitForShown(*viewer, 0));
    EXPECT_FLOAT_EQ(viewer->zoom, 4.0f);

    // Opening the same files again starts from the reset view of the first one.
    viewer->loadFiles({large});
    ASSERT_TRUE(waitForShown(*viewer, 1));
    EXPECT_EQ(viewer->yaw, 0);
    EXPECT_EQ(viewer->pitch, 0);
    EXPECT_EQ(viewer->exposure, 0);
    EXPECT_EQ(viewer->projection, 1);
    EXPECT_FLOAT_EQ(viewer->zoom, 400.0f / (2048.0f / 3.0f));
}

// A reload cancels the shown image's load in flight; the texture that load had begun on the card is
// released in the widget's own context, whichever context is current when the reload is asked for: by the
// key, or by the watch announcing that the file was rewritten.
TEST_F(Browsing, ReloadReleasesAHalfUploadedTextureInTheWidgetsOwnContext) {
    viewer->onlyNamedFiles = true;
    viewer->setWatching(true);
    const QString name = writeHdr("big.hdr", 4096, 2048);
    const std::vector<std::pair<const char*, std::function<void()>>> routes = {
        {"key R",
         [&] {
             QKeyEvent reload(QEvent::KeyPress, Qt::Key_R, Qt::ShiftModifier, "R");
             QApplication::sendEvent(viewer.get(), &reload);
         }},
        {"file rewritten", [&] { emit viewer->fileWatch->fileRewritten(name); }},
    };
    for (const auto& [route, reload] : routes) {
        SCOPED_TRACE(route);
        viewer->loadFiles({name});
        viewer->loadTimer->stop();
        // One slice at a time until the upload has begun.
        ASSERT_TRUE(waitUntil(
            [&] {
                viewer->makeCurrent();
                GLint maximum = 0;
                glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maximum);
                viewer->images.pump(std::chrono::milliseconds(1), maximum);
                return viewer->images.shownProgress() > 0.8;
            },
            "the upload to begin"));
        ASSERT_FALSE(viewer->hasImage()) << "the upload is under way";

        // Another context, with textures of the names the widget's context uses too, is current.
        QGLWidget other;
        ASSERT_TRUE(other.isValid());
        other.makeCurrent();
        std::vector<GLuint> names(64);
        glGenTextures(static_cast<GLsizei>(names.size()), names.data());
        for (const GLuint texture : names)
            glBindTexture(GL_TEXTURE_2D, texture);
        glBindTexture(GL_TEXTURE_2D, 0);
        reload();

        other.makeCurrent();
        for (const GLuint texture : names)
            EXPECT_TRUE(glIsTexture(texture)) << "texture " << texture << " of the other context";
        glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
        ASSERT_TRUE(waitForShown(*viewer, 0));
        ASSERT_TRUE(viewer->hasImage());
        EXPECT_EQ(viewer->currentTexture().width, 4096);
        EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());
    }
}

// A file whose name is not UTF-8 opens from its folder, and its name is shown with that byte escaped, in the
// title and in the box for a missing one.
TEST_F(Browsing, ANameThatIsNotUtf8OpensAndIsShownEscaped) {
    const std::string folderBytes = fileNameBytes(folder.path());
    std::ofstream(folderBytes + "/caf\xe9.hdr", std::ios::binary)
        << fixtures::uniformRadianceFile(48, 24, {128, 64, 32, 128});
    writeHdr("d.hdr", 16, 8);
    viewer->loadFiles({fileNameFromBytes(folderBytes + "/caf\xe9.hdr")});
    ASSERT_TRUE(waitForShown(*viewer, 0));
    ASSERT_TRUE(viewer->hasImage()) << viewer->images.shownError().toStdString();
    EXPECT_EQ(viewer->currentTexture().width, 48);
    EXPECT_EQ(viewer->windowTitle(), QString("caf\\xe9.hdr - 48 x 24 - 1/2"));

    viewer->loadFiles({fileNameFromBytes(folderBytes + "/gone\xe9.hdr")});
    const std::vector<ShownDialog> boxes = ModalBoxWatcher::instance().take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes.front().text.contains("gone\\xe9.hdr")) << boxes.front().text.toStdString();
}

} // namespace
