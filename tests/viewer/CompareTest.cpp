// Comparing two images on the real widget: the reference kept on the card while stepping, and the split
// view showing each image on its side of the divider exactly as it shows alone.
#include "ViewerTestWindow.h"

#include "ComparisonFigures.h"
#include "DifferenceScale.h"
#include "FrameUniforms.h"
#include "Texture.h"
#include "ViewDirections.h"

#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

class CompareTest : public ViewerWindowTest {
protected:
    void press(Qt::Key key, const QString& text = QString()) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(viewer.get(), &event);
    }
    void mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint at) {
        QMouseEvent event(type, at, viewer->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewer.get(), &event);
    }
    // A uniform RADIANCE panorama with a patch of another value over columns [w/2, 5w/8) and rows
    // [h/4, h/2): longitudes 0 to 45 degrees, from the equator to 45 degrees north.
    QString writeWithPatch(const QString& name, int width, int height, std::array<std::uint8_t, 4> base,
                           std::array<std::uint8_t, 4> patch) {
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool inPatch = x >= width / 2 && x < 5 * width / 8 && y >= height / 4 && y < height / 2;
                const auto& value = inPatch ? patch : base;
                pixels.insert(pixels.end(), value.begin(), value.end());
            }
        fixtures::writeBytes(path(name), fixtures::radianceFile(width, height, pixels));
        return path(name);
    }
    // An HDR panorama whose every pixel differs from its neighbours: channels from x, y and a seed.
    QString writePattern(const QString& name, int width, int height, int seed) {
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.insert(pixels.end(),
                              {static_cast<std::uint8_t>(64 + (x * 3 + seed * 40) % 190),
                               static_cast<std::uint8_t>(64 + (y * 5 + seed * 70) % 190),
                               static_cast<std::uint8_t>(64 + ((x + y) * 7 + seed * 20) % 190), 128});
        fixtures::writeBytes(path(name), fixtures::radianceFile(width, height, pixels));
        return path(name);
    }
};

// With a budget for one image only, the neighbours are released at each step, the reference never: it is
// the same texture all the way round the list.
TEST_F(CompareTest, ReferenceStaysOnTheCardWhileSteppingAndIsNamedInTheTitle) {
    for (int number = 1; number <= 6; ++number)
        writeHdr(QString("%1.hdr").arg(number), 256 + 16 * number, 128 + 8 * number);
    // Room for the first two images (36992 and 41472 texels), not for any image beside two others.
    viewer->images.setBudgetBytes(std::size_t(80000) * 4 * 4 / 3);
    ASSERT_TRUE(loadAndWait({path("1.hdr")}));
    ASSERT_EQ(viewer->images.count(), 6);
    ASSERT_TRUE(waitForShown(*viewer, 0));
    // The first image and its next neighbour fit the budget.
    EXPECT_EQ(viewer->images.heldTextureCount(), 2);
    QTest::keyClicks(viewer.get(), "m");
    ASSERT_TRUE(viewer->hasReference());
    EXPECT_TRUE(viewer->referenceAction->isChecked());
    const Texture* reference = viewer->images.pinnedTexture();
    ASSERT_NE(reference, nullptr);
    int mostHeld = 0;
    for (int step = 1; step <= 7; ++step) {
        const int index = step % 6;
        SCOPED_TRACE("step " + std::to_string(step));
        press(Qt::Key_Right);
        ASSERT_TRUE(waitUntil(
            [&] {
                mostHeld = std::max(mostHeld, viewer->images.heldTextureCount());
                EXPECT_EQ(viewer->images.pinnedTexture(), reference) << "the reference is never released";
                return viewer->currentIndex == index && viewer->hasImage() && !viewer->images.busy();
            },
            "image shown"));
        EXPECT_EQ(viewer->images.pinnedTexture(), reference);
        // Held: the shown image and the reference (on the first image: its neighbour); no neighbour fits
        // the budget beside them.
        EXPECT_EQ(viewer->images.heldTextureCount(), 2);
        // The menu's "Use as reference" is ticked on the reference itself only.
        viewer->showContextMenu(viewer->mapToGlobal(QPoint(20, 20)));
        ASSERT_EQ(ModalBoxWatcher::instance().take().size(), 1u);
        EXPECT_EQ(viewer->referenceAction->isChecked(), index == 0);
        EXPECT_EQ(viewer->windowTitle(), QString("%1.hdr - %2 x %3 - %4/6 - reference: 1.hdr")
                                             .arg(index + 1)
                                             .arg(256 + 16 * (index + 1))
                                             .arg(128 + 8 * (index + 1))
                                             .arg(index + 1));
    }
    EXPECT_LE(mostHeld, 2);
    // On another image, the key moves the reference there; on the reference itself it ends the comparison.
    QTest::keyClicks(viewer.get(), "m");
    EXPECT_EQ(viewer->images.pinned(), 1);
    press(Qt::Key_Left);
    press(Qt::Key_Right);
    ASSERT_TRUE(waitForShown(*viewer, 1));
    QTest::keyClicks(viewer.get(), "m");
    EXPECT_FALSE(viewer->hasReference());
    EXPECT_FALSE(viewer->referenceAction->isChecked());
    EXPECT_EQ(viewer->windowTitle(), QString("2.hdr - 288 x 144 - 2/6"));
}

// Left of the divider the frame is the reference as it shows alone, right of it the shown image, in each
// projection and at several divider positions; the middle button moves the divider, the left still turns.
TEST_F(CompareTest, SplitShowsEachImageOnItsSideAsItShowsAloneInEveryProjection) {
    writePattern("a.hdr", 512, 256, 1);
    writePattern("b.hdr", 512, 256, 2);
    writePattern("c_small.hdr", 256, 128, 3);
    viewer->onlyNamedFiles = true;
    ASSERT_TRUE(loadAndWait({path("a.hdr"), path("b.hdr"), path("c_small.hdr")}));
    ASSERT_TRUE(waitForShown(*viewer, 0));
    QTest::keyClicks(viewer.get(), "m");
    press(Qt::Key_Right);
    ASSERT_TRUE(waitForShown(*viewer, 1));
    ASSERT_TRUE(waitUntil([&] { return !viewer->images.busy(); }, "list settled"));
    // All three on the card (the default budget holds them), so that the test can switch references.
    ASSERT_EQ(viewer->images.heldTextureCount(), 3);
    QTest::keyClicks(viewer.get(), "w");
    ASSERT_TRUE(viewer->splitShown());

    const int w = viewer->width();
    for (const int projection : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE("projection " + std::to_string(projection));
        viewer->projection = projection;
        viewer->yaw = projection == 0 ? 7 : 30;
        viewer->pitch = projection == 0 ? 3 : 10;
        viewer->zoom = projection == 0 ? 1.5f : 1.2f;
        // Each image alone: the split off, the reference and then the shown image on screen.
        viewer->splitAction->setChecked(false);
        const QImage shownAlone = frame();
        viewer->currentIndex = 0;
        const QImage referenceAlone = frame();
        viewer->currentIndex = 1;
        // The same directions from a reference half as wide: alone, it needs twice the zoom (and half
        // the flat view's offsets, which count its pixels).
        viewer->images.setPinned(2);
        const float yaw = viewer->yaw, pitch = viewer->pitch, zoom = viewer->zoom;
        viewer->currentIndex = 2;
        viewer->zoom = 2 * zoom;
        if (projection == 0) {
            viewer->yaw = yaw / 2;
            viewer->pitch = pitch / 2;
        }
        const QImage smallReferenceAlone = frame();
        viewer->currentIndex = 1;
        viewer->yaw = yaw;
        viewer->pitch = pitch;
        viewer->zoom = zoom;
        ASSERT_NE(shownAlone, referenceAlone) << "the pair differs where the test looks";
        viewer->splitAction->setChecked(true);
        for (const int divider : {w / 5, w / 2, 4 * w / 5}) {
            SCOPED_TRACE("divider at " + std::to_string(divider));
            // The middle button puts the divider under the pointer.
            mouse(QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, QPoint(w / 2, 100));
            mouse(QEvent::MouseMove, Qt::NoButton, Qt::MiddleButton, QPoint(divider, 120));
            mouse(QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::NoButton, QPoint(divider, 120));
            viewer->images.setPinned(0);
            const QImage split = frame();
            viewer->images.setPinned(2);
            const QImage splitWithSmall = frame();
            ASSERT_EQ(split.size(), shownAlone.size());
            const double scale = static_cast<double>(split.width()) / w;
            const int line = static_cast<int>(divider * scale);
            int compared = 0;
            for (int y = 0; y < split.height(); y += 7)
                for (int x = 0; x < split.width(); x += 5) {
                    // The divider line covers a few pixels either side.
                    if (std::abs(x - line) <= 3 * scale) continue;
                    const QImage& expected = x < line ? referenceAlone : shownAlone;
                    ASSERT_EQ(split.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
                    const QImage& expectedWithSmall = x < line ? smallReferenceAlone : shownAlone;
                    ASSERT_EQ(splitWithSmall.pixel(x, y), expectedWithSmall.pixel(x, y)) << x << "," << y;
                    ++compared;
                }
            EXPECT_GT(compared, 1000);
        }
    }
    // A left drag turns the view (directly, with automatic rotation off) and leaves the divider; stepping
    // keeps it where it was.
    viewer->timer->stop();
    const float divider = viewer->splitPosition;
    const float yaw = viewer->yaw;
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(100, 100));
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(160, 100));
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(160, 100));
    EXPECT_NE(viewer->yaw, yaw);
    EXPECT_EQ(viewer->splitPosition, divider);
    press(Qt::Key_Left);
    ASSERT_TRUE(waitForShown(*viewer, 0));
    EXPECT_EQ(viewer->splitPosition, divider);
    EXPECT_TRUE(viewer->splitAction->isChecked());
}

// Luminance of a RADIANCE pixel with exponent byte 128: each mantissa with Radiance's half step, / 256.
double luminanceOf(std::array<std::uint8_t, 4> rgbe) {
    const auto channel = [&](int k) { return (rgbe[static_cast<std::size_t>(k)] + 0.5) / 256; };
    return 0.2126 * channel(0) + 0.7152 * channel(1) + 0.0722 * channel(2);
}

// The difference view against a CPU reference of the same mapping, with a reference half as wide as the
// shown image: a constant factor everywhere but in a patch of known place, compared by direction. Both
// images share the reference's exposure, so the brighter copy differs.
TEST_F(CompareTest, DifferenceOfDifferentSizesFollowsTheReferenceMappingInEachKindAndProjection) {
    const std::array<std::uint8_t, 4> referenceValue{100, 100, 100, 128}, shownValue{125, 125, 125, 128},
        patchValue{200, 60, 60, 128};
    writeWithPatch("a_reference.hdr", 512, 256, referenceValue, referenceValue);
    writeWithPatch("b_shown.hdr", 1024, 512, shownValue, patchValue);
    viewer->onlyNamedFiles = true;
    ASSERT_TRUE(loadAndWait({path("a_reference.hdr"), path("b_shown.hdr")}));
    ASSERT_TRUE(waitForShown(*viewer, 0));
    QTest::keyClicks(viewer.get(), "m");
    press(Qt::Key_Right);
    ASSERT_TRUE(waitForShown(*viewer, 1));
    QTest::keyClicks(viewer.get(), "d");
    ASSERT_TRUE(viewer->differenceShown());
    viewer->timer->stop();

    // Both scaled by the reference's normalisation.
    const double scale = std::exp2(exposureOffset(0, viewer->images.pinnedTexture()->luminanceMean));
    const double b = scale * luminanceOf(referenceValue);
    const struct {
        const char* where;
        QPoint pixel;
        double a;
    } places[] = {
        {"in the patch", {225, 125}, scale * luminanceOf(patchValue)},
        {"north-west", {60, 90}, scale * luminanceOf(shownValue)},
        {"south-east", {330, 200}, scale * luminanceOf(shownValue)},
    };
    // The whole sphere fills 400 x 200 widget pixels around the centre, flat and as the overview.
    const float wholeWidth = 400.0f / 1024;
    for (const DifferenceKind kind :
         {DifferenceKind::Absolute, DifferenceKind::Relative, DifferenceKind::Signed}) {
        ASSERT_EQ(viewer->differenceKind, kind) << "D steps through the kinds";
        for (const int projection : {0, 2}) {
            SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + ", projection " +
                         std::to_string(projection));
            viewer->projection = projection;
            viewer->yaw = 0;
            viewer->pitch = 0;
            viewer->zoom = wholeWidth;
            const QImage image = frame();
            const double ratio = static_cast<double>(image.width()) / viewer->width();
            for (const auto& place : places) {
                SCOPED_TRACE(place.where);
                const Colour expected = differenceColourOf(kind, differenceValue(kind, place.a, b));
                const QRgb shown = image.pixel(static_cast<int>(place.pixel.x() * ratio),
                                               static_cast<int>(place.pixel.y() * ratio));
                EXPECT_NEAR(qRed(shown), expected[0] * 255, 2);
                EXPECT_NEAR(qGreen(shown), expected[1] * 255, 2);
                EXPECT_NEAR(qBlue(shown), expected[2] * 255, 2);
            }
            // Off the sphere the view stays black.
            EXPECT_EQ(image.pixel(5, static_cast<int>(20 * ratio)), qRgb(0, 0, 0));
        }
        QTest::keyClicks(viewer.get(), "D");
    }
    // The perspective and wide-angle views away from the patch: the constant factor at the centre, and
    // the patch where the little planet puts it.
    viewer->pitch = -60;
    viewer->zoom = 1;
    viewer->differenceKind = DifferenceKind::Relative;
    const auto expectNear = [](QRgb shown, const Colour& expected) {
        EXPECT_NEAR(qRed(shown), expected[0] * 255, 2);
        EXPECT_NEAR(qGreen(shown), expected[1] * 255, 2);
        EXPECT_NEAR(qBlue(shown), expected[2] * 255, 2);
    };
    const Colour constant =
        differenceColourOf(DifferenceKind::Relative,
                           differenceValue(DifferenceKind::Relative, scale * luminanceOf(shownValue), b));
    for (const int projection : {1, 3, 4, 5}) {
        SCOPED_TRACE("projection " + std::to_string(projection));
        viewer->projection = projection;
        const QImage image = frame();
        expectNear(image.pixel(image.width() / 2, image.height() / 2), constant);
    }
    viewer->projection = 3;
    viewer->pitch = -90;
    viewer->yaw = 67.5f;
    viewer->zoom = 400.0f * 360 / (1024 * 250);
    const QImage planet = frame();
    const double ratio = static_cast<double>(planet.width()) / viewer->width();
    // The patch's centre, at longitude and latitude 22.5 degrees, lies right of the centre in a planet of
    // 250 degrees seen from above.
    const std::optional<std::pair<double, double>> patch =
        expectedWindowPosition(3, 67.5, -90, 250, viewer->size(), fromAngles(22.5, 22.5));
    ASSERT_TRUE(patch.has_value());
    expectNear(planet.pixel(static_cast<int>(patch->first * ratio), static_cast<int>(patch->second * ratio)),
               differenceColourOf(DifferenceKind::Relative,
                                  differenceValue(DifferenceKind::Relative, scale * luminanceOf(patchValue), b)));
}

} // namespace

namespace {

// The overlay's error figures come from a worker thread: "computing…" first, then the figures of the two
// files, without the window waiting for them.
TEST_F(CompareTest, ErrorFiguresAreComputedInTheBackgroundFromBothFiles) {
    const std::array<std::uint8_t, 4> referenceValue{63, 63, 63, 128}, shownValue{127, 127, 127, 128};
    writeWithPatch("a_reference.hdr", 256, 128, referenceValue, referenceValue);
    writeWithPatch("b_shown.hdr", 512, 256, shownValue, shownValue);
    viewer->onlyNamedFiles = true;
    ASSERT_TRUE(loadAndWait({path("a_reference.hdr"), path("b_shown.hdr")}));
    ASSERT_TRUE(waitForShown(*viewer, 0));
    QTest::keyClicks(viewer.get(), "m");
    EXPECT_EQ(viewer->comparisonText(), QString()) << "none on the reference itself";
    press(Qt::Key_Right);
    ASSERT_TRUE(waitForShown(*viewer, 1));
    viewer->showInfo = true;
    const QString first = viewer->comparisonText();
    ASSERT_TRUE(
        waitUntil([&] { return viewer->comparison && viewer->comparison->ready(); }, "figures ready"));
    const std::optional<ImageDifference> figures = viewer->comparison->figures();
    ASSERT_TRUE(figures);
    const double a = 127.5 / 256, b = 63.5 / 256;
    EXPECT_NEAR(figures->meanAbsoluteError, a - b, 1e-12);
    EXPECT_NEAR(figures->rootMeanSquareError, a - b, 1e-12);
    EXPECT_TRUE(figures->solidAngleWeighted);
    EXPECT_EQ(viewer->comparisonText(), comparisonFiguresText(*figures));
    EXPECT_EQ(viewer->comparisonText(),
              QString("MAE 0.25, RMSE 0.25, mean relative error 1.004 (over the sphere), PSNR -0.07 dB"));
    // Of the same luminances, against the reference's largest.
    ASSERT_TRUE(figures->psnr);
    EXPECT_NEAR(*figures->psnr, 20 * std::log10(b / (a - b)), 1e-9);
    // The first frame asked while the thread ran, unless it was already done.
    EXPECT_TRUE(first == QString("Error figures: computing\u2026") || first == viewer->comparisonText())
        << first.toStdString();
    // Ending the comparison drops them.
    press(Qt::Key_Left);
    ASSERT_TRUE(waitForShown(*viewer, 0));
    QTest::keyClicks(viewer.get(), "m");
    EXPECT_EQ(viewer->comparisonText(), QString());
    EXPECT_EQ(viewer->comparison, nullptr);
}

} // namespace
