/*
 * Sends mouse and wheel events to the real viewer widget and checks what each gesture does to yaw,
 * pitch, zoom, exposure, cursor, repaint count and context menu. A press records the position and
 * the view at that moment. The moves that follow act according to projection, rotation timer and
 * held buttons, and the release decides whether the menu opens. Opened menus end up in a shared
 * watcher that menusShown() empties, so a count belongs to the gestures since the previous call
 * and has to be taken before the next gesture that is to be judged separately.
 */
#include "ViewerInputFixture.h"

#include <QMenu>

#include <cmath>

namespace {

using MouseInputTest = ViewerInputTest;

// Compared as a whole and in order with each menu that opens, so an entry added, renamed or moved
// in the widget has to be changed here too. In a Qt menu the text after a tab is shown in the
// shortcut column.
const QStringList contextMenuEntries = {"&Open image...",
                                        "&Fullscreen",
                                        "&Auto rotate",
                                        "&Tonemap",
                                        "&Watch files",
                                        "&Histogram",
                                        "Turn to the &brightest light",
                                        "False &colour",
                                        "Use as &reference",
                                        "&Split view with the reference",
                                        "&Difference with the reference",
                                        "&Flip to the reference",
                                        "Tone &curve",
                                        "Difference &kind",
                                        "&Projection",
                                        "&Layout",
                                        "La&yer",
                                        "&Save the view as PNG...",
                                        "Save the view's &linear values as OpenEXR...",
                                        "-",
                                        "Zoom in, zoom out",
                                        "Fit the whole image\t0",
                                        "Zoom 1x, 2x, 4x, 8x, 16x, 32x, 64x",
                                        "Lower and raise the exposure of an HDR image",
                                        "Lower and raise the gamma curve's exponent",
                                        "Lower and raise the offset",
                                        "Switch between the flat and the perspective view\tp",
                                        "Whole-sphere overview\ts",
                                        "Information overlay (with the file's full path) on or off\ti",
                                        "Values of the pixel under the pointer on or off\tv",
                                        "Copy those values as one line\tCtrl+C",
                                        "Copy the view\tCtrl+Shift+C",
                                        "List of the open images on or off\tl",
                                        "Filter the list of images by name\t/",
                                        "Figures of an area on or off\tn",
                                        "Show the red, green or blue channel, or all channels",
                                        "Previous image\t<",
                                        "Next image\t>",
                                        "First image, last image",
                                        "Reload the image\tR",
                                        "The SDR base alone, or the HDR picture again, of a JPEG with a gain map (per image)\tG",
                                        "Rebuild the shaders from their files\tu",
                                        "-",
                                        "&Help",
                                        "About",
                                        "-",
                                        "&Quit"};

// Number of context menus shown since the last call; fails on any other dialog.
int menusShown() {
    int menus = 0;
    for (const ShownDialog& shown : ModalBoxWatcher::instance().take()) {
        // EXPECT_EQ does not leave the loop, so a foreign dialog is reported here and still
        // counted, which also upsets the number the caller expects.
        EXPECT_EQ(shown.className, "QMenu");
        EXPECT_EQ(shown.menuEntries, contextMenuEntries);
        ++menus;
    }
    return menus;
}

// A screen distance is divided by the zoom to get image pixels: at zoom 2, 40 to the right add 20
// to yaw 5, and 20 up take 10 off pitch 0. The view follows at once, with a repaint for the move.
TEST_F(MouseInputTest, LeftDragInFlatProjectionMovesByImagePixels) {
    addImage(300, 200, "/pano/b.jpg");
    showFirstImage();
    ASSERT_EQ(widget.projection, 0);
    widget.zoom = 2;
    widget.yaw = 5;
    press({100, 100}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(widget.cursor().shape(), Qt::ClosedHandCursor);
    const int paintsBefore = widget.paints;
    move({140, 80}, Qt::LeftButton);
    EXPECT_EQ(widget.yaw, 25.0f);
    EXPECT_EQ(widget.pitch, -10.0f);
    EXPECT_GT(widget.paints, paintsBefore);
    // Pitch stops at half the image height.
    move({100, 400}, Qt::LeftButton);
    EXPECT_EQ(widget.pitch, 100.0f);
    // 500 pixels above the press would be -250 at zoom 2, so the lower limit holds at minus half
    // of the height of 200.
    move({100, -400}, Qt::LeftButton);
    EXPECT_EQ(widget.pitch, -100.0f);
    release({100, -400}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(widget.cursor().shape(), Qt::OpenHandCursor);
    EXPECT_EQ(menusShown(), 0);
}

// With the timer running, a drag in projections 1 and 2 sets a speed and leaves the angles to
// tick(). The move itself therefore neither changes yaw nor repaints, and the cursor stays an
// arrow instead of the closed hand of the flat view.
TEST_F(MouseInputTest, LeftDragSteersInSphericalProjectionsWhileTheTimerRuns) {
    showTwoImages();
    for (int projection : {1, 2}) {
        widget.projection = projection;
        widget.yaw = widget.pitch = 0;
        ASSERT_TRUE(widget.timer->isActive());
        press({100, 100}, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(widget.cursor().shape(), Qt::ArrowCursor);
        const int paintsBefore = widget.paints;
        move({140, 110}, Qt::LeftButton);
        // Image a is 400 pixels wide: 40 pixels to the right is -36 degrees per unit of time.
        EXPECT_EQ(widget.yawSpeed, -36.0f);
        // 10 pixels down at 360 / 400 degrees a pixel give 9. The zoom of 3 that showTwoImages()
        // sets does not enter into the speed, unlike in a direct drag.
        EXPECT_EQ(widget.pitchSpeed, -9.0f);
        EXPECT_EQ(widget.yaw, 0.0f);
        EXPECT_EQ(widget.paints, paintsBefore);
        // Held to the right, yaw keeps falling.
        float previousYaw = widget.yaw;
        // Just the direction is checked, not the size of a step.
        for (int i = 0; i < 3; ++i) {
            widget.tick();
            EXPECT_LT(widget.yaw, previousYaw);
            previousYaw = widget.yaw;
        }
        EXPECT_LT(widget.pitch, 0.0f);
        release({140, 110}, Qt::LeftButton, Qt::LeftButton);
        // The release has to clear both speeds, or the next tick would carry on turning the view
        // with no button held.
        EXPECT_EQ(widget.yawSpeed, 0.0f);
        EXPECT_EQ(widget.pitchSpeed, 0.0f);
        widget.tick();
        EXPECT_EQ(widget.yaw, previousYaw);
    }
}

TEST_F(MouseInputTest, LeftDragIsDirectOnceAutoRotationIsSwitchedOff) {
    showTwoImages();
    pressKey("a");
    pressKey("a");
    // The timer already runs after showTwoImages(), and two presses of the key leave it stopped. A
    // running timer would turn the drags below into steering, so the test ends here if it is still
    // active.
    ASSERT_FALSE(widget.timer->isActive());
    for (int projection : {1, 2}) {
        widget.projection = projection;
        widget.zoom = 3;
        widget.yaw = widget.pitch = 0;
        press({100, 100}, Qt::LeftButton, Qt::NoButton);
        const int paintsBefore = widget.paints;
        move({140, 90}, Qt::LeftButton);
        // 360 degrees over 400 pixels at zoom 3: 0.3 degrees per screen pixel.
        EXPECT_FLOAT_EQ(widget.yaw, 12.0f);
        // The signs are opposite to steering: here a drag to the right raises yaw and one upwards
        // lowers pitch, while a steering drag to the right makes yaw fall.
        EXPECT_FLOAT_EQ(widget.pitch, -3.0f);
        EXPECT_GT(widget.paints, paintsBefore);
        move({100, 500}, Qt::LeftButton);
        // 400 pixels down at 0.3 degrees each would be 120, so pitch stops at 90.
        EXPECT_EQ(widget.pitch, 90.0f);
        release({100, 500}, Qt::LeftButton, Qt::LeftButton);
    }
    // Switched on again, dragging steers.
    pressKey("a");
    press({100, 100}, Qt::LeftButton, Qt::NoButton);
    move({140, 100}, Qt::LeftButton);
    EXPECT_EQ(widget.yawSpeed, -36.0f);
    release({140, 100}, Qt::LeftButton, Qt::LeftButton);
}

// Dragging up zooms in. From zoom 2, 50 pixels above the press give 3 and 25 above give 2.5; 100
// below would leave nothing, so the minimum of 4/3 holds, and far above the press the maximum of
// 64 does.
TEST_F(MouseInputTest, RightDragZoomsWithinTheLimits) {
    addImage(300, 200, "/pano/b.jpg");
    showFirstImage(); // projection 0, minimum zoom 4/3
    widget.zoom = 2;
    press({100, 100}, Qt::RightButton, Qt::NoButton);
    move({100, 50}, Qt::RightButton);
    EXPECT_FLOAT_EQ(widget.zoom, 3.0f);
    move({100, 75}, Qt::RightButton);
    EXPECT_FLOAT_EQ(widget.zoom, 2.5f);
    move({100, 200}, Qt::RightButton);
    EXPECT_FLOAT_EQ(widget.zoom, 4.0f / 3);
    move({100, -4000}, Qt::RightButton);
    EXPECT_EQ(widget.zoom, 64.0f);
    release({100, -4000}, Qt::RightButton, Qt::RightButton);
    // The right button was released after a long drag, which must not count as a click.
    EXPECT_EQ(menusShown(), 0);
}

TEST_F(MouseInputTest, BothButtonsChangeTheExposure) {
    showTwoImages();
    widget.exposure = 1;
    press({100, 100}, Qt::LeftButton, Qt::NoButton);
    // The last argument names the buttons held just before the event: a press leaves out the
    // button going down, a release includes the one going up. Here the left button is already
    // held, which makes the pair an exposure drag.
    press({100, 100}, Qt::RightButton, Qt::LeftButton);
    move({100, 70}, Qt::LeftButton | Qt::RightButton);
    // 15 pixels are one stop: 30 up add 2 to the exposure of 1, and 8 below the press take off
    // 8/15, leaving about 0.47. The zoom must stay at 3 although the right button is down.
    EXPECT_FLOAT_EQ(widget.exposure, 3.0f);
    move({100, 108}, Qt::LeftButton | Qt::RightButton);
    EXPECT_FLOAT_EQ(widget.exposure, 1 - 8 / 15.0f);
    EXPECT_EQ(widget.zoom, 3.0f);
    // The right button released while the left is held opens no menu.
    release({100, 108}, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    release({100, 108}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(menusShown(), 0);
}

TEST_F(MouseInputTest, OtherButtonsOnlyRepaint) {
    showTwoImages();
    press({100, 100}, Qt::MiddleButton, Qt::NoButton);
    const ViewState before = ViewState::of(widget);
    const int paintsBefore = widget.paints;
    move({150, 20}, Qt::MiddleButton);
    EXPECT_EQ(ViewState::of(widget), before);
    EXPECT_EQ(widget.paints, paintsBefore + 1);
    // The set of held buttons has to match exactly: left together with middle is no left drag, so
    // the view stays as it is and one more repaint is counted.
    move({150, 20}, Qt::LeftButton | Qt::MiddleButton);
    EXPECT_EQ(ViewState::of(widget), before);
    // A move without buttons changes nothing and draws nothing.
    move({10, 10}, Qt::NoButton);
    EXPECT_EQ(ViewState::of(widget), before);
    EXPECT_EQ(widget.paints, paintsBefore + 2);
    release({10, 10}, Qt::MiddleButton, Qt::MiddleButton);
}

// The distance that separates a click from a drag is the sum of the horizontal and vertical parts,
// with 5 still a click. An offset of (4, 2) sums to 6 and suppresses the menu, although its
// straight length of about 4.5 is shorter than that of (0, -5), which opens it.
TEST_F(MouseInputTest, RightClickOpensTheMenuUnlessDragged) {
    struct Case {
        const char* what;
        bool withImage;
        QPoint releaseAt;
        bool menu;
    };
    const Case cases[] = {
        {"click", true, {100, 100}, true},
        {"five pixels", true, {103, 102}, true},
        {"five pixels up", true, {100, 95}, true},
        {"six pixels", true, {104, 102}, false},
        {"six pixels left", true, {94, 100}, false},
        {"click without image", false, {100, 100}, true},
        {"drag without image", false, {180, 160}, true},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty list, so the cases without an image find nothing left
        // over from the one before. Without an image a move does not count as a drag, and the menu
        // opens even far from the press.
        widget.textures.clear();
        widget.fileNames.clear();
        if (c.withImage) showTwoImages();
        press({100, 100}, Qt::RightButton, Qt::NoButton);
        EXPECT_FALSE(widget.dragged) << c.what;
        move(c.releaseAt, Qt::RightButton);
        release(c.releaseAt, Qt::RightButton, Qt::RightButton);
        EXPECT_EQ(menusShown(), c.menu ? 1 : 0) << c.what;
    }
}

// The menu needs a right press and a right release with no other button held at either moment.
// Each step ends by emptying the watcher, so a menu opened too early is reported at the step that
// caused it.
TEST_F(MouseInputTest, OtherButtonsSuppressTheMenu) {
    showTwoImages();
    // Left held first: the right press is not a plain right click.
    press({100, 100}, Qt::LeftButton, Qt::NoButton);
    press({100, 100}, Qt::RightButton, Qt::LeftButton);
    release({100, 100}, Qt::LeftButton, Qt::LeftButton | Qt::RightButton);
    release({100, 100}, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(menusShown(), 0);
    // Nor does a right release while the left button is held, even when its press went elsewhere.
    press({100, 100}, Qt::RightButton, Qt::NoButton);
    release({100, 100}, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(menusShown(), 0);
    // A left click never opens it.
    press({100, 100}, Qt::LeftButton, Qt::NoButton);
    release({100, 100}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(menusShown(), 0);
    // After those, a plain right click does.
    press({100, 100}, Qt::RightButton, Qt::NoButton);
    release({100, 100}, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(menusShown(), 1);
}

// Records where pop-up menus appear.
class MenuPositionRecorder : public QObject {
public:
    QList<QPoint> positions;
    // Installed on the application object, the filter sees the events of its widgets. It returns
    // false so that the Show event still reaches the menu; true would swallow it.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* menu = qobject_cast<QMenu*>(object)) positions << menu->pos();
        return false;
    }
};

TEST_F(MouseInputTest, MenuOpensAtTheRoundedGlobalPosition) {
    MenuPositionRecorder recorder;
    qApp->installEventFilter(&recorder);
    // The fractions fall on both sides of one half: beyond the widget's whole-numbered origin the
    // menu belongs at 100 and 121, where cutting off the fractions would give 120.
    const QPointF local(100.4, 120.6);
    const QPointF global = QPointF(widget.mapToGlobal(QPoint(0, 0))) + local;
    press(local, Qt::RightButton, Qt::NoButton);
    release(local, Qt::RightButton, Qt::RightButton);
    qApp->removeEventFilter(&recorder);
    EXPECT_EQ(menusShown(), 1);
    ASSERT_EQ(recorder.positions.size(), 1);
    EXPECT_EQ(recorder.positions[0], QPoint(qRound(global.x()), qRound(global.y())));
}

// A notch is 120 units and three notches double the zoom: 360 takes 3 to 6. Ten notches back from
// about 7.56 would give 0.75, so the minimum of 3 holds, and thirty forward would give 3072, so 64
// does.
TEST_F(MouseInputTest, WheelZoomsOrChangesTheExposure) {
    showTwoImages(); // projection 1, zoom 3 (the minimum)
    wheel(360, Qt::NoButton);
    EXPECT_FLOAT_EQ(widget.zoom, 6.0f);
    wheel(120, Qt::NoButton);
    EXPECT_FLOAT_EQ(widget.zoom, static_cast<float>(6 * std::pow(2.0, 1.0 / 3)));
    wheel(-1200, Qt::NoButton);
    EXPECT_EQ(widget.zoom, 3.0f);
    wheel(3600, Qt::NoButton);
    EXPECT_EQ(widget.zoom, 64.0f);

    // With exactly the right button held the wheel changes the exposure, one F-stop a notch.
    press({100, 100}, Qt::RightButton, Qt::NoButton);
    wheel(240, Qt::RightButton);
    EXPECT_FLOAT_EQ(widget.exposure, 2.0f);
    // Half a notch back is half a stop, from 2 to 1.5.
    wheel(-60, Qt::RightButton);
    EXPECT_FLOAT_EQ(widget.exposure, 1.5f);
    EXPECT_EQ(widget.zoom, 64.0f);
    // ... and the release that follows opens no menu.
    release({100, 100}, Qt::RightButton, Qt::RightButton);
    // The pointer has not moved since the press, so it is the wheel that keeps this release from
    // being a click.
    EXPECT_EQ(menusShown(), 0);

    // Other buttons: nothing changes, but the view repaints.
    const ViewState before = ViewState::of(widget);
    const int paintsBefore = widget.paints;
    wheel(360, Qt::LeftButton);
    wheel(360, Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(ViewState::of(widget), before);
    EXPECT_EQ(widget.paints, paintsBefore + 2);
}

// A horizontal or tilted wheel acts through its larger component, as the toolkit's single delta does;
// on a tie the vertical one wins.
TEST_F(MouseInputTest, TheWheelActsOnItsDominantAxis) {
    showTwoImages(); // zoom 3 (the minimum)
    struct Case {
        QPoint angleDelta;
        float zoom;
    } cases[] = {{{360, 0}, 6.0f},
                 {{-360, 120}, 3.0f},
                 {{720, -360}, 12.0f},
                 {{-120, 120}, 12.0f * std::pow(2.0f, 1.0f / 3)}};
    // The cases build on each other, each starting at the zoom the one before left: 3, 6, 3, 12.
    // In the last one the tie goes to the vertical +120, a third of a doubling.
    for (const Case& c : cases) {
        wheel(c.angleDelta, Qt::NoButton);
        EXPECT_FLOAT_EQ(widget.zoom, c.zoom) << c.angleDelta.x() << ", " << c.angleDelta.y();
    }
    press({100, 100}, Qt::RightButton, Qt::NoButton);
    // -240 outweighs 60, so the exposure falls by two stops from 0.
    wheel(QPoint(-240, 60), Qt::RightButton);
    EXPECT_FLOAT_EQ(widget.exposure, -2.0f);
    release({100, 100}, Qt::RightButton, Qt::RightButton);
}

// With no image a press still stores its position and whether it can become a click, but moves and
// wheel turns are ignored: mousePos stays at the press, nothing repaints, and the right release
// far away still opens the menu.
TEST_F(MouseInputTest, WithoutImageOnlyThePressIsRecorded) {
    const ViewState before = ViewState::of(widget);
    const int paintsBefore = widget.paints;
    press({30, 40}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(widget.pressPos, QPoint(30, 40));
    // A left press counts as dragged from the start; a right press with nothing else held, further
    // down, resets that.
    EXPECT_TRUE(widget.dragged);
    move({200, 200}, Qt::LeftButton);
    EXPECT_EQ(widget.mousePos, QPoint(30, 40));
    release({200, 200}, Qt::LeftButton, Qt::LeftButton);
    press({30, 40}, Qt::RightButton, Qt::NoButton);
    EXPECT_FALSE(widget.dragged);
    wheel(360, Qt::RightButton);
    EXPECT_FALSE(widget.dragged);
    move({200, 200}, Qt::RightButton);
    wheel(360, Qt::NoButton);
    EXPECT_EQ(widget.paints, paintsBefore);
    release({200, 200}, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(menusShown(), 1);
    EXPECT_EQ(ViewState::of(widget), before);
}

// The position is rounded to whole pixels, 10.6 to 11 and 20.4 to 20, and the view's four values
// are stored beside it. The zoom of 3 is the one showTwoImages() sets.
TEST_F(MouseInputTest, PressRecordsTheViewAndRoundsThePosition) {
    showTwoImages();
    widget.yaw = 7;
    widget.pitch = -3;
    widget.exposure = 2;
    press({10.6, 20.4}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(widget.pressPos, QPoint(11, 20));
    EXPECT_EQ(widget.mousePos, QPoint(11, 20));
    EXPECT_EQ(widget.yawAtPress, 7.0f);
    EXPECT_EQ(widget.pitchAtPress, -3.0f);
    EXPECT_EQ(widget.zoomAtPress, 3.0f);
    EXPECT_EQ(widget.exposureAtPress, 2.0f);
    release({10.6, 20.4}, Qt::LeftButton, Qt::LeftButton);
}

} // namespace
