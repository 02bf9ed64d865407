#pragma once

#include "ModalBoxWatcher.h"
#include "Texture.h"
#include "ViewerWidget.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The viewer with a count of the frames it draws, so that tests can tell a repaint from none.
class CountingViewer : public ViewerWidget {
public:
    int paints = 0;
    // Draws only every n-th requested frame, for tests that repaint thousands of times.
    int drawEvery = 1;

protected:
    void paintGL() override {
        if (paints++ % drawEvery == 0) ViewerWidget::paintGL();
    }
};

// The comparable part of the view state.
struct ViewState {
    float yaw, pitch, zoom, exposure, yawSpeed, pitchSpeed;
    int projection, currentIndex;
    bool showInfo, showRed, showGreen, showBlue;
    ToneCurve curve;
    float gamma, offset;

    static ViewState of(const ViewerWidget& w) {
        return {w.yaw,        w.pitch,        w.zoom,     w.exposure, w.yawSpeed,      w.pitchSpeed,
                w.projection, w.currentIndex, w.showInfo, w.showRed,  w.showGreen,     w.showBlue,
                w.display.curve, w.display.gamma, w.display.offset};
    }
    bool operator==(const ViewState& o) const {
        return yaw == o.yaw && pitch == o.pitch && zoom == o.zoom && exposure == o.exposure &&
               yawSpeed == o.yawSpeed && pitchSpeed == o.pitchSpeed && projection == o.projection &&
               currentIndex == o.currentIndex && showInfo == o.showInfo && showRed == o.showRed &&
               showGreen == o.showGreen && showBlue == o.showBlue && curve == o.curve && gamma == o.gamma &&
               offset == o.offset;
    }
};

inline std::ostream& operator<<(std::ostream& out, const ViewState& s) {
    return out << "yaw " << s.yaw << " pitch " << s.pitch << " zoom " << s.zoom << " exposure " << s.exposure
               << " speeds " << s.yawSpeed << "," << s.pitchSpeed << " projection " << s.projection
               << " index " << s.currentIndex << " info " << s.showInfo << " rgb " << s.showRed
               << s.showGreen << s.showBlue << " curve " << static_cast<int>(s.curve) << " gamma " << s.gamma
               << " offset " << s.offset;
}

// Sends a key press with its text as the window system would, without going through the shortcut
// map; returns whether the widget accepted it.
inline bool sendKeyPress(QWidget& widget, const QString& text, int key = 0) {
    if (key == 0 && !text.isEmpty()) key = QKeySequence(text.toUpper())[0];
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&widget, &event);
    return event.isAccepted();
}

// Runs action inside the application's event loop and returns the exit code it asked for, or
// notRequested. Inside exec() a quit request ends only this loop and leaves no trace behind, where
// outside it would make every later modal loop return at once. The fallback is not due before the
// loop has seen a request made by the action.
constexpr int notRequested = -1000;
inline int quitCodeRequestedBy(const std::function<void()>& action) {
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(notRequested); });
    QTimer::singleShot(0, &fallback, [&] {
        action();
        fallback.start(100);
    });
    return QCoreApplication::exec();
}

// A shown viewer of 400 x 300 pixels. Images are made without the file pipeline: textures of the
// right size and no pixels, set up the way a load leaves them.
class ViewerInputTest : public ::testing::Test {
protected:
    static constexpr int viewWidth = 400;
    static constexpr int viewHeight = 300;

    void SetUp() override {
        widget.resize(viewWidth, viewHeight);
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        ASSERT_EQ(widget.viewportWidth, viewWidth);
        ASSERT_EQ(widget.viewportHeight, viewHeight);
        ModalBoxWatcher::instance().take();
    }

    void TearDown() override {
        const std::vector<ShownDialog> left = ModalBoxWatcher::instance().take();
        for (const ShownDialog& dialog : left) ADD_FAILURE() << "unexpected " << dialog.className.toStdString() << ": " << dialog.text.toStdString();
    }

    void addImage(int width, int height, const QString& name) {
        auto texture = std::make_unique<Texture>();
        texture->width = width;
        texture->height = height;
        widget.textures.push_back(std::move(texture));
        widget.fileNames << name;
    }

    // The view a load leaves: first image, reset position, projection from its shape, minimum zoom.
    void showFirstImage() {
        widget.currentIndex = 0;
        widget.yaw = widget.pitch = widget.zoom = 0;
        const Texture& first = *widget.textures.front();
        widget.projection = first.width == 2 * first.height ? 1 : 0;
        widget.setZoom(0);
        widget.exposure = 0;
        widget.updateTitle();
    }

    // Two images: a 2:1 panorama (minimum zoom 3 in projection 1, 1 in projections 0 and 2) and a
    // 300 x 200 picture (minimum zoom 4 in projection 1, 4/3 in projections 0 and 2).
    void showTwoImages() {
        addImage(400, 200, "/pano/a.hdr");
        addImage(300, 200, "/pano/b.jpg");
        showFirstImage();
    }

    bool pressKey(const QString& text, int key = 0) { return sendKeyPress(widget, text, key); }

    // A mouse event as Qt 5's window system integration hands it to a top-level widget
    // (QWidgetWindow::handleMouseEvent): the window and screen positions keep the pointer's fraction of
    // a widget pixel (under a scale factor), the local position is rounded to whole pixels.
    void mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(pos.toPoint()), pos, QPointF(widget.mapToGlobal(QPoint(0, 0))) + pos,
                          button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }
    void press(QPointF pos, Qt::MouseButton button, Qt::MouseButtons held) {
        mouse(QEvent::MouseButtonPress, pos, button, held | button);
    }
    void move(QPointF pos, Qt::MouseButtons held) { mouse(QEvent::MouseMove, pos, Qt::NoButton, held); }
    void release(QPointF pos, Qt::MouseButton button, Qt::MouseButtons held) {
        mouse(QEvent::MouseButtonRelease, pos, button, held & ~Qt::MouseButtons(button));
    }
    // A press, one move and a release of the same buttons.
    void drag(QPoint from, QPoint to, Qt::MouseButton button) {
        press(from, button, Qt::NoButton);
        move(to, button);
        release(to, button, button);
    }

    void wheel(int angleDelta, Qt::MouseButtons held) { wheel(QPoint(0, angleDelta), held); }
    // A wheel turn on both axes (a horizontal wheel or a tilted one has an x component).
    void wheel(QPoint angleDelta, Qt::MouseButtons held) {
        const QPointF pos(100, 100);
        QWheelEvent event(pos, QPointF(widget.mapToGlobal(pos.toPoint())), QPoint(), angleDelta, held,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&widget, &event);
    }

    CountingViewer widget;
};
