// Tone mapping through the real widget: an HDR image drawn with each tone curve, offset and gamma, the
// frame's pixels compared with each curve's closed form (Reinhard's L / (1 + L) at a key of 0.18, on
// luminance, colour ratios kept; Narkowicz's ACES fit; the Khronos PBR neutral curve; x^(1 / gamma)) and
// with plain display encoding.
#include "ViewerInputFixture.h"

#include "Overlay.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

double srgbEncoded(double linear) {
    const double c = std::clamp(linear, 0.0, 1.0);
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

// The display byte of a linear value.
int displayByte(double linear) {
    return static_cast<int>(std::lround(srgbEncoded(linear) * 255));
}

struct Band {
    std::array<unsigned char, 4> rgbe;

    std::array<double, 3> linear() const {
        const double scale = std::ldexp(1.0, rgbe[3] - 136);
        return {(rgbe[0] + 0.5) * scale, (rgbe[1] + 0.5) * scale, (rgbe[2] + 0.5) * scale};
    }
};

// Bands from deep shadow to eight times white, greys and colours (luminance 0.02 to 8).
const std::vector<Band> bands = {
    {{163, 163, 163, 124}}, {{204, 204, 204, 127}}, {{128, 128, 128, 128}}, {{255, 128, 64, 129}},
    {{128, 128, 128, 129}}, {{200, 120, 40, 130}},  {{128, 128, 128, 131}}, {{128, 128, 128, 132}},
};
constexpr int bandWidth = 16;
constexpr int bandsWidth = bandWidth * 8;

class ToneMappingTest : public ViewerInputTest {
protected:
    // The bands as an image of the list (the first one shown), in the flat view at zoom 2: the image,
    // 256 x 64 widget pixels, lies centred in the 400 x 300 window.
    void addBands(const QString& name) {
        constexpr int height = 32;
        std::vector<unsigned char> bytes;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < bandsWidth; ++x) {
                const auto& rgbe = bands[static_cast<std::size_t>(x / bandWidth)].rgbe;
                bytes.insert(bytes.end(), rgbe.begin(), rgbe.end());
            }
        widget.makeCurrent();
        auto texture = std::make_unique<Texture>();
        texture->upload(bandsWidth, height, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        // A mean of 0.25 makes the exposure scale 1: exponent offset 0 - log2(0.25) - 2 = 0.
        texture->luminanceMean = 0.25;
        texture->luminanceMin = 0.02;
        texture->luminanceMax = 8;
        widget.textures.push_back(std::move(texture));
        widget.fileNames << name;
        widget.currentIndex = 0;
        widget.projection = 0;
        widget.yaw = widget.pitch = 0;
        widget.zoom = 2;
        widget.exposure = 0;
    }

    // The centre of each band on the middle row, read from the frame in device pixels (in the split view
    // the first four lie left of the divider, the others right of it).
    std::vector<QRgb> shownBands() {
        const qreal ratio = widget.devicePixelRatioF();
        widget.updateGL();
        const QImage frame = widget.grabFrameBuffer();
        std::vector<QRgb> shown;
        for (std::size_t band = 0; band < bands.size(); ++band) {
            const double x =
                200 + (static_cast<double>(band) * bandWidth + bandWidth / 2.0 - bandsWidth / 2.0) * 2;
            shown.push_back(frame.pixel(static_cast<int>(x * ratio), static_cast<int>(150 * ratio)));
        }
        return shown;
    }
};

TEST_F(ToneMappingTest, TheFrameFollowsTheToneMappingCurveOnlyWhileItIsOn) {
    ASSERT_TRUE(widget.isValid()) << "no GL context";
    addBands("/pano/bands.hdr");
    const auto expectBands = [&](bool toneMapped) {
        const std::vector<QRgb> shown = shownBands();
        for (std::size_t band = 0; band < bands.size(); ++band) {
            const auto rgb = bands[band].linear();
            const double luminance = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
            // Reinhard at a key of 0.18 scales luminance by 1 and divides the colour by 1 + L.
            const double scale = toneMapped ? 1 / (1 + luminance) : 1;
            const int expected[3] = {displayByte(rgb[0] * scale), displayByte(rgb[1] * scale),
                                     displayByte(rgb[2] * scale)};
            const int actual[3] = {qRed(shown[band]), qGreen(shown[band]), qBlue(shown[band])};
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(actual[c], expected[c], 1)
                    << (toneMapped ? "tone mapped" : "plain") << ", band " << band << " (luminance "
                    << luminance << "), channel " << c;
        }
    };

    ASSERT_FALSE(widget.tonemapAction->isChecked());
    expectBands(false);
    // The key t switches tone mapping on and off again.
    pressKey("t");
    ASSERT_TRUE(widget.tonemapAction->isChecked());
    expectBands(true);
    pressKey("t");
    ASSERT_FALSE(widget.tonemapAction->isChecked());
    expectBands(false);
}

// The curves as published, written out here on their own, on linear values (the offset already added).
using Rgb = std::array<double, 3>;

Rgb unchanged(const Rgb& c) {
    return c;
}

Rgb reinhard(const Rgb& c) {
    const double luminance = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
    if (luminance <= 0) return {0, 0, 0};
    return {c[0] / (1 + luminance), c[1] / (1 + luminance), c[2] / (1 + luminance)};
}

Rgb acesNarkowicz(const Rgb& c) {
    Rgb out;
    for (std::size_t i = 0; i < 3; ++i) {
        const double x = c[i];
        out[i] = std::clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
    }
    return out;
}

Rgb pbrNeutral(const Rgb& colour) {
    Rgb c = colour;
    const double startCompression = 0.8 - 0.04, desaturation = 0.15;
    const double x = std::min({c[0], c[1], c[2]});
    const double offset = x < 0.08 ? x - 6.25 * x * x : 0.04;
    for (double& v : c)
        v -= offset;
    const double peak = std::max({c[0], c[1], c[2]});
    if (peak < startCompression) return c;
    const double d = 1 - startCompression;
    const double newPeak = 1 - d * d / (peak + d - startCompression);
    const double g = 1 - 1 / (desaturation * (peak - newPeak) + 1);
    for (double& v : c)
        v = (1 - g) * v * newPeak / peak + g * newPeak;
    return c;
}

// Every curve through the keys (T steps, j and k the exponent, J and K the offset), at each band, alone and
// on both sides of a split view with a reference holding the same bands.
TEST_F(ToneMappingTest, EachToneCurveMapsTheBandsToItsClosedFormWithOffsetAndGamma) {
    ASSERT_TRUE(widget.isValid()) << "no GL context";
    addBands("/pano/bands.hdr");
    addBands("/pano/same-bands.hdr");
    widget.currentIndex = 0;
    const struct Case {
        const char* name;
        const char* keys; // typed from sRGB, gamma 2.2 and offset 0
        double offset;
        double gamma; // 0: the curve is not the gamma curve
        Rgb (*curve)(const Rgb&);
        const char* overlay;
    } cases[] = {
        {"sRGB", "", 0, 0, unchanged, ""},
        {"sRGB, offset", "KKKKKKKKKK", 0.05, 0, unchanged, "Display: sRGB (clipped), offset +0.050"},
        {"gamma 2.2", "T", 0, 2.2, nullptr, "Display: gamma 2.20"},
        {"gamma 1.6", "jjjjjj", 0, 1.6, nullptr, "Display: gamma 1.60"},
        {"gamma 2.5, offset", "kkkJJJJ", -0.02, 2.5, nullptr, "Display: gamma 2.50, offset -0.020"},
        {"Reinhard", "TT", 0, 0, reinhard, "Display: Reinhard (luminance)"},
        {"Reinhard, offset", "TTKKKKKK", 0.03, 0, reinhard, "Display: Reinhard (luminance), offset +0.030"},
        {"ACES", "TTT", 0, 0, acesNarkowicz, "Display: ACES filmic (Narkowicz fit)"},
        {"ACES, offset", "TTTJJ", -0.01, 0, acesNarkowicz,
         "Display: ACES filmic (Narkowicz fit), offset -0.010"},
        {"PBR neutral", "TTTT", 0, 0, pbrNeutral, "Display: Khronos PBR neutral"},
        {"PBR neutral, offset", "TTTTKKKK", 0.02, 0, pbrNeutral,
         "Display: Khronos PBR neutral, offset +0.020"},
    };
    for (const bool split : {false, true}) {
        widget.images.setPinned(split ? 1 : -1);
        widget.splitAction->setChecked(split);
        ASSERT_EQ(widget.splitShown(), split);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (split ? ", split" : ""));
            widget.display = DisplayTransform{};
            widget.setToneCurve(ToneCurve::Srgb);
            for (const QChar key : QString(c.keys))
                ASSERT_TRUE(pressKey(key));
            EXPECT_EQ(widget.overlayState(widget.height()).displayText.toStdString(), c.overlay);
            EXPECT_EQ(widget.tonemapAction->isChecked(), c.curve != unchanged);
            const std::vector<QRgb> shown = shownBands();
            for (std::size_t band = 0; band < bands.size(); ++band) {
                Rgb linear = bands[band].linear();
                for (double& v : linear)
                    v = std::max(v + c.offset, 0.0);
                int expected[3];
                if (c.gamma > 0) {
                    for (std::size_t i = 0; i < 3; ++i)
                        expected[i] = static_cast<int>(
                            std::lround(std::pow(std::min(linear[i], 1.0), 1 / c.gamma) * 255));
                } else {
                    const Rgb mapped = c.curve(linear);
                    for (std::size_t i = 0; i < 3; ++i)
                        expected[i] = displayByte(mapped[i]);
                }
                const int actual[3] = {qRed(shown[band]), qGreen(shown[band]), qBlue(shown[band])};
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(actual[i], expected[i], 1) << "band " << band << ", channel " << i;
            }
        }
    }
}

// t turns the curve picked last off and on again; the menu's entries pick a curve and show which is on.
TEST_F(ToneMappingTest, TheKeyTTurnsThePickedCurveOffAndOnAndTheMenuFollows) {
    ASSERT_TRUE(widget.isValid()) << "no GL context";
    addBands("/pano/bands.hdr");
    const auto checkedCurves = [&] {
        std::vector<ToneCurve> checked;
        for (const auto& [curve, action] : widget.toneCurveActions)
            if (action->isChecked()) checked.push_back(curve);
        return checked;
    };
    ASSERT_EQ(widget.toneCurveActions.size(), toneCurveNames().size());
    EXPECT_EQ(checkedCurves(), std::vector<ToneCurve>{ToneCurve::Srgb});
    widget.toneCurveActions.back().second->trigger();
    EXPECT_EQ(widget.display.curve, ToneCurve::PbrNeutral);
    EXPECT_EQ(checkedCurves(), std::vector<ToneCurve>{ToneCurve::PbrNeutral});
    const std::vector<QRgb> pbr = shownBands();
    pressKey("t");
    EXPECT_EQ(widget.display.curve, ToneCurve::Srgb);
    EXPECT_EQ(checkedCurves(), std::vector<ToneCurve>{ToneCurve::Srgb});
    EXPECT_NE(shownBands(), pbr);
    pressKey("t");
    EXPECT_EQ(widget.display.curve, ToneCurve::PbrNeutral);
    EXPECT_EQ(shownBands(), pbr);
    // T steps round all five and back.
    for (std::size_t step = 0; step < toneCurveNames().size(); ++step)
        pressKey("T");
    EXPECT_EQ(widget.display.curve, ToneCurve::PbrNeutral);
    pressKey("T");
    EXPECT_EQ(widget.display.curve, ToneCurve::Srgb);
    EXPECT_FALSE(widget.tonemapAction->isChecked());
}

} // namespace
