// The flip to the reference on the real widget: x held or X turned on shows the reference in place of the
// shown image, exactly as the reference shows alone in the same view and exposure, and back.
#include "ViewerTestWindow.h"

#include "Texture.h"

#include <QAction>
#include <QKeyEvent>

#include <cstdint>
#include <vector>

namespace {

class FlipTest : public ViewerWindowTest {
protected:
    void key(QEvent::Type type, Qt::Key code, const QString& text, bool autoRepeat = false) {
        QKeyEvent event(type, code,
                        text == text.toUpper() && text != text.toLower() ? Qt::ShiftModifier : Qt::NoModifier,
                        text, autoRepeat);
        QApplication::sendEvent(viewer.get(), &event);
    }
    // An HDR panorama whose every pixel differs from its neighbours, brighter with a larger seed.
    QString writePattern(const QString& name, int width, int height, int seed) {
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.insert(pixels.end(), {static_cast<std::uint8_t>(64 + (x * 3 + seed * 40) % 190),
                                             static_cast<std::uint8_t>(64 + (y * 5 + seed * 70) % 190),
                                             static_cast<std::uint8_t>(64 + ((x + y) * 7 + seed * 20) % 190),
                                             static_cast<std::uint8_t>(127 + seed)});
        fixtures::writeBytes(path(name), fixtures::radianceFile(width, height, pixels));
        return path(name);
    }
};

TEST_F(FlipTest, HeldOrTurnedOnTheReferenceShowsInTheShownImagesViewAndExposure) {
    writePattern("reference.hdr", 512, 256, 1);
    writePattern("shown.hdr", 256, 128, 2);
    viewer->onlyNamedFiles = true;
    ASSERT_TRUE(loadAndWait({path("reference.hdr"), path("shown.hdr")}));
    ASSERT_TRUE(waitForShown(*viewer, 0));
    QTest::keyClicks(viewer.get(), "m");
    key(QEvent::KeyPress, Qt::Key_Right, QString());
    ASSERT_TRUE(waitForShown(*viewer, 1));
    ASSERT_TRUE(waitUntil([&] { return !viewer->images.busy(); }, "list settled"));

    for (const int projection : {0, 1, 2}) {
        SCOPED_TRACE("projection " + std::to_string(projection));
        viewer->projection = projection;
        viewer->yaw = projection == 0 ? 7 : 30;
        viewer->pitch = projection == 0 ? 3 : 10;
        viewer->zoom = projection == 0 ? 1.5f : 1.2f;
        viewer->exposure = 1.5f;
        const QImage shown = frame();
        // The reference alone in the same view: twice as wide, so twice the zoom's divisor (half the zoom)
        // and, in the flat view, twice the offsets.
        viewer->currentIndex = 0;
        viewer->zoom = projection == 0 ? 0.75f : 0.6f;
        if (projection == 0) {
            viewer->yaw = 14;
            viewer->pitch = 6;
        }
        const QImage referenceAlone = frame();
        viewer->currentIndex = 1;
        viewer->yaw = projection == 0 ? 7 : 30;
        viewer->pitch = projection == 0 ? 3 : 10;
        viewer->zoom = projection == 0 ? 1.5f : 1.2f;
        ASSERT_NE(shown, referenceAlone);

        // Held: the reference while x is down; auto-repeat releases change nothing.
        key(QEvent::KeyPress, Qt::Key_X, "x");
        EXPECT_TRUE(viewer->flipShown());
        EXPECT_EQ(frame(), referenceAlone);
        key(QEvent::KeyRelease, Qt::Key_X, "x", true);
        key(QEvent::KeyPress, Qt::Key_X, "x", true);
        EXPECT_EQ(frame(), referenceAlone);
        key(QEvent::KeyRelease, Qt::Key_X, "x");
        EXPECT_FALSE(viewer->flipShown());
        EXPECT_EQ(frame(), shown);

        // Turned on and off.
        key(QEvent::KeyPress, Qt::Key_X, "X");
        EXPECT_TRUE(viewer->flipAction->isChecked());
        EXPECT_EQ(frame(), referenceAlone);
        viewer->showInfo = true;
        EXPECT_EQ(viewer->overlayState(viewer->height()).flipped, true);
        viewer->showInfo = false;
        key(QEvent::KeyRelease, Qt::Key_X, "X");
        EXPECT_EQ(frame(), referenceAlone);
        key(QEvent::KeyPress, Qt::Key_X, "X");
        EXPECT_FALSE(viewer->flipAction->isChecked());
        EXPECT_EQ(frame(), shown);
    }

    // On the reference itself, or without one, the flip turned on shows the shown image.
    key(QEvent::KeyPress, Qt::Key_X, "X");
    viewer->currentIndex = 0;
    EXPECT_FALSE(viewer->flipShown());
    viewer->currentIndex = 1;
    viewer->images.setPinned(-1);
    EXPECT_FALSE(viewer->flipShown());
    const QImage flipWithoutReference = frame();
    viewer->flipAction->setChecked(false);
    EXPECT_EQ(frame(), flipWithoutReference);
}

} // namespace
