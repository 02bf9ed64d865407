#include "ViewMath.h"
#include "ViewerInputFixture.h"

#include <QMenu>

#include <cmath>
#include <random>

namespace {

// Closes every pop-up menu as soon as it shows, so that right clicks in the storm cost no time.
class MenuCloser : public QObject {
public:
    int menus = 0;
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* menu = qobject_cast<QMenu*>(object)) {
                ++menus;
                QMetaObject::invokeMethod(menu, "close", Qt::QueuedConnection);
            }
        return false;
    }
};

// Random keys (the readout's v and Ctrl+C among them), mouse buttons, moves with and without
// buttons, wheel turns, resizes, full-screen switches and ticks. Keys that open dialogs or ask to quit
// (space ? h o q Escape) and the reload key, which needs image files, are left out; the key tests
// cover them.
class InputStorm {
public:
    InputStorm(CountingViewer& viewer, unsigned seed) : widget(viewer), random(seed) {}

    void run(int events) {
        for (int i = 0; i < events; ++i) {
            step();
            checkInvariants(i);
            if (::testing::Test::HasFailure()) return;
            if (i % 64 == 0) QApplication::processEvents();
        }
        for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
            if (held & button) release(button);
        widget.setFullscreen(false);
    }

    int zoomChecks = 0;
    int trackedMoves = 0;

private:
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    QPoint somewhere() { return {below(700) - 100, below(600) - 100}; }

    void release(Qt::MouseButton button) {
        held &= ~Qt::MouseButtons(button);
        QMouseEvent event(QEvent::MouseButtonRelease, somewhere(), button, held, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }

    void step() {
        static const QString keys = "+-,.012345<>yrgbcpsitafxZuv";
        static const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
        zoomLimited = false;
        const int kind = below(100);
        if (kind < 3) {
            QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QString(QChar(3)));
            QApplication::sendEvent(&widget, &copy);
        } else if (kind < 35) {
            const QChar key = keys.at(below(keys.size()));
            zoomLimited = QString("+-0ps<>").contains(key);
            sendKeyPress(widget, key);
        } else if (kind < 45) {
            const Qt::MouseButton button = buttons[below(3)];
            held |= button;
            QMouseEvent event(QEvent::MouseButtonPress, somewhere(), button, held, Qt::NoModifier);
            QApplication::sendEvent(&widget, &event);
        } else if (kind < 75) {
            zoomLimited = held == Qt::RightButton;
            // Without a button only the pointer is tracked: view state, press state and speeds stay.
            const ViewState before = ViewState::of(widget);
            const QPoint mousePos = widget.mousePos;
            const bool dragged = widget.dragged;
            QMouseEvent event(QEvent::MouseMove, somewhere(), Qt::NoButton, held, Qt::NoModifier);
            QApplication::sendEvent(&widget, &event);
            if (held == Qt::NoButton) {
                ++trackedMoves;
                EXPECT_EQ(ViewState::of(widget), before);
                EXPECT_EQ(widget.mousePos, mousePos);
                EXPECT_EQ(widget.dragged, dragged);
            }
        } else if (kind < 85) {
            const Qt::MouseButton button = buttons[below(3)];
            if (held & button) release(button);
        } else if (kind < 93) {
            zoomLimited = held == Qt::NoButton;
            const QPointF pos = somewhere();
            QWheelEvent event(pos, pos, QPoint(), QPoint(0, below(1441) - 720), held, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(&widget, &event);
        } else if (kind < 96) {
            widget.resize(1 + below(500), 1 + below(400));
        } else if (kind < 97 || (widget.isFullScreen() && kind < 99)) {
            // Full-screen frames are the expensive ones, so the storm leaves that state soon.
            widget.setFullscreen(!widget.isFullScreen());
        } else {
            const bool moving = widget.yawSpeed != 0 || widget.pitchSpeed != 0 || widget.zoomSpeed != 0;
            zoomLimited = moving;
            widget.tick();
        }
    }

    void checkInvariants(int event) {
        ASSERT_EQ(widget.fileNames.size(), static_cast<int>(widget.textures.size())) << "event " << event;
        if (widget.textures.empty()) return;
        ASSERT_GE(widget.currentIndex, 0) << "event " << event;
        ASSERT_LT(widget.currentIndex, static_cast<int>(widget.textures.size())) << "event " << event;
        if (!zoomLimited) return;
        ++zoomChecks;
        const Texture& image = widget.currentTexture();
        const float minimum = minimumZoom(widget.projection, static_cast<float>(widget.viewportWidth),
                                          static_cast<float>(widget.viewportHeight),
                                          static_cast<float>(image.width), static_cast<float>(image.height));
        ASSERT_LE(widget.zoom, maximumZoom) << "event " << event;
        ASSERT_GE(widget.zoom, std::min(minimum, maximumZoom)) << "event " << event;
    }

    CountingViewer& widget;
    std::mt19937 random;
    Qt::MouseButtons held = Qt::NoButton;
    bool zoomLimited = false;
};

class InputStormTest : public ViewerInputTest {
protected:
    void runStorm(unsigned seed) {
        MenuCloser closer;
        qApp->installEventFilter(&closer);
        // Every state is still drawn now and then, at a fraction of the cost.
        widget.drawEvery = 50;
        InputStorm storm(widget, seed);
        storm.run(10000);
        qApp->removeEventFilter(&closer);
        QApplication::processEvents();
        RecordProperty("menus", closer.menus);
        RecordProperty("zoomChecks", storm.zoomChecks);
        EXPECT_GT(storm.trackedMoves, 0);
        // Only the context menu may have shown; an error report would be a fault.
        for (const ShownDialog& shown : ModalBoxWatcher::instance().take())
            EXPECT_EQ(shown.className.toStdString(), "QMenu")
                << shown.title.toStdString() << ": " << shown.text.toStdString();
        EXPECT_GT(closer.menus, 0);
        if (!widget.textures.empty()) {
            EXPECT_GT(storm.zoomChecks, 0);
        }
    }
};

TEST_F(InputStormTest, EmptyViewer) {
    runStorm(20240611);
    EXPECT_TRUE(widget.textures.empty());
    EXPECT_TRUE(widget.fileNames.empty());
}

TEST_F(InputStormTest, TwoImages) {
    showTwoImages();
    runStorm(7);
    EXPECT_EQ(widget.textures.size(), 2u);
    EXPECT_EQ(widget.fileNames, (QStringList{"/pano/a.hdr", "/pano/b.jpg"}));
    // The view is still usable: key 0 brings back the whole image at the minimum zoom.
    pressKey("0");
    EXPECT_EQ(widget.yaw, 0.0f);
    EXPECT_EQ(widget.pitch, 0.0f);
    EXPECT_TRUE(std::isfinite(widget.zoom));
}

} // namespace
