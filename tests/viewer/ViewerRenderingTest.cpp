#include "ViewDirections.h"
#include "ViewerTestWindow.h"

#include "Texture.h"

#include <QAction>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using Rendering = ViewerWindowTest;

bool near(QRgb pixel, QColor expected, int tolerance) {
    return std::abs(qRed(pixel) - expected.red()) <= tolerance &&
           std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

std::string describe(QRgb pixel) {
    return "(" + std::to_string(qRed(pixel)) + ", " + std::to_string(qGreen(pixel)) + ", " +
           std::to_string(qBlue(pixel)) + ")";
}

// Pixels of a region whose colour is within the tolerance of the given one.
int countNear(const QImage& image, QRect region, QColor colour, int tolerance) {
    int count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            count += near(image.pixel(x, y), colour, tolerance);
    return count;
}

// A frame drawn by the widget itself, at a view turned away from the start in both angles: every frame
// uniform the widget sets (yaw and pitch, the rotation, the projection, zoom and sizes) shows in where
// each pixel looks.
TEST_F(Rendering, EachProjectionShowsTheDirectionsOfTheTurnedView) {
    const QImage panorama = directionImage(720, 360);
    fixtures::writeImage(path("directions.png"), panorama, "PNG");
    ASSERT_TRUE(loadAndWait({path("directions.png")}));
    ASSERT_EQ(viewer->textures.size(), 1u);
    const struct {
        int projection;
        float yaw, pitch, zoom;
    } cases[] = {
        {0, 150, -40, 1.5f}, {0, -60, 25, 3},   {1, 35, 20, 400 * 360.0f / (720 * 90)},
        {1, -120, -55, 4},   {2, 70, 30, 0.5f}, {2, -100, -20, 0.55f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("projection " + std::to_string(c.projection) + ", yaw " + std::to_string(c.yaw) +
                     ", pitch " + std::to_string(c.pitch) + ", zoom " + std::to_string(c.zoom));
        viewer->projection = c.projection;
        viewer->yaw = c.yaw;
        viewer->pitch = c.pitch;
        viewer->zoom = c.zoom;
        const QImage image = frame();
        ASSERT_EQ(image.size(), viewer->size());
        int compared = 0;
        for (int j = 0; j <= 8; ++j)
            for (int i = 0; i <= 8; ++i) {
                const int x = i * (image.width() - 1) / 8, y = j * (image.height() - 1) / 8;
                const auto expected = expectedDirection(c.projection, c.yaw, c.pitch, c.zoom, image.size(),
                                                        panorama.size(), x, y);
                const QRgb pixel = image.pixel(x, y);
                if (!expected) {
                    EXPECT_TRUE(near(pixel, Qt::black, 0)) << x << ", " << y << ": " << describe(pixel);
                    continue;
                }
                EXPECT_LT(angleBetween(shownDirection(pixel), *expected), 1.5) << x << ", " << y;
                ++compared;
            }
        EXPECT_GE(compared, 20);
    }
}

// An empty view is not black: it says how to open images, under the loading line when there is one.
TEST_F(Rendering, EmptyViewShowsOnlyTheCentredMessages) {
    for (const char* message : {"", "loading pano.hdr... (3 MB)"}) {
        SCOPED_TRACE(message);
        viewer->message = message;
        const QImage image = frame();
        const QRect middle(image.width() / 4, image.height() / 3, image.width() / 2, image.height() / 3);
        EXPECT_GT(countNear(image, middle, Qt::white, 60), 20) << "the text is drawn in white near the centre";
        const QRect top(0, 0, image.width(), image.height() / 4);
        EXPECT_EQ(countNear(image, top, Qt::black, 0), top.width() * top.height());
        const QRect bottom(0, 3 * image.height() / 4, image.width(), image.height() / 4);
        EXPECT_EQ(countNear(image, bottom, Qt::black, 0), bottom.width() * bottom.height());
    }
}

TEST_F(Rendering, TextIsDrawnAlikeBeforeAndAfterAnUpload) {
    // Uploads leave the unpack alignment at 1; glyphs drawn afterwards must not be sheared.
    const QString text = "Wide glyphs: #@%& QWERTZ 0123456789";
    viewer->message = text;
    const QImage fresh = frame();

    RecordingViewer other;
    other.resize(viewer->size());
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.makeCurrent();
    writeJpeg("odd-width.jpg", 33, 7);
    Texture uploaded(path("odd-width.jpg").toStdString());
    other.message = text;
    other.updateGL();
    EXPECT_EQ(other.grabFrameBuffer(), fresh);
    other.makeCurrent();
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 1) << "the upload's setting is kept outside the text drawing";
}

TEST_F(Rendering, LoadedJpegFillsTheWindowWithItsPixels) {
    // A 2:1 image is shown as a view of the sphere: a uniform image gives a uniform window.
    const QColor colour(200, 100, 50);
    ASSERT_TRUE(loadAndWait({writeJpeg("uniform.jpg", 512, 256, colour)}));
    ASSERT_EQ(viewer->projection, 1);
    const QImage image = frame();
    for (QPoint p : {QPoint(0, 0), QPoint(image.width() - 1, image.height() - 1), image.rect().center()})
        EXPECT_TRUE(near(image.pixel(p), colour, 4)) << describe(image.pixel(p));

    // The colour mask leaves out the red channel.
    viewer->showRed = false;
    const QRgb masked = frame().pixel(image.rect().center());
    EXPECT_EQ(qRed(masked), 0);
    EXPECT_NEAR(qGreen(masked), 100, 4);
}

TEST_F(Rendering, FlatImageIsCentredAtTheMinimumZoom) {
    // 300 x 200 in a 400 x 300 window: zoom 4/3, the image covers 400 x 267 pixels around the centre.
    const QColor colour(40, 180, 220);
    ASSERT_TRUE(loadAndWait({writeJpeg("flat.jpg", 300, 200, colour)}));
    ASSERT_EQ(viewer->projection, 0);
    const QImage image = frame();
    EXPECT_TRUE(near(image.pixel(200, 150), colour, 4)) << describe(image.pixel(200, 150));
    EXPECT_TRUE(near(image.pixel(5, 150), colour, 4)) << describe(image.pixel(5, 150));
    EXPECT_TRUE(near(image.pixel(200, 5), Qt::black, 0)) << describe(image.pixel(200, 5));
    EXPECT_TRUE(near(image.pixel(200, 295), Qt::black, 0)) << describe(image.pixel(200, 295));
}

TEST_F(Rendering, HdrImageIsDecodedNotShownAsBytes) {
    // Linear (0.5, 0.25, 0.125) with the mean exponent 0: bright and ordered red > green > blue.
    ASSERT_TRUE(loadAndWait({writeHdr("sky.hdr", 512, 256, {128, 64, 32, 128})}));
    const QRgb pixel = frame().pixel(200, 150);
    EXPECT_GT(qRed(pixel), qGreen(pixel)) << describe(pixel);
    EXPECT_GT(qGreen(pixel), qBlue(pixel)) << describe(pixel);
    EXPECT_GT(qRed(pixel), 20) << describe(pixel);
    // The exponent byte is not drawn as alpha or colour: brightening by one stop brightens the picture.
    viewer->exposure = 1;
    const QRgb brighter = frame().pixel(200, 150);
    EXPECT_GT(qRed(brighter), qRed(pixel)) << describe(brighter);
}

TEST_F(Rendering, PureColoursStayPure) {
    // (1000, 0.001, 0) stores no green mantissa; OpenEXR's green-only test image none in red and blue.
    const struct {
        const char* name;
        std::array<std::uint8_t, 4> rgbe;
    } cases[] = {{"red.hdr", {250, 0, 0, 138}}, {"green.hdr", {0, 200, 0, 129}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        viewer->onlyNamedFiles = true;
        ASSERT_TRUE(loadAndWait({writeHdr(c.name, 512, 256, c.rgbe)}));
        ASSERT_EQ(viewer->textures.size(), 1u);
        for (float exposure : {0.0f, 8.0f}) {
            viewer->exposure = exposure;
            const QRgb pixel = frame().pixel(200, 150);
            const int shown[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
            for (int k = 0; k < 3; ++k)
                if (c.rgbe[k] == 0)
                    EXPECT_EQ(shown[k], 0) << "exposure " << exposure << ": " << describe(pixel);
                else
                    EXPECT_GT(shown[k], 50) << "exposure " << exposure << ": " << describe(pixel);
        }
    }
}

TEST_F(Rendering, OverlayIsDrawnAtTheBottomLeftInItsColour) {
    const QColor grey(128, 128, 128);
    ASSERT_TRUE(loadAndWait({writeJpeg("grey.jpg", 512, 256, grey)}));
    const QRect textArea(0, 300 - 75, 200, 75); // four lines at most, from H - 80 to H - 20
    // Clear of the path line along the top, whose width depends on the temporary folder's random name, and
    // of the overlay's lines of figures above the text area.
    const QRect elsewhere(250, 60, 150, 100);

    QImage image = frame();
    EXPECT_EQ(countNear(image, textArea, Qt::white, 40), 0) << "no overlay while it is off";

    viewer->showInfo = true;
    image = frame();
    EXPECT_GT(countNear(image, textArea, Qt::white, 40), 30);
    EXPECT_EQ(countNear(image, elsewhere, grey, 4), elsewhere.width() * elsewhere.height());

    viewer->exposure = 4.0f; // no effect on an 8-bit image but the text colour
    image = frame();
    EXPECT_EQ(countNear(image, textArea, Qt::white, 40), 0);
    EXPECT_GT(countNear(image, textArea, Qt::black, 40), 30);
}

// The whole-sphere overview shows the whole sphere whatever the zoom before it: a 2:1 panorama fills the
// window's width and leaves black bands above and below it.
TEST_F(Rendering, OverviewKeyShowsTheWholeSphere) {
    const QColor grey(128, 128, 128);
    ASSERT_TRUE(loadAndWait({writeJpeg("grey.jpg", 512, 256, grey)}));
    for (const float zoomBefore : {2.81f, 16.0f}) {
        SCOPED_TRACE(zoomBefore);
        viewer->projection = 1;
        viewer->setZoom(zoomBefore);
        QTest::keyClick(viewer.get(), Qt::Key_S);
        ASSERT_EQ(viewer->projection, 2);
        const QImage image = frame();
        const int w = image.width(), h = image.height();
        const QRect band(0, h / 2 - 20, w, 40);
        EXPECT_EQ(countNear(image, band, grey, 4), band.width() * band.height()) << "the sphere spans the width";
        for (const QRect& margin : {QRect(0, 0, w, h / 8), QRect(0, h - h / 8, w, h / 8)})
            EXPECT_EQ(countNear(image, margin, Qt::black, 0), margin.width() * margin.height())
                << "black beyond the poles";
    }
}

TEST_F(Rendering, PendingGlErrorFromBeforeTheFrameIsDiscarded) {
    ASSERT_TRUE(loadAndWait({writeJpeg("a.jpg", 64, 32)}));
    viewer->makeCurrent();
    glEnable(0x7fff); // an invalid capability: GL_INVALID_ENUM waits in the queue
    EXPECT_NO_THROW(viewer->updateGL());
    viewer->makeCurrent();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Run with QT_SCALE_FACTOR=2 (its own ctest entry); skipped at a device pixel ratio of 1.
TEST_F(Rendering, HiDpiViewportCoversEveryDevicePixel) {
    const qreal ratio = viewer->devicePixelRatioF();
    if (ratio == 1.0) GTEST_SKIP() << "device pixel ratio 1";
    const QColor colour(200, 100, 50);
    ASSERT_TRUE(loadAndWait({writeJpeg("uniform.jpg", 512, 256, colour)}));
    viewer->showInfo = true;
    const QImage image = frame();
    EXPECT_EQ(image.width(), qRound(viewer->width() * ratio));
    EXPECT_EQ(image.height(), qRound(viewer->height() * ratio));
    // Sizes in the widget's own pixels: zoom and field of view as at a ratio of 1.
    EXPECT_EQ(viewer->viewportWidth, viewer->width());
    EXPECT_EQ(viewer->viewportHeight, viewer->height());
    EXPECT_FLOAT_EQ(viewer->zoom, viewer->width() / (512.0f / 3.0f));
    viewer->makeCurrent();
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], image.width());
    EXPECT_EQ(viewport[3], image.height());
    // The picture reaches the far corner; the overlay sits at the bottom left, with the file's path in
    // the top line.
    const QPoint corner(image.width() - 1, 0);
    EXPECT_TRUE(near(image.pixel(corner), colour, 4)) << describe(image.pixel(corner));
    const QRect textArea(0, int(image.height() - 75 * ratio), int(200 * ratio), int(75 * ratio));
    EXPECT_GT(countNear(image, textArea, Qt::white, 40), 30);
    const int belowPath = int(40 * ratio);
    const QRect upperRight(image.width() / 2, belowPath, image.width() / 2, image.height() / 2 - belowPath);
    EXPECT_EQ(countNear(image, upperRight, Qt::white, 40), 0);
}

// Run with MESA_GL_VERSION_OVERRIDE=1.5 (its own ctest entry); skipped where OpenGL 2.0 is available.
TEST(GLInitialisation, OldGLShowsTheBoxAndDrawsNoPanorama) {
    ModalBoxWatcher::instance().take();
    auto viewer = std::make_unique<ViewerWidget>();
    if (!viewer->isValid()) GTEST_SKIP() << "No GL context available";
    viewer->resize(200, 100);
    viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
    viewer->makeCurrent();
    if (GLEW_VERSION_2_0) GTEST_SKIP() << "OpenGL 2.0 is available";

    const std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
    ASSERT_EQ(shown.size(), 1u) << "one box, although the box's event loop paints the window";
    EXPECT_EQ(shown[0].title, "Kestrova Viewer");
    EXPECT_EQ(shown[0].text,
              "Your graphics card does not support OpenGL 2.0. This viewer requires OpenGL 2.0.");
    EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
    EXPECT_FALSE(viewer->shader);

    // Without the program nothing but the text is drawn, and nothing fails.
    QTemporaryDir folder;
    fixtures::writeImage(folder.filePath("a.jpg"), fixtures::uniformImage(64, 32, Qt::white), "JPG");
    viewer->loadFiles({folder.filePath("a.jpg")});
    ASSERT_TRUE(waitForLoading(*viewer));
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());
    const QImage image = viewer->grabFrameBuffer();
    EXPECT_EQ(qGray(image.pixel(image.width() / 2, image.height() / 2)), 0);
}

} // namespace
