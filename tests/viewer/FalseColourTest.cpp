// False colour (key e) through the real widget: the frame's pixels against a CPU reference of the same
// mapping (the shader's position mapping, bilinear filtering of the decoded texels in linear light, the
// colour scale) in every projection, across the 360 degree seam and the tile boundary; the legend's
// marks against the exposure, and its bar against the scale.
#include "ViewerInputFixture.h"

#include "FalseColour.h"
#include "FloatToRgbe.h"
#include "ReadoutText.h"
#include "ViewReference.h"

#include <QAction>

#include <cmath>

namespace {

class FalseColourTest : public ViewerInputTest {
protected:
    static constexpr int imageWidth = 256;
    static constexpr int imageHeight = 128;

    void SetUp() override {
        ViewerInputTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(widget.isValid()) << "no GL context";
    }

    // Grey luminance over the sphere in stops from middle grey: a wave around the 360 degree seam from
    // -8.5 to +8.5 stops, with a small block brighter than all, the image's largest value.
    static double stopsAt(int x, int y) {
        if (x >= 100 && x < 106 && y >= 60 && y < 66) return 10;
        return 7.0 * std::sin(2 * pi * (x + 0.5) / imageWidth) +
               1.5 * std::cos(2 * pi * (y + 0.5) / imageHeight);
    }

    // Uploads the image as two tiles of 128 columns (the tile boundary at the centre column), with an
    // image mean of 0.25 so that at exposure 0 the picture shows the stored values unscaled.
    void showGreyImage() {
        texels.clear();
        for (int y = 0; y < imageHeight; ++y)
            for (int x = 0; x < imageWidth; ++x) {
                const float value = static_cast<float>(0.18 * std::exp2(stopsAt(x, y)));
                const auto rgbe = floatToRgbe(value, value, value);
                texels.insert(texels.end(), rgbe.begin(), rgbe.end());
            }
        widget.makeCurrent();
        auto texture = std::make_unique<Texture>();
        texture->upload(imageWidth, imageHeight, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, texels.data(), 128);
        texture->luminanceMean = 0.25;
        texture->luminanceMin = 0.25 / 1024;
        texture->luminanceMax = 0.25 * 1024;
        texture->largestValue = decoded(100, 60);
        widget.textures.clear();
        widget.fileNames.clear();
        widget.textures.push_back(std::move(texture));
        widget.fileNames << "/pano/grey.hdr";
        showFirstImage();
    }

    double decoded(int x, int y) const {
        const std::size_t at = (static_cast<std::size_t>(y) * imageWidth + static_cast<std::size_t>(x)) * 4;
        return decodeRGBE({texels[at], texels[at + 1], texels[at + 2], texels[at + 3]})[0];
    }

    // The shader's bilinear sample of the full-size image at an image position, as it wraps on the
    // sphere (columns around the seam, rows beyond a pole on the opposite meridian) or clamps on the
    // flat image.
    double sample(double px, double py, bool sphere) const {
        const double tx = px - 0.5, ty = py - 0.5;
        const double bx = std::floor(tx), by = std::floor(ty);
        const double fx = tx - bx, fy = ty - by;
        double total = 0;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                int column = static_cast<int>(bx) + i, row = static_cast<int>(by) + j;
                if (sphere) {
                    if (row < 0 || row > imageHeight - 1) column += imageWidth / 2;
                    column = ((column % imageWidth) + imageWidth) % imageWidth;
                }
                column = std::clamp(column, 0, imageWidth - 1);
                row = std::clamp(row, 0, imageHeight - 1);
                total += decoded(column, row) * (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
            }
        return total;
    }

    std::vector<unsigned char> texels;
};

TEST_F(FalseColourTest, FrameFollowsTheReferenceMappingInEveryProjectionAcrossSeamAndTileBoundary) {
    showGreyImage();
    EXPECT_TRUE(pressKey("e"));
    ASSERT_TRUE(widget.falseColourAction->isChecked());
    const double clip = widget.currentTexture().largestValue * (1.0 - 1.0 / 1024);
    // Magnified views only: there the frame samples the full-size image alone.
    const struct {
        int projection;
        float yaw, pitch, zoom;
    } views[] = {
        {0, 0, 0, 3},    {0, 30, -20, 5}, {1, 0, 0, 8}, // the tile boundary at the centre
        {1, 180, 20, 8},                                // the seam at the centre
        {1, 90, 80, 10},                                // the north pole
        {2, 180, 0, 3},  {2, 0, 30, 4},   {2, 178, -60, 2.5f},
        {3, 30, -90, 3},                                // a little planet
        {4, 180, 20, 4}, {5, 90, 10, 3},
    };
    const qreal ratio = widget.devicePixelRatioF();
    const int legendTop = widget.height() - 60;
    int clipped = 0, under = 0;
    for (const auto& view : views) {
        SCOPED_TRACE(testing::Message() << "projection " << view.projection << " yaw " << view.yaw
                                        << " pitch " << view.pitch << " zoom " << view.zoom);
        widget.projection = view.projection;
        widget.yaw = view.yaw;
        widget.pitch = view.pitch;
        widget.zoom = view.zoom;
        widget.updateGL();
        const QImage frame = widget.grabFrameBuffer();
        int compared = 0, wrong = 0;
        for (int deviceY = 3; deviceY < legendTop * ratio; deviceY += 7)
            for (int deviceX = 2; deviceX < frame.width(); deviceX += 7) {
                const QPointF point((deviceX + 0.5) / ratio, (deviceY + 0.5) / ratio);
                const ImagePosition position = referencePosition(widget, point);
                if (!position.inside) continue;
                const double value = sample(position.x, position.y, view.projection != 0);
                const double stops = std::log2(value / 0.18);
                // The two edges of the mapping, where float and double may fall on different sides.
                if (std::abs(value / clip - 1) < 1e-4 || std::abs(stops - falseColourLowestStop) < 1e-3)
                    continue;
                const Colour expected = value >= clip ? falseColourClipped : falseColourOf(stops);
                clipped += value >= clip;
                under += stops < falseColourLowestStop;
                const QRgb shown = frame.pixel(deviceX, deviceY);
                const int channels[3] = {qRed(shown), qGreen(shown), qBlue(shown)};
                bool right = true;
                for (int c = 0; c < 3; ++c)
                    right =
                        right && std::abs(channels[c] - expected[static_cast<std::size_t>(c)] * 255.0) <= 3.0;
                ++compared;
                if (!right && ++wrong <= 3)
                    ADD_FAILURE() << "device pixel " << deviceX << "," << deviceY << " image " << position.x
                                  << "," << position.y << ": shown " << channels[0] << " " << channels[1]
                                  << " " << channels[2] << ", expected " << expected[0] * 255 << " "
                                  << expected[1] * 255 << " " << expected[2] * 255 << " (" << stops
                                  << " stops)";
            }
        EXPECT_EQ(wrong, 0) << "of " << compared;
        EXPECT_GT(compared, 800);
    }
    EXPECT_GT(clipped, 0) << "the clipped block was among the pixels compared";
    EXPECT_GT(under, 0) << "and so was the darkest part of the wave";
    // Off again: the normal picture.
    EXPECT_TRUE(pressKey("e"));
    EXPECT_FALSE(widget.falseColourAction->isChecked());
    EXPECT_TRUE(widget.shownLegend.empty());
}

TEST_F(FalseColourTest, LegendMarksMoveWithTheExposureAndItsBarIsTheScale) {
    showGreyImage();
    pressKey("e");
    const qreal ratio = widget.devicePixelRatioF();
    const struct {
        const char* keys;
        float exposure;
    } steps[] = {{"", 0}, {".", 0.5f}, {".", 1}, {",,,,,,", -2}};
    for (const auto& step : steps) {
        for (const QChar key : QString(step.keys))
            pressKey(key);
        ASSERT_EQ(widget.exposure, step.exposure);
        SCOPED_TRACE(testing::Message() << "exposure " << step.exposure);
        widget.updateGL();
        const QImage frame = widget.grabFrameBuffer();
        // Middle grey of exposure e lies at EV log2(0.18) + 2 - e of the readout's scale; the legend
        // marks every whole EV of the 12 stops around it.
        const double middle = std::log2(0.18) + 2 - step.exposure;
        // Every step-th EV, as many as the window's width has room for.
        ASSERT_GE(widget.shownLegend.size(), 2u);
        const int stepEV = widget.shownLegend[1].first.ev - widget.shownLegend[0].first.ev;
        EXPECT_TRUE(stepEV == 1 || stepEV == 2 || stepEV == 3) << stepEV;
        EXPECT_EQ(widget.shownLegend.front().first.ev,
                  static_cast<int>(std::ceil((middle - 6) / stepEV)) * stepEV);
        EXPECT_EQ(widget.shownLegend.back().first.ev,
                  static_cast<int>(std::floor((middle + 6) / stepEV)) * stepEV);
        int previousX = -1;
        for (const auto& [tick, x] : widget.shownLegend) {
            EXPECT_EQ(tick.label, tick.ev > 0 ? QString("+%1").arg(tick.ev) : QString::number(tick.ev));
            EXPECT_NEAR(tick.stop, tick.ev - middle, 1e-9);
            EXPECT_GT(x, previousX);
            previousX = x;
            // The bar under the mark has the colour the picture gives that many stops.
            const Colour expected = falseColourOf(tick.stop);
            const QRgb shown = frame.pixel(static_cast<int>((x + 0.5) * ratio),
                                           static_cast<int>((widget.height() - 28) * ratio));
            EXPECT_NEAR(qRed(shown), expected[0] * 255, 4) << tick.label.toStdString();
            EXPECT_NEAR(qGreen(shown), expected[1] * 255, 4) << tick.label.toStdString();
            EXPECT_NEAR(qBlue(shown), expected[2] * 255, 4) << tick.label.toStdString();
        }
    }
}

TEST(FalseColour, ScaleEndsAndTicks) {
    EXPECT_EQ(falseColourOf(-6.5), falseColourUnder);
    EXPECT_EQ(falseColourOf(-std::numeric_limits<double>::infinity()), falseColourUnder);
    EXPECT_EQ(falseColourOf(std::nan("")), falseColourUnder);
    EXPECT_EQ(falseColourOf(-6), falseColourTable().front());
    EXPECT_EQ(falseColourOf(6), falseColourTable().back());
    EXPECT_EQ(falseColourOf(40), falseColourTable().back());
    // Halfway between the first two control points.
    const Colour half = falseColourOf(-6 + 0.75);
    for (std::size_t c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(half[c], (falseColourTable()[0][c] + falseColourTable()[1][c]) / 2);
    // 8-bit images count from 18 % grey whatever the exposure.
    EXPECT_EQ(middleGreyEV(3, false), 0);
    const std::vector<LegendTick> everySecond = legendTicks(0, false, 2);
    ASSERT_EQ(everySecond.size(), 7u);
    EXPECT_EQ(everySecond.front().label, "-6");
    EXPECT_EQ(everySecond[3].label, "0");
    EXPECT_EQ(everySecond.back().label, "+6");
}

} // namespace
