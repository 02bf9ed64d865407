// The view as numbers: --view's text read and written, the overlay's line, opening there (the readout at
// the centre gives the direction asked for) and Ctrl+Shift+C's copy, which reopens the very same view.
// The test that copies has "Clipboard" in its name: those run one at a time.
#include "ViewerTestWindow.h"

#include "CommandLine.h"
#include "ReadoutText.h"
#include "StartupOptions.h"
#include "ViewNumbers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Values are compared exactly, so parsing must give the very double the literal denotes. The
// accepted ranges have edges: elevation may be exactly 90 or -90, but a field of view of 0 or 360
// is refused, as are infinities, NaN and a wrong number of fields.
TEST(ViewNumbers, TextIsReadAndWrittenInTheFewestDigitsThatReadBack) {
    const struct {
        const char* text;
        bool valid;
        ViewNumbers view;
    } cases[] = {
        {"12.5,-3,90", true, {12.5, -3, 90}},
        {"-180,90,0.5", true, {-180, 90, 0.5}},
        {"0,-90,359.9", true, {0, -90, 359.9}},
        {"1e1,2E-1,3", true, {10, 0.2, 3}},
        {"12.5,-3", false, {}},
        {"12.5,-3,90,1", false, {}},
        {"12.5,,90", false, {}},
        {"a,0,90", false, {}},
        {"0,91,90", false, {}},
        {"0,0,0", false, {}},
        {"0,0,360", false, {}},
        {"nan,0,90", false, {}},
        {"inf,0,90", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        const std::optional<ViewNumbers> view = parseViewNumbers(c.text);
        // Checks both directions, a bad text accepted as well as a good one refused. Rows that are
        // rightly refused then leave through the continue, so the empty optional is not
        // dereferenced.
        ASSERT_EQ(view.has_value(), c.valid) << c.text;
        if (!view) continue;
        EXPECT_EQ(view->azimuth, c.view.azimuth) << c.text;
        EXPECT_EQ(view->elevation, c.view.elevation) << c.text;
        EXPECT_EQ(view->fieldOfView, c.view.fieldOfView) << c.text;
    }
    EXPECT_EQ(viewNumbersText({12.5, -3, 90}), "12.5,-3,90");
    // Single-precision angles come back as the same single-precision values.
    for (const float angle : {0.1f, -33.333332f, 179.99998f, 1e-7f}) {
        // The float is widened to double, written, read and narrowed again. Halving it for the
        // elevation keeps that in range: 179.99998 gives about 89.99999, while 179.99998 itself
        // would lie beyond the pole.
        const std::optional<ViewNumbers> back = parseViewNumbers(viewNumbersText({angle, angle / 2, 60}));
        ASSERT_TRUE(back);
        EXPECT_EQ(static_cast<float>(back->azimuth), angle);
        EXPECT_EQ(static_cast<float>(back->elevation), angle / 2);
    }
    // The view looks at longitude -yaw: the azimuth wraps into (-180, 180].
    const struct {
        // Azimuth is the negated yaw plus whole turns: yaw 190 becomes -190, then 170, and yaw
        // -370 becomes 370, then 10. Both 180 and -180 must give 180, because the range leaves out
        // -180.
        double yaw, azimuth;
    } turns[] = {{0, 0}, {30, -30}, {-30, 30}, {180, 180}, {-180, 180}, {190, 170}, {-370, 10}, {720, 0}};
    for (const auto& turn : turns) {
        EXPECT_DOUBLE_EQ(azimuthOfYaw(turn.yaw), turn.azimuth) << turn.yaw;
        // Only the azimuth has to survive the round trip. The yaw may come back a whole turn away,
        // since 190 and -170 both mean azimuth 170.
        EXPECT_DOUBLE_EQ(azimuthOfYaw(yawOfAzimuth(turn.azimuth)), turn.azimuth) << turn.yaw;
    }
}

class ViewNumbersTest : public ViewerWindowTest {
protected:
    // A 720 x 360 panorama, half a degree per pixel, every pixel unlike its neighbours.
    QString writePanorama() {
        std::vector<std::uint8_t> pixels;
        // The remainders stay below 190, so the colour bytes run from 64 to 253 and cannot
        // overflow. Where the pattern restarts, 253 stands next to 64, so the step is still
        // visible.
        for (int y = 0; y < 360; ++y)
            for (int x = 0; x < 720; ++x)
                pixels.insert(pixels.end(), {static_cast<std::uint8_t>(64 + x % 190),
                                             static_cast<std::uint8_t>(64 + y % 190),
                                             static_cast<std::uint8_t>(64 + (x + y) % 190), 128});
        fixtures::writeBytes(path("pano.hdr"), fixtures::radianceFile(720, 360, pixels));
        return path("pano.hdr");
    }
    // The readout's direction of the texel at the view's centre.
    static std::pair<double, double> directionAtCentre(ViewerWidget& widget) {
        // The pointer is placed by writing the field, without a mouse event, and stays at the
        // centre after the call.
        widget.pointerPos = QPointF(widget.width() / 2.0, widget.height() / 2.0);
        const std::optional<TexelSample> sample = widget.sampleUnderPointer();
        // NaN fails every EXPECT_NEAR, so a centre without a texel fails the caller's comparison
        // instead of passing as direction 0,0.
        if (!sample || !sample->inside) return {NAN, NAN};
        ReadoutInput input;
        input.sample = *sample;
        // These sizes must match the panorama that writePanorama makes, as the sample is turned
        // into degrees with them.
        input.imageWidth = 720;
        input.imageHeight = 360;
        double lon = NAN, lat = NAN;
        // The direction is taken from the text a user reads, so the field prefixes are part of
        // what is tested. A field that is absent leaves its NaN.
        for (const QString& field : readoutFields(input)) {
            if (field.startsWith("lon=")) lon = field.mid(4).toDouble();
            if (field.startsWith("lat=")) lat = field.mid(4).toDouble();
        }
        return {lon, lat};
    }
};

TEST_F(ViewNumbersTest, OpensWhereAskedAndTheOverlaySaysSo) {
    const QString file = writePanorama();
    const struct {
        const char* view;
        double fieldOfView; // as opened: within the perspective view's limits
    } cases[] = {{"12.5,-3,90", 90}, {"-150,40.25,30", 30}, {"179,-60,120", 120}, {"0,0,150", 120}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        const ParsedCommandLine parsed = parseCommandLine({"--view", c.view, file.toStdString()});
        ASSERT_EQ(parsed.error, "");
        const StartupOptions options = startupOptions(parsed.request);
        ASSERT_TRUE(options.view);
        // Has to be set before the load, which uses it up: once the image is shown the optional
        // must be empty again.
        viewer->startView = options.view;
        ASSERT_TRUE(loadAndWait(options.fileNames));
        ASSERT_TRUE(waitForShown(*viewer, 0));
        EXPECT_FALSE(viewer->startView) << "used once";
        const std::optional<ViewNumbers> shown = viewer->viewNumbers();
        ASSERT_TRUE(shown);
        // The widget holds its angles as floats, so exact equality with the requested doubles is
        // too strict. Near 179 neighbouring floats are about 0.000015 apart, well inside this
        // tolerance.
        EXPECT_NEAR(shown->azimuth, options.view->azimuth, 1e-4);
        EXPECT_NEAR(shown->elevation, options.view->elevation, 1e-4);
        EXPECT_NEAR(shown->fieldOfView, c.fieldOfView, 1e-3);
        // The texel at the centre lies where the numbers say, to within its half degree.
        const auto [lon, lat] = directionAtCentre(*viewer);
        // Longitudes are compared without wrapping, which works because even 179 plus the
        // tolerance stays below 180.
        EXPECT_NEAR(lon, options.view->azimuth, 0.5);
        EXPECT_NEAR(lat, options.view->elevation, 0.5);
        viewer->showInfo = true;
        // The expected line uses the field of view as opened, so the last case must read 120.0
        // although 150 was asked for.
        const QString expected = QString("View: azimuth %1\u00b0, elevation %2\u00b0, FOV %3\u00b0")
                                     .arg(QString::number(options.view->azimuth, 'f', 1),
                                          QString::number(options.view->elevation, 'f', 1),
                                          QString::number(c.fieldOfView, 'f', 1));
        EXPECT_EQ(viewer->overlayState(viewer->height()).viewText, expected);
        viewer->showInfo = false;
    }
    // A second open of the same list starts as the file says again.
    ASSERT_TRUE(loadAndWait({file}));
    ASSERT_TRUE(waitForShown(*viewer, 0));
    EXPECT_EQ(viewer->yaw, 0.0f);
}

TEST_F(ViewNumbersTest, TheCopiedViewClipboardTextReopensTheSameView) {
    const QString file = writePanorama();
    ASSERT_TRUE(loadAndWait({file}));
    ASSERT_TRUE(waitForShown(*viewer, 0));
    // Keeps timed updates from changing the view between reading its numbers and comparing the
    // frames.
    viewer->timer->stop();
    // Turned by the mouse and zoomed by the wheel: numbers that are not round.
    const auto mouse = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint at) {
        QMouseEvent event(type, at, viewer->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewer.get(), &event);
    };
    // A drag of 63 pixels right and 29 up. The move names no button of its own but reports the
    // left one as held, and the release reports none held.
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(100, 100));
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(163, 71));
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(163, 71));
    // An angle of 120 is one wheel notch, a zoom factor of about 1.26.
    QWheelEvent wheel(QPointF(100, 100), QPointF(viewer->mapToGlobal(QPoint(100, 100))), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewer.get(), &wheel);
    const float yaw = viewer->yaw, pitch = viewer->pitch, zoom = viewer->zoom;
    // Guards the test itself: had the drag done nothing, a window opened at the default direction
    // would match too.
    ASSERT_NE(yaw, 0.0f);
    ASSERT_NE(pitch, 0.0f);
    const QImage seen = frame();

    // Emptied first, so that text left from an earlier copy cannot satisfy the checks below.
    QGuiApplication::clipboard()->clear();
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, "\x03");
    QApplication::sendEvent(viewer.get(), &copy);
    const QString copied = QGuiApplication::clipboard()->text();
    ASSERT_TRUE(copied.startsWith("--view ")) << copied.toStdString();
    const std::optional<ViewNumbers> numbers = viewer->viewNumbers();
    ASSERT_TRUE(numbers);
    EXPECT_EQ(copied, QString::fromStdString("--view " + viewNumbersText(*numbers)));

    // A new window opened with the copied text as its command line.
    std::vector<std::string> storage;
    // Splitting at spaces gives three words, the option, its numbers and the file, provided the
    // path contains no space.
    for (const QString& word : (copied + " " + file).split(' '))
        storage.push_back(word.toStdString());
    const ParsedCommandLine parsed =
        parseCommandLine(std::vector<std::string_view>(storage.begin(), storage.end()));
    ASSERT_EQ(parsed.error, "");
    RecordingViewer reopened;
    // The zoom for a given field of view depends on the window's width, and the frames can only be
    // equal at the same size.
    reopened.resize(viewer->size());
    reopened.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&reopened));
    reopened.startView = startupOptions(parsed.request).view;
    reopened.loadFiles({file});
    ASSERT_TRUE(waitForLoading(reopened));
    ASSERT_TRUE(waitForShown(reopened, 0));
    reopened.timer->stop();
    EXPECT_NEAR(reopened.yaw, yaw, 1e-4);
    EXPECT_NEAR(reopened.pitch, pitch, 1e-4);
    // Zoom is recomputed from the field of view, so its tolerance is relative to its size.
    EXPECT_NEAR(reopened.zoom, zoom, 1e-5 * zoom);
    reopened.updateGL();
    // The numbers may differ slightly, but the two pictures must agree in every pixel.
    EXPECT_EQ(reopened.grabFrameBuffer(), seen);
}

} // namespace
