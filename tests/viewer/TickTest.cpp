#include "ViewerInputFixture.h"

namespace {

using TickTest = ViewerInputTest;

TEST_F(TickTest, AutoRotationTurnsByAQuarterPerTickScaledByZoom) {
    showTwoImages(); // projection 1, zoom 3
    pressKey("a");
    ASSERT_EQ(widget.yawSpeed, -0.25f);
    for (float zoom : {3.0f, 6.0f}) {
        widget.zoom = zoom;
        widget.yaw = 0;
        const int paintsBefore = widget.paints;
        for (int i = 0; i < 10; ++i)
            widget.tick();
        // m = 15 ms / 1000 * 5 = 0.075 per tick.
        EXPECT_NEAR(widget.yaw, 10 * -0.25 * 0.075 / zoom, 1e-6) << "zoom " << zoom;
        EXPECT_EQ(widget.pitch, 0.0f);
        EXPECT_EQ(widget.zoom, zoom);
        EXPECT_EQ(widget.paints, paintsBefore + 10);
    }
    // The next release stops it, and a tick then neither moves nor repaints.
    press({100, 100}, Qt::LeftButton, Qt::NoButton);
    release({100, 100}, Qt::LeftButton, Qt::LeftButton);
    const float yaw = widget.yaw;
    const int paintsBefore = widget.paints;
    widget.tick();
    EXPECT_EQ(widget.yaw, yaw);
    EXPECT_EQ(widget.paints, paintsBefore);
    EXPECT_TRUE(widget.autoRotateAction->isChecked()); // only the motion stops
}

TEST_F(TickTest, TheTimerDrivesTheRotation) {
    showTwoImages();
    pressKey("a");
    EXPECT_TRUE(QTest::qWaitFor([&] { return widget.yaw < 0; }, 5000));
}

TEST_F(TickTest, PitchIsLimitedAndZoomSpeedApplied) {
    showTwoImages();
    widget.pitchSpeed = 1e6f;
    widget.tick();
    EXPECT_EQ(widget.pitch, 90.0f);
    widget.projection = 0;
    widget.tick();
    EXPECT_EQ(widget.pitch, 100.0f); // half the height of the 400 x 200 image in projection 0
    widget.pitch = 0;
    widget.pitchSpeed = -1e6f;
    widget.tick();
    EXPECT_EQ(widget.pitch, -100.0f);
    // The zoom speed is applied through the limits.
    widget.pitchSpeed = 0;
    widget.zoom = 2;
    widget.zoomSpeed = 10;
    widget.tick();
    EXPECT_FLOAT_EQ(widget.zoom, 2.75f);
    widget.zoomSpeed = 1000;
    widget.tick();
    EXPECT_EQ(widget.zoom, 64.0f);
}

TEST_F(TickTest, NothingHappensWithoutImageOrMotion) {
    widget.yawSpeed = -0.25f;
    widget.pitchSpeed = 3;
    int paintsBefore = widget.paints;
    widget.tick();
    EXPECT_EQ(widget.yaw, 0.0f);
    EXPECT_EQ(widget.pitch, 0.0f);
    EXPECT_EQ(widget.yawSpeed, -0.25f); // the speeds keep their values
    EXPECT_EQ(widget.paints, paintsBefore);

    showTwoImages();
    widget.yawSpeed = widget.pitchSpeed = widget.zoomSpeed = 0;
    const ViewState before = ViewState::of(widget);
    paintsBefore = widget.paints;
    widget.tick();
    EXPECT_EQ(ViewState::of(widget), before);
    EXPECT_EQ(widget.paints, paintsBefore);
}

TEST_F(TickTest, AutoRotationOverAViewThatLostItsImagesDoesNothing) {
    addImage(300, 200, "/pano/b.jpg");
    showFirstImage();
    pressKey("a");
    // Every file of the next load fails: the view is empty.
    widget.textures.clear();
    widget.fileNames.clear();
    const ViewState before = ViewState::of(widget);
    const int paintsBefore = widget.paints;
    for (int i = 0; i < 5; ++i)
        widget.tick();
    EXPECT_EQ(ViewState::of(widget), before);
    EXPECT_EQ(widget.paints, paintsBefore);
    // Switching auto rotation off and on without an image changes no speed either.
    widget.yawSpeed = 0;
    pressKey("a");
    pressKey("a");
    EXPECT_EQ(widget.yawSpeed, 0.0f);
}

} // namespace
