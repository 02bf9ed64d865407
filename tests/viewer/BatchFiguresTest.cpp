// The batch mode's figures are the window's: the light figures of --stats are those the overlay shows
// for the same file, and the error figures of --compare those of the comparison, to the last bit.
#include "ViewerTestWindow.h"

#include "BatchCommand.h"
#include "ComparisonFigures.h"
#include "Overlay.h"
#include "SphereStatistics.h"

#include <QJsonValue>
#include <QKeyEvent>

#include <array>
#include <cmath>
#include <vector>

namespace {

using BatchFigures = ViewerWindowTest;

// Distinct values everywhere, and a bright spot of 3 x 3 pixels at (x, y), so that every figure has
// something to say.
std::string patternWithLight(int width, int height, int x, int y, int seed) {
    // Four bytes a pixel, row by row from the top: three mantissas and the shared exponent. The
    // mantissas run from 64 to 64 + 189 = 253, so the casts lose nothing.
    std::vector<std::uint8_t> pixels;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            // Both ranges are half open, so x = 85 lights columns 85 to 87. The lit exponent 140
            // is at least 10 above the others (128 to 130), a factor of 1024 that outweighs any
            // difference in mantissas.
            const bool lit = column >= x && column < x + 3 && row >= y && row < y + 3;
            pixels.insert(pixels.end(), {static_cast<std::uint8_t>(64 + (column * 3 + seed * 40) % 190),
                                         static_cast<std::uint8_t>(64 + (row * 5 + seed * 70) % 190),
                                         static_cast<std::uint8_t>(64 + ((column + row) * 7) % 190),
                                         static_cast<std::uint8_t>(lit ? 140 : 128 + (column + row) % 3)});
        }
    return fixtures::radianceFile(width, height, pixels);
}

// Runs the batch command and returns its one JSON row. The checks are EXPECT because ASSERT cannot
// be used in a function that returns a value. After a failure the caller may thus get an empty
// object, whose missing keys read as 0, false or an empty string.
QJsonObject onlyRow(const QStringList& arguments) {
    const ProgramResult result = runBatchCommand(arguments);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    const std::vector<QJsonObject> rows = jsonRows(result.standardOutput);
    EXPECT_EQ(rows.size(), 1u) << result.standardOutput.toStdString();
    return rows.empty() ? QJsonObject() : rows.front();
}

// One text line per overlay line, so that a search matches within a single line.
QString overlayText(const OverlayState& state) {
    QStringList texts;
    for (const OverlayLine& line : overlayLines(state))
        texts << line.text;
    return texts.join('\n');
}

TEST_F(BatchFigures, LightFiguresAreTheOverlays) {
    // 256 x 128 has the 2:1 shape of a whole panorama, 120 x 90 has not, so both outcomes of
    // on_sphere are covered.
    const struct {
        const char* name;
        int width, height;
        bool onSphere;
    } cases[] = {{"panorama.hdr", 256, 128, true}, {"picture.hdr", 120, 90, false}};
    // The second pass finds the first pass's file in the same folder; the list must hold only the
    // file being tested.
    viewer->onlyNamedFiles = true;
    viewer->showInfo = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        fixtures::writeBytes(file, patternWithLight(c.width, c.height, c.width / 3, c.height / 4, c.width));
        ASSERT_TRUE(loadAndWait({file}));
        // The sphere pointer stays null until the figures have come, and it is dereferenced below.
        ASSERT_TRUE(waitUntil([&] { return viewer->overlayState(viewer->height()).sphere != nullptr; },
                              "the light figures"));
        const OverlayState state = viewer->overlayState(viewer->height());
        const SphereStatistics& shown = *state.sphere;
        ASSERT_TRUE(shown.light.found);
        EXPECT_EQ(shown.onSphere, c.onSphere);

        const QJsonObject batch = onlyRow({"--stats", "--json", file});
        EXPECT_EQ(batch["width"].toInt(), state.imageWidth);
        EXPECT_EQ(batch["height"].toInt(), state.imageHeight);
        EXPECT_EQ(batch["on_sphere"].toBool(), shown.onSphere);
        // Exact equality on purpose, here and below: the JSON must carry enough digits to give
        // back the same double.
        EXPECT_EQ(batch["mean_luminance"].toDouble(), shown.meanLuminance);
        EXPECT_EQ(batch["light_x"].toDouble(), shown.light.column);
        EXPECT_EQ(batch["light_y"].toDouble(), shown.light.row);
        EXPECT_EQ(batch["light_peak"].toDouble(), shown.light.peakLuminance);
        EXPECT_EQ(batch["light_clipped"].toBool(), shown.light.looksClipped);
        EXPECT_EQ(batch["light_peak_pixels"].toDouble(), double(shown.light.peakPixels));
        // These figures are compared for the panorama alone; for the flat picture nothing is
        // checked about them.
        if (c.onSphere) {
            EXPECT_EQ(batch["illuminance_up"].toDouble(), shown.illuminance);
            EXPECT_EQ(batch["brightest_1pct_share"].toDouble(), shown.brightestPercentShare);
            EXPECT_EQ(batch["light_azimuth"].toDouble(), shown.light.azimuthDegrees);
            EXPECT_EQ(batch["light_elevation"].toDouble(), shown.light.elevationDegrees);
            EXPECT_EQ(batch["light_share"].toDouble(), shown.light.illuminanceShare);
        }
        // The exposure range the overlay gives as its total F-stops.
        EXPECT_EQ(batch["luminance_min"].toDouble(), state.luminanceMin);
        EXPECT_EQ(batch["luminance_max"].toDouble(), state.luminanceMax);
        // A difference of two logarithms, as log2(max / min) could round differently in the last
        // bit.
        EXPECT_EQ(batch["stops"].toDouble(), std::log2(state.luminanceMax) - std::log2(state.luminanceMin));
        // And what the overlay writes is the batch figure rounded.
        EXPECT_TRUE(overlayText(state).contains("Mean L: " +
                                                QString::number(batch["mean_luminance"].toDouble(), 'g', 4)))
            << overlayText(state).toStdString();
    }
}

TEST_F(BatchFigures, ErrorFiguresAreTheComparisons) {
    const QString reference = path("a_reference.hdr"), shown = path("b_shown.hdr");
    // Seen by direction, the two bright spots do not overlap: column 90 of 512 corresponds to
    // column 45 of 256, past the reference's lit columns 40 to 42. The seeds shift the red and
    // green patterns too, so the errors are not zero.
    fixtures::writeBytes(reference, patternWithLight(256, 128, 40, 30, 1));
    fixtures::writeBytes(shown, patternWithLight(512, 256, 90, 70, 2));
    viewer->onlyNamedFiles = true;
    ASSERT_TRUE(loadAndWait({reference, shown}));
    ASSERT_TRUE(waitForShown(*viewer, 0));
    // The key makes the image on screen the reference, so it must come before the step to the
    // second file.
    QTest::keyClicks(viewer.get(), "m");
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(viewer.get(), &right);
    ASSERT_TRUE(waitForShown(*viewer, 1));
    // The text is also non-empty while the figures are being computed, hence the separate wait for
    // them.
    ASSERT_TRUE(viewer->comparisonText().size() > 0);
    ASSERT_TRUE(
        waitUntil([&] { return viewer->comparison && viewer->comparison->ready(); }, "figures ready"));
    const std::optional<ImageDifference> figures = viewer->comparison->figures();
    // Both optionals are dereferenced below, so the test has to stop here if either is empty.
    ASSERT_TRUE(figures && figures->compared && figures->psnr);

    // The reference goes with --compare and the shown file stands alone. The roles matter: PSNR is
    // taken against the reference's largest luminance, so swapping the files would change it.
    const QJsonObject batch = onlyRow({"--compare", reference, "--json", shown});
    EXPECT_EQ(batch["weighting"].toString(), figures->solidAngleWeighted ? "sphere" : "plain");
    EXPECT_EQ(batch["mae"].toDouble(), figures->meanAbsoluteError);
    EXPECT_EQ(batch["rmse"].toDouble(), figures->rootMeanSquareError);
    EXPECT_EQ(batch["mean_relative_error"].toDouble(), figures->meanRelativeError);
    EXPECT_EQ(batch["psnr_db"].toDouble(), *figures->psnr);
    EXPECT_EQ(batch["compared_solid_angle"].toDouble(), figures->comparedSolidAngle);
}

} // namespace
