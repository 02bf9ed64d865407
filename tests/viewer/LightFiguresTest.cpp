// The light figures of an image just opened arrive after its first picture, computed from the decoded
// pixels while the texture uploads: the widget says they are coming, shows them once ready, turns to the
// brightest light when asked at once, and copes with an image released before they are done.
#include "ViewerTestWindow.h"

#include "ImageLoad.h"
#include "Overlay.h"
#include "SphereStatistics.h"
#include "Texture.h"

#include <QEvent>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace {

using LightFigures = ViewerWindowTest;

constexpr std::array<std::uint8_t, 4> dim{128, 128, 128, 129};    // luminance 128.5 / 128
constexpr std::array<std::uint8_t, 4> bright{128, 128, 128, 145}; // 2^16 times that
constexpr double dimLuminance = 128.5 / 128;
constexpr double pi = 3.14159265358979323846;

// A dim 2:1 panorama with a bright square of `side` pixels whose top left pixel is (x, y).
std::vector<std::uint8_t> panoramaWithLight(int width, int height, int x, int y, int side) {
    std::vector<std::uint8_t> pixels;
    pixels.reserve(std::size_t(width) * std::size_t(height) * 4);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const bool lit = column >= x && column < x + side && row >= y && row < y + side;
            const auto& pixel = lit ? bright : dim;
            pixels.insert(pixels.end(), pixel.begin(), pixel.end());
        }
    return pixels;
}

QString overlayText(const OverlayState& state) {
    QStringList texts;
    for (const OverlayLine& line : overlayLines(state))
        texts << line.text;
    return texts.join('\n');
}

// Notes, for each frame the widget paints, whether the shown image's light figures were ready for it.
class FrameWatcher : public QObject {
public:
    explicit FrameWatcher(ViewerWidget& watched) : viewer(watched) { viewer.installEventFilter(this); }
    ~FrameWatcher() override { viewer.removeEventFilter(this); }
    bool paintedWithFigures = false;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == &viewer && event->type() == QEvent::Paint) {
            const Texture* shown = viewer.images.shownTexture();
            paintedWithFigures =
                paintedWithFigures || (shown && shown->sphere && shown->sphere->statistics());
        }
        return false;
    }

private:
    ViewerWidget& viewer;
};

// A uniform sphere of luminance L: the overlay says the figures are coming until they are ready, and a
// frame shows them without anything else asking for one (when they come after the first picture, their
// arrival asks for it); they are those of a pass over the file's pixels,
// mean L and E = pi L.
TEST_F(LightFigures, AppearOnceReady) {
    constexpr int width = 2048, height = 1024;
    fixtures::writeBytes(path("uniform.hdr"), fixtures::uniformRadianceFile(width, height, dim));
    viewer->onlyNamedFiles = true;
    viewer->showInfo = true;
    FrameWatcher frames(*viewer);
    viewer->loadFiles({path("uniform.hdr")});
    ASSERT_TRUE(waitUntil([&] { return viewer->hasImage(); }, "the first picture"));
    {
        const OverlayState first = viewer->overlayState(viewer->height());
        // Not there yet, they are on their way; the overlay says so.
        EXPECT_TRUE(first.sphere != nullptr || first.sphereComputing);
        EXPECT_FALSE(first.sphereForPickedLayout);
        if (!first.sphere) {
            EXPECT_TRUE(overlayText(first).contains("brightest light: computing\u2026"));
        }
    }
    ASSERT_TRUE(waitUntil([&] { return frames.paintedWithFigures; }, "a frame with the light figures"));
    EXPECT_FALSE(viewer->images.busy());

    const OverlayState state = viewer->overlayState(viewer->height());
    ASSERT_NE(state.sphere, nullptr);
    EXPECT_FALSE(state.sphereComputing);
    const SphereStatistics& figures = *state.sphere;
    EXPECT_NEAR(figures.meanLuminance, dimLuminance, 1e-3 * dimLuminance);
    EXPECT_NEAR(figures.illuminance, pi * dimLuminance, 1e-3 * pi * dimLuminance);
    const SphereStatistics pass =
        computeSphereStatistics(loadImageFile(path("uniform.hdr").toStdString()).image);
    EXPECT_EQ(figures.meanLuminance, pass.meanLuminance);
    EXPECT_EQ(figures.illuminance, pass.illuminance);
    EXPECT_EQ(figures.histogram.bins, pass.histogram.bins);
    EXPECT_TRUE(overlayText(state).contains("Mean L: "));
}

// Asked to turn to the brightest light as soon as the picture shows, the view waits for the figures and
// turns to the light.
TEST_F(LightFigures, TurningToTheLightAtOnceWaitsForTheFigures) {
    constexpr int width = 2048, height = 1024, side = 4, x = 1500, y = 300;
    fixtures::writeBytes(path("light.hdr"),
                         fixtures::radianceFile(width, height, panoramaWithLight(width, height, x, y, side)));
    viewer->onlyNamedFiles = true;
    viewer->loadFiles({path("light.hdr")});
    ASSERT_TRUE(waitUntil([&] { return viewer->hasImage(); }, "the first picture"));
    viewer->turnToBrightestLight();
    ASSERT_EQ(viewer->projection, 1);
    const double azimuth = (x + side / 2.0) / width * 360 - 180;
    const double elevation = 90 - (y + side / 2.0) / height * 180;
    EXPECT_NEAR(viewer->yaw, -azimuth, 0.2);
    EXPECT_NEAR(viewer->pitch, elevation, 0.2);
}

// An image released while its figures may still be computing (its upload under way, or just shown) goes
// without harm: the list empties and the next image loads with its own figures.
TEST_F(LightFigures, ImageReleasedWhileItsFiguresCompute) {
    constexpr int width = 4096, height = 2048;
    fixtures::writeBytes(path("large.hdr"), fixtures::uniformRadianceFile(width, height, dim));
    writeHdr("small.hdr", 64, 32);
    viewer->onlyNamedFiles = true;
    const std::function<bool()> stages[] = {
        // The pixels decoded, their upload and figures started.
        [&] { return viewer->images.shownProgress() >= 0.8; },
        [&] { return viewer->hasImage(); },
    };
    for (const auto& stage : stages) {
        viewer->loadFiles({path("large.hdr")});
        ASSERT_TRUE(waitUntil(stage, "the stage to release at"));
        viewer->loadFiles({});
        EXPECT_EQ(viewer->images.count(), 0);
        EXPECT_EQ(viewer->images.heldTextureCount(), 0);
        EXPECT_FALSE(viewer->images.busy());
    }
    ASSERT_TRUE(loadAndWait({path("small.hdr")}));
    ASSERT_TRUE(viewer->hasImage());
    const SphereStatistics* figures = viewer->overlayState(viewer->height()).sphere;
    ASSERT_NE(figures, nullptr);
    const double expected = rgbeLuminance(std::array<std::uint8_t, 4>{128, 64, 32, 128}.data());
    EXPECT_NEAR(figures->meanLuminance, expected, 1e-6 * expected);
}

} // namespace
