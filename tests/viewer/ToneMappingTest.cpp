// Tone mapping through the real widget: an HDR image drawn with tone mapping on and off, the frame's
// pixels compared with the operator the viewer promises (Reinhard's L / (1 + L) at a key of 0.18, on
// luminance, colour ratios kept) and with plain display encoding.
#include "ViewerInputFixture.h"

#include <QImage>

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

class ToneMappingTest : public ViewerInputTest {};

TEST_F(ToneMappingTest, TheFrameFollowsTheToneMappingCurveOnlyWhileItIsOn) {
    ASSERT_TRUE(widget.isValid()) << "no GL context";
    // Bands from deep shadow to eight times white, greys and colours (luminance 0.02 to 8).
    const std::vector<Band> bands = {
        {{163, 163, 163, 124}}, {{204, 204, 204, 127}}, {{128, 128, 128, 128}}, {{255, 128, 64, 129}},
        {{128, 128, 128, 129}}, {{200, 120, 40, 130}},  {{128, 128, 128, 131}}, {{128, 128, 128, 132}},
    };
    constexpr int bandWidth = 16, height = 32;
    const int width = bandWidth * static_cast<int>(bands.size());
    std::vector<unsigned char> bytes;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto& rgbe = bands[static_cast<std::size_t>(x / bandWidth)].rgbe;
            bytes.insert(bytes.end(), rgbe.begin(), rgbe.end());
        }
    widget.makeCurrent();
    auto texture = std::make_unique<Texture>();
    texture->upload(width, height, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    // A mean of 0.25 makes the exposure scale 1: exponent offset 0 - log2(0.25) - 2 = 0.
    texture->luminanceMean = 0.25;
    texture->luminanceMin = 0.02;
    texture->luminanceMax = 8;
    widget.textures.push_back(std::move(texture));
    widget.fileNames << "/pano/bands.hdr";
    widget.currentIndex = 0;
    widget.projection = 0;
    widget.yaw = widget.pitch = 0;
    // Zoom 2: the image, 256 x 64 widget pixels, lies centred in the 400 x 300 window.
    widget.zoom = 2;
    widget.exposure = 0;

    const qreal ratio = widget.devicePixelRatioF();
    // The centre of each band, read from the frame in device pixels.
    const auto shownBands = [&] {
        widget.updateGL();
        const QImage frame = widget.grabFrameBuffer();
        std::vector<QRgb> shown;
        for (std::size_t band = 0; band < bands.size(); ++band) {
            const double x =
                200 + (static_cast<double>(band) * bandWidth + bandWidth / 2.0 - width / 2.0) * 2;
            shown.push_back(frame.pixel(static_cast<int>(x * ratio), static_cast<int>(150 * ratio)));
        }
        return shown;
    };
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

} // namespace
