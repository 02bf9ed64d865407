// The wide-angle projections through the real widget: marks of a panorama land where each projection's
// forward formula puts their directions, the readout names the direction the inverse formula gives, and
// the keys and the menu step through the projections within their fields of view.
#include "ViewerInputFixture.h"

#include "PanoramaTexture.h"
#include "ViewDirections.h"
#include "ViewMath.h"
#include "ViewProjection.h"

#include <QAction>
#include <QMenu>
#include <QRegularExpression>

#include <array>
#include <map>
#include <set>
#include <vector>

namespace {

constexpr int panoramaWidth = 720;
constexpr int panoramaHeight = 360;

// A mark: 5 x 5 pixels of the panorama around pixel (column, row), in a colour of its own. Levels are 0,
// 1 (half) or 2 (full) per channel, at least one channel full: filtering with the black around keeps the
// proportions, so each pixel tells which mark it shows.
struct Mark {
    int column, row;
    std::array<int, 3> levels;
};

const Mark marks[] = {
    {360, 180, {2, 0, 0}}, {440, 140, {0, 2, 0}}, {240, 240, {0, 0, 2}}, {560, 160, {2, 2, 0}},
    {120, 100, {0, 2, 2}}, {700, 220, {2, 0, 2}}, {320, 290, {2, 2, 2}}, {480, 270, {2, 1, 0}},
    {180, 150, {0, 2, 1}}, {640, 90, {1, 0, 2}},  {40, 190, {2, 0, 1}},  {400, 80, {1, 2, 0}},
};

Direction directionOf(const Mark& mark) {
    return fromAngles((mark.column + 0.5) / panoramaWidth * 360 - 180,
                      90 - (mark.row + 0.5) / panoramaHeight * 180);
}

// The colour class of a shown pixel: each channel's share of the largest, as 0, 1 (about half, which
// the display encoding lifts towards 0.75) or 2. Empty for pixels too dark to tell.
std::optional<std::array<int, 3>> levelsOf(QRgb pixel) {
    const int channels[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
    const int largest = std::max({channels[0], channels[1], channels[2]});
    if (largest < 24) return std::nullopt;
    std::array<int, 3> levels{};
    for (int c = 0; c < 3; ++c) {
        const double share = static_cast<double>(channels[c]) / largest;
        levels[static_cast<std::size_t>(c)] = share < 0.3 ? 0 : share < 0.88 ? 1 : 2;
    }
    return levels;
}

class ProjectionTest : public ViewerInputTest {
protected:
    void SetUp() override {
        ViewerInputTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(widget.isValid()) << "no GL context";
        showMarks();
    }

    // The panorama of marks on black, as RGBE texels (mantissas 255 and 128, exponent 129: about 2 and 1),
    // with a mean that keeps them far from clipping.
    void showMarks() {
        std::vector<unsigned char> texels(static_cast<std::size_t>(panoramaWidth) * panoramaHeight * 4, 0);
        for (const Mark& mark : marks)
            for (int y = mark.row - 2; y <= mark.row + 2; ++y)
                for (int x = mark.column - 2; x <= mark.column + 2; ++x) {
                    unsigned char* texel = &texels[(static_cast<std::size_t>(y) * panoramaWidth + x) * 4];
                    for (std::size_t c = 0; c < 3; ++c)
                        texel[c] = mark.levels[c] == 2 ? 255 : mark.levels[c] == 1 ? 128 : 0;
                    texel[3] = 129;
                }
        showRgbePanorama(widget, panoramaWidth, panoramaHeight, texels, 1);
        showFirstImage();
    }

    void look(int projection, float yaw, float pitch, float fieldOfView) {
        lookAt(widget, projection, yaw, pitch, fieldOfView);
    }

    // The centre of each mark's brightest pixels (within 80 % of its peak) in the frame, in widget pixels:
    // where the card's filtering spreads a mark, it spreads it evenly around its direction on the sphere,
    // which the projection may bend into an arc. Empty for a mark cut by the window's edge.
    std::map<std::array<int, 3>, std::optional<std::pair<double, double>>> shownMarks() {
        widget.updateGL();
        const QImage frame = widget.grabFrameBuffer();
        const double ratio = widget.devicePixelRatioF();
        const auto brightness = [](QRgb pixel) { return std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}); };
        std::map<std::array<int, 3>, int> peaks;
        std::set<std::array<int, 3>> cut;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                if (const auto levels = levelsOf(frame.pixel(x, y))) {
                    peaks[*levels] = std::max(peaks[*levels], brightness(frame.pixel(x, y)));
                    if (x == 0 || y == 0 || x == frame.width() - 1 || y == frame.height() - 1) cut.insert(*levels);
                }
        std::map<std::array<int, 3>, std::array<double, 3>> sums;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                const QRgb pixel = frame.pixel(x, y);
                const std::optional<std::array<int, 3>> levels = levelsOf(pixel);
                if (!levels || brightness(pixel) < 0.8 * peaks[*levels]) continue;
                std::array<double, 3>& sum = sums[*levels];
                sum[0] += (x + 0.5) / ratio;
                sum[1] += (y + 0.5) / ratio;
                sum[2] += 1;
            }
        std::map<std::array<int, 3>, std::optional<std::pair<double, double>>> centres;
        for (const auto& [levels, sum] : sums)
            centres[levels] = cut.count(levels) ? std::nullopt
                                                : std::optional(std::pair{sum[0] / sum[2], sum[1] / sum[2]});
        return centres;
    }
};

const struct View {
    int projection;
    float yaw, pitch, fieldOfView;
} views[] = {
    {3, 0, 0, 200},      {3, 30, -90, 250}, // a little planet
    {3, -100, 20, 300},  {4, -40, 15, 300}, {4, 100, -20, 360}, {4, 10, 0, 120},
    {5, 20, 0, 160},     {5, -150, 25, 120}, {5, 60, -10, 170},
    {1, -20, 5, 120}, // the perspective view, measured the same way
};

std::string describe(const View& view) {
    return std::string(projectionName(view.projection)) + " yaw " + std::to_string(view.yaw) + " pitch " +
           std::to_string(view.pitch) + " field of view " + std::to_string(view.fieldOfView);
}

TEST_F(ProjectionTest, MarksLandWhereEachProjectionsFormulaPutsTheirDirections) {
    for (const View& view : views) {
        SCOPED_TRACE(describe(view));
        look(view.projection, view.yaw, view.pitch, view.fieldOfView);
        const auto shown = shownMarks();
        int compared = 0;
        for (const Mark& mark : marks) {
            const auto expected = expectedWindowPosition(view.projection, view.yaw, view.pitch, view.fieldOfView,
                                                         widget.size(), directionOf(mark));
            // Beyond 110 degrees from the centre the equisolid view squeezes the sphere radially more than
            // three times as much as across it, and the card filters there from a smaller texture level whose
            // coarse texels, drawn wide across, move a mark's centre by pixels. The readout test reads those
            // parts at full resolution.
            if (view.projection == 4 && angleBetween(directionOf(mark), fromAngles(-view.yaw, view.pitch)) > 110)
                continue;
            const double margin = 3;
            const bool onScreen = expected && expected->first > margin && expected->second > margin &&
                                  expected->first < viewWidth - margin && expected->second < viewHeight - margin;
            const auto found = shown.find(mark.levels);
            if (!onScreen) {
                if (!expected) {
                    EXPECT_EQ(found, shown.end()) << "mark at " << mark.column << "," << mark.row;
                }
                continue;
            }
            ASSERT_NE(found, shown.end()) << "mark at " << mark.column << "," << mark.row << " not shown";
            if (!found->second) continue;
            EXPECT_NEAR(found->second->first, expected->first, 1.0) << "mark at " << mark.column << "," << mark.row;
            EXPECT_NEAR(found->second->second, expected->second, 1.0) << "mark at " << mark.column << "," << mark.row;
            ++compared;
        }
        EXPECT_GE(compared, 3) << "too few marks in view to tell";
    }
}

TEST_F(ProjectionTest, ReadoutGivesTheDirectionTheInverseFormulaGives) {
    ASSERT_TRUE(pressKey("v"));
    const QRegularExpression direction(" lon=(\\S+) lat=(\\S+) ");
    const struct {
        int projection;
        float yaw, pitch, fieldOfView;
    } readViews[] = {{3, 30, -90, 250}, {4, -40, 15, 360}, {5, 20, 5, 160}};
    const QPoint pixels[] = {{200, 150}, {13, 21}, {390, 280}, {120, 240}, {330, 60}, {3, 150}, {396, 4}};
    for (const auto& view : readViews) {
        look(view.projection, view.yaw, view.pitch, view.fieldOfView);
        for (const QPoint& pixel : pixels) {
            SCOPED_TRACE(testing::Message() << projectionName(view.projection) << " at " << pixel.x() << ","
                                            << pixel.y());
            move(QPointF(pixel) + QPointF(0.5, 0.5), Qt::NoButton);
            widget.updateGL();
            const std::optional<Direction> expected =
                expectedDirection(view.projection, view.yaw, view.pitch, widget.zoom, widget.size(),
                                  QSize(panoramaWidth, panoramaHeight), pixel.x(), pixel.y());
            if (!expected) {
                EXPECT_EQ(widget.shownReadout, "outside the image");
                continue;
            }
            const QRegularExpressionMatch match = direction.match(widget.shownReadout);
            ASSERT_TRUE(match.hasMatch()) << widget.shownReadout.toStdString();
            const Direction read = fromAngles(match.captured(1).toDouble(), match.captured(2).toDouble());
            // The readout names the nearest texel's centre: within half a texel's diagonal (0.36 degrees).
            EXPECT_LT(angleBetween(read, *expected), 0.37) << widget.shownReadout.toStdString();
        }
    }
    // The equisolid circle of 360 degrees leaves the corners empty.
    look(4, 0, 0, 360);
    move({2.5, 2.5}, Qt::NoButton);
    widget.updateGL();
    EXPECT_EQ(widget.shownReadout, "outside the image");
}

TEST_F(ProjectionTest, KeysAndMenuPickTheProjectionsEachWithinItsFieldOfView) {
    ASSERT_EQ(widget.projection, 1);
    // P steps through all six; each opens at most as wide as it may.
    const struct {
        int projection;
        double widest; // degrees across the window at the smallest zoom; 0: the overview fits the sphere
    } steps[] = {{2, 0}, {3, 300}, {4, 360}, {5, 170}, {0, 0}, {1, 120}};
    for (const auto& step : steps) {
        ASSERT_TRUE(pressKey("P"));
        ASSERT_EQ(widget.projection, step.projection);
        widget.setZoom(0);
        if (step.widest > 0) {
            EXPECT_NEAR(viewWidth * 360.0 / (panoramaWidth * widget.zoom), step.widest, 1e-3)
                << projectionName(step.projection);
        }
    }
    // p still switches between the flat and the perspective view, from any projection.
    widget.projection = 4;
    ASSERT_TRUE(pressKey("p"));
    EXPECT_EQ(widget.projection, 1);
    ASSERT_TRUE(pressKey("p"));
    EXPECT_EQ(widget.projection, 0);

    // The menu's Projection entry names each and marks the one shown.
    QMenu* projections = nullptr;
    for (QAction* action : widget.actions())
        if (action->menu() && action->text().remove('&') == "Projection") projections = action->menu();
    ASSERT_NE(projections, nullptr);
    const QList<QAction*> entries = projections->actions();
    ASSERT_EQ(entries.size(), projectionCount);
    for (int i : {5, 3, 4, 2}) {
        entries[i]->trigger();
        EXPECT_EQ(widget.projection, i);
        // Widened beyond the projection's field of view, the view keeps within it.
        widget.zoom = 0.01f;
        widget.updateZoom();
        if (i != 2) {
            EXPECT_LE(viewWidth * 360.0 / (panoramaWidth * widget.zoom), widestFieldOfView(i) + 1e-3);
        }
        emit projections->aboutToShow();
        EXPECT_TRUE(entries[i]->isChecked());
    }
    // The overlay names a wide-angle projection and its field of view.
    entries[3]->trigger();
    widget.setZoom(0);
    widget.showInfo = true;
    widget.updateGL();
    const OverlayState state = widget.overlayState(widget.height());
    QStringList texts;
    for (const OverlayLine& line : overlayLines(state))
        texts << line.text;
    EXPECT_TRUE(texts.contains(QString::fromUtf8("Projection: stereographic, FOV 300.0\u00b0 across")))
        << texts.join(" | ").toStdString();
}

} // namespace
