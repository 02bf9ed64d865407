// The difference view per channel and of luminance, against a CPU reference at many pixels: its kinds
// chosen by key and by menu, across the 360 degree seam and a tile boundary, zoomed out onto smaller
// texture levels, and between an HDR image and an 8-bit one in the split and difference views.
#include "ViewerTestWindow.h"

#include "DifferenceScale.h"
#include "FrameUniforms.h"
#include "ReadoutText.h"
#include "Texture.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <map>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using Rgbe = std::array<std::uint8_t, 4>;
using Linear = std::array<double, 3>;

// The difference legend's band along the bottom of the view, in widget pixels.
constexpr int legendHeight = 58;

// Linear value of an RGBE pixel with exponent byte 128 at the view's scale (Radiance's half step).
Linear linearOf(const Rgbe& rgbe, double scale) {
    Linear value{};
    for (std::size_t k = 0; k < 3; ++k)
        value[k] = scale * (rgbe[k] + 0.5) / 256;
    return value;
}

double srgbToLinear(int byte) {
    const double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The byte the display shows for a linear value (no tone mapping).
double displayByte(double linear) {
    const double c = std::clamp(linear, 0.0, 1.0);
    return 255 * (c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055);
}

// A panorama of 8 x 8 blocks of distinct colours; changed raises one channel of each block by 60: red,
// green or blue by the block's place.
Rgbe blockValue(int bx, int by, bool changed) {
    Rgbe value{static_cast<std::uint8_t>(40 + (bx * 37) % 150),
               static_cast<std::uint8_t>(40 + (by * 53) % 150),
               static_cast<std::uint8_t>(40 + ((bx + by) * 29) % 150), 128};
    if (changed) value[static_cast<std::size_t>((bx + 2 * by) % 3)] += 60;
    return value;
}

int changedChannel(int bx, int by) {
    return (bx + 2 * by) % 3;
}

// A colour smooth over the whole sphere (also across the seam and the poles), plus offset per channel.
Rgbe smoothValue(double longitude, double latitude, const Rgbe& offset) {
    const double c = std::cos(latitude);
    // Waves of a quarter turn, so that a pixel's shift shows (three mantissa steps per pixel of 512).
    const std::array<double, 3> channels{c * std::cos(4 * longitude), c * std::sin(4 * longitude),
                                         std::sin(2 * latitude)};
    Rgbe value{0, 0, 0, 128};
    for (std::size_t k = 0; k < 3; ++k)
        value[k] = static_cast<std::uint8_t>(std::lround(100 + 60 * channels[k]) + offset[k]);
    return value;
}

std::vector<std::uint8_t> smoothPanorama(int width, int height, const Rgbe& offset) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double longitude = ((x + 0.5) / width - 0.5) * 2 * M_PI;
            const double latitude = (0.5 - (y + 0.5) / height) * M_PI;
            const Rgbe value = smoothValue(longitude, latitude, offset);
            pixels.insert(pixels.end(), value.begin(), value.end());
        }
    return pixels;
}

void expectColour(QRgb shown, const Colour& expected, int tolerance, const std::string& where) {
    EXPECT_NEAR(qRed(shown), expected[0] * 255, tolerance) << where;
    EXPECT_NEAR(qGreen(shown), expected[1] * 255, tolerance) << where;
    EXPECT_NEAR(qBlue(shown), expected[2] * 255, tolerance) << where;
}

class CompareViews : public ViewerWindowTest {
protected:
    void press(Qt::Key key, const QString& text) {
        QKeyEvent event(QEvent::KeyPress, key,
                        text == text.toUpper() && text != text.toLower() ? Qt::ShiftModifier : Qt::NoModifier,
                        text);
        QApplication::sendEvent(viewer.get(), &event);
    }
    QString writeBlocks(const QString& name, int width, int height, bool changed) {
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Rgbe value = blockValue(x / 8, y / 8, changed);
                pixels.insert(pixels.end(), value.begin(), value.end());
            }
        fixtures::writeBytes(path(name), fixtures::radianceFile(width, height, pixels));
        return path(name);
    }
    // Opens the reference and then the shown file, makes the first the reference and shows the second.
    void openPair(const QString& reference, const QString& shown) {
        viewer->onlyNamedFiles = true;
        ASSERT_TRUE(loadAndWait({reference, shown}));
        ASSERT_TRUE(waitForShown(*viewer, 0));
        press(Qt::Key_M, "m");
        press(Qt::Key_Right, QString());
        ASSERT_TRUE(waitForShown(*viewer, 1));
        ASSERT_TRUE(waitUntil([&] { return !viewer->images.busy(); }, "list settled"));
        viewer->timer->stop();
    }
    // The kind and channels as the submenu shows them.
    DifferenceKind checkedKind() const {
        for (const auto& [kind, action] : viewer->differenceKindActions)
            if (action->isChecked()) return kind;
        ADD_FAILURE() << "no kind checked";
        return DifferenceKind::Absolute;
    }
};

// Between two HDR images the legend counts in the files' units at the current exposure, as the readout's
// diff. values and the error figures do: a difference of d in the files sits on the legend's bar where its
// labels put d, at every exposure, and the picture shows it in the bar's colour there.
TEST_F(CompareViews, DifferenceLegendCountsInTheFilesUnitsAtEveryExposure) {
    const auto uniform = [&](const QString& name, std::uint8_t mantissa) {
        const Rgbe value{mantissa, mantissa, mantissa, 128};
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < 256 * 128; ++i)
            pixels.insert(pixels.end(), value.begin(), value.end());
        fixtures::writeBytes(path(name), fixtures::radianceFile(256, 128, pixels));
        return path(name);
    };
    openPair(uniform("a_reference.hdr", 100), uniform("b_shown.hdr", 105));
    press(Qt::Key_D, "d");
    ASSERT_TRUE(viewer->differenceShown());
    ASSERT_EQ(checkedKind(), DifferenceKind::Absolute);
    const double difference = 5.0 / 256; // of luminance, in the files' units
    std::vector<double> topLabels;
    for (const float exposure : {0.0f, 2.0f, 3.0f}) {
        SCOPED_TRACE("exposure " + std::to_string(exposure));
        viewer->exposure = exposure;
        const QImage image = frame();
        ASSERT_EQ(viewer->shownDifferenceMarks.size(), 5u);
        const double top = viewer->shownDifferenceMarks.back().second.toDouble();
        topLabels.push_back(top);
        const double share = difference / top;
        ASSERT_LT(share, 0.9);
        const double ratio = static_cast<double>(image.width()) / viewer->width();
        const double barX = 10 + share * (viewer->width() - 20);
        const QRgb bar =
            image.pixel(static_cast<int>(barX * ratio), static_cast<int>((viewer->height() - 28) * ratio));
        const QRgb picture = image.pixel(image.width() / 2, image.height() / 3);
        EXPECT_NEAR(qRed(picture), qRed(bar), 6);
        EXPECT_NEAR(qGreen(picture), qGreen(bar), 6);
        EXPECT_NEAR(qBlue(picture), qBlue(bar), 6);
    }
    // Two stops brighter, differences look four times stronger: the labels shrink as much.
    EXPECT_NEAR(topLabels[0] / topLabels[1], 4, 0.05);
}

// Each channel's difference as that channel's brightness: where only red changed, the picture is red
// alone. Keys and the submenu set the kind and the channels, and the submenu follows the keys.
TEST_F(CompareViews, DifferencePerChannelShowsEachChannelsChangeAndFollowsKeysAndMenu) {
    constexpr int width = 256, height = 128;
    openPair(writeBlocks("a_reference.hdr", width, height, false),
             writeBlocks("b_shown.hdr", width, height, true));
    press(Qt::Key_D, "d");
    ASSERT_TRUE(viewer->differenceShown());
    EXPECT_EQ(viewer->differenceKindActions.size(), 3u);
    EXPECT_EQ(checkedKind(), DifferenceKind::Absolute);
    EXPECT_FALSE(viewer->perChannelAction->isChecked());
    press(Qt::Key_C, "C");
    ASSERT_EQ(viewer->differenceChannels, DifferenceChannels::PerChannel);
    EXPECT_TRUE(viewer->perChannelAction->isChecked());

    const double scale = std::exp2(exposureOffset(0, viewer->images.pinnedTexture()->luminanceMean));
    viewer->projection = 0;
    viewer->yaw = 0;
    viewer->pitch = 0;
    viewer->zoom = 1.5f;
    const auto checkFrame = [&](DifferenceKind kind, DifferenceChannels channels) {
        const QImage image = frame();
        const double ratio = static_cast<double>(image.width()) / viewer->width();
        int compared = 0, redOnly = 0;
        for (int fy = 0; fy < image.height(); fy += 3)
            for (int fx = 0; fx < image.width(); fx += 3) {
                // The image position the flat view shows at the pixel's centre.
                const double px = (fx + 0.5) / ratio, py = (fy + 0.5) / ratio;
                const double x = (px - std::floor(0.5 * viewer->viewportWidth)) / viewer->zoom + width / 2;
                const double y = (py - std::floor(0.5 * viewer->viewportHeight)) / viewer->zoom + height / 2;
                if (x < 0 || y < 0 || x >= width || y >= height || py >= viewer->height() - legendHeight)
                    continue;
                // Clear of block edges, where the filter blends two blocks.
                const double inX = std::fmod(x, 8.0), inY = std::fmod(y, 8.0);
                if (inX < 1 || inX > 7 || inY < 1 || inY > 7) continue;
                const int bx = static_cast<int>(x) / 8, by = static_cast<int>(y) / 8;
                const Linear a = linearOf(blockValue(bx, by, true), scale);
                const Linear b = linearOf(blockValue(bx, by, false), scale);
                const Colour expected =
                    channels == DifferenceChannels::PerChannel
                        ? channelDifferenceColourOf(kind, a, b)
                        : differenceColourOf(kind, differenceValue(kind, luminance709(a), luminance709(b)));
                const QRgb shown = image.pixel(fx, fy);
                expectColour(shown, expected, 2, std::to_string(fx) + "," + std::to_string(fy));
                if (kind == DifferenceKind::Absolute && channels == DifferenceChannels::PerChannel &&
                    changedChannel(bx, by) == 0) {
                    // Red alone.
                    EXPECT_GT(qRed(shown), 40);
                    EXPECT_LE(qGreen(shown) + qBlue(shown), 2);
                    ++redOnly;
                }
                ++compared;
                if (HasFailure()) return;
            }
        EXPECT_GT(compared, 2000);
        // The legend's bar, 10 pixels in from each side: per channel a ramp of one channel's brightness,
        // else the kind's colour scale.
        for (const double share : {0.1, 0.3, 0.5, 0.7, 0.9}) {
            const double barX = 10 + share * (viewer->width() - 20);
            const QRgb bar = image.pixel(static_cast<int>(barX * ratio),
                                         static_cast<int>((viewer->height() - 28) * ratio));
            const double value = kind == DifferenceKind::Signed ? (2 * share - 1) * differenceRange(kind)
                                                                : share * differenceRange(kind);
            const Colour expected = channels == DifferenceChannels::PerChannel
                                        ? Colour{float(share), float(share), float(share)}
                                        : differenceColourOf(kind, value);
            expectColour(bar, expected, 3, "legend at " + std::to_string(share));
        }
        if (kind == DifferenceKind::Absolute && channels == DifferenceChannels::PerChannel) {
            EXPECT_GT(redOnly, 500);
        }
    };
    // D steps through the kinds and the submenu follows.
    for (const DifferenceKind kind :
         {DifferenceKind::Absolute, DifferenceKind::Relative, DifferenceKind::Signed}) {
        SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)));
        ASSERT_EQ(viewer->differenceKind, kind);
        EXPECT_EQ(checkedKind(), kind);
        checkFrame(kind, DifferenceChannels::PerChannel);
        press(Qt::Key_D, "D");
    }
    // The submenu's entries set the kind; D goes on from there.
    viewer->differenceKindActions[1].second->trigger();
    EXPECT_EQ(viewer->differenceKind, DifferenceKind::Relative);
    EXPECT_EQ(checkedKind(), DifferenceKind::Relative);
    press(Qt::Key_D, "D");
    EXPECT_EQ(viewer->differenceKind, DifferenceKind::Signed);
    EXPECT_EQ(checkedKind(), DifferenceKind::Signed);
    checkFrame(DifferenceKind::Signed, DifferenceChannels::PerChannel);
    // Back to luminance from the menu; the key turns per channel on again.
    viewer->perChannelAction->trigger();
    EXPECT_EQ(viewer->differenceChannels, DifferenceChannels::Luminance);
    checkFrame(DifferenceKind::Signed, DifferenceChannels::Luminance);
    press(Qt::Key_C, "C");
    EXPECT_EQ(viewer->differenceChannels, DifferenceChannels::PerChannel);
    EXPECT_TRUE(viewer->perChannelAction->isChecked());
}

// A reference stored as two tiles against a shown image twice as wide in one, differing by a constant
// per channel: the difference is that constant on every pixel of the sphere, with the seam or the tile
// boundary at the centre of the view, and zoomed out where smaller levels are sampled (averages keep a
// constant difference).
TEST_F(CompareViews, DifferenceIsConstantAcrossTheSeamTheTileBoundaryAndSmallerLevels) {
    const Rgbe offset{50, 0, 25, 0};
    const std::vector<std::uint8_t> referencePixels = smoothPanorama(512, 256, {0, 0, 0, 0});
    const std::vector<std::uint8_t> shownPixels = smoothPanorama(1024, 512, offset);
    viewer->makeCurrent();
    const auto upload = [&](const std::vector<std::uint8_t>& pixels, int w, int h, int maxTextureSize) {
        auto texture = std::make_unique<Texture>();
        texture->upload(w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data(), maxTextureSize);
        texture->luminanceMean = 0.5;
        return texture;
    };
    viewer->textures.push_back(upload(referencePixels, 512, 256, 256));
    viewer->textures.push_back(upload(shownPixels, 1024, 512, 4096));
    viewer->fileNames << path("reference.hdr") << path("shown.hdr");
    ASSERT_LT(viewer->textures[0]->tileWidth, 512) << "the reference in two tiles";
    ASSERT_EQ(viewer->textures[1]->tileWidth, 1024);
    viewer->images.setPinned(0);
    viewer->currentIndex = 1;
    viewer->timer->stop();
    viewer->differenceAction->trigger();
    ASSERT_TRUE(viewer->differenceShown());
    const double scale = std::exp2(exposureOffset(0, 0.5));
    // Both images at one exposure: a constant per channel, whatever the base colour.
    const Linear a = linearOf({100 + 50, 100, 100 + 25, 128}, scale),
                 b = linearOf({100, 100, 100, 128}, scale);

    const struct View {
        const char* name;
        int projection;
        float yaw, pitch, zoom;
    } views[] = {
        {"overview, tile boundary at the centre", 2, 0, 0, 400.0f / 1024},
        {"overview, seam at the centre", 2, 180, 0, 400.0f / 1024},
        {"overview zoomed out", 2, 180, 0, 100.0f / 1024},
        {"perspective onto the seam", 1, 180, 20, 2},
        {"perspective onto the tile boundary, the north pole in view", 1, 0, 60, 1},
    };
    if (mipLevelsUsable()) {
        EXPECT_GT(viewer->textures[0]->levels, 4);
    }
    for (const DifferenceChannels channels :
         {DifferenceChannels::PerChannel, DifferenceChannels::Luminance}) {
        viewer->setDifferenceChannels(channels);
        const Colour expected =
            channels == DifferenceChannels::PerChannel
                ? channelDifferenceColourOf(DifferenceKind::Absolute, a, b)
                : differenceColourOf(DifferenceKind::Absolute, luminance709(a) - luminance709(b));
        for (const View& view : views) {
            SCOPED_TRACE(std::string(view.name) +
                         (channels == DifferenceChannels::PerChannel ? ", per channel" : ""));
            viewer->projection = view.projection;
            viewer->yaw = view.yaw;
            viewer->pitch = view.pitch;
            viewer->zoom = view.zoom;
            const QImage image = frame();
            const double ratio = static_cast<double>(image.width()) / viewer->width();
            // The overview's map: 1024 x 512 shown-image pixels times zoom around the centre.
            const double halfWidth = view.projection == 2 ? 512 * view.zoom - 2 : 1e9;
            const double halfHeight = view.projection == 2 ? 256 * view.zoom - 2 : 1e9;
            int compared = 0;
            for (int fy = 0; fy < image.height(); fy += 2)
                for (int fx = 0; fx < image.width(); fx += 2) {
                    const double px = (fx + 0.5) / ratio - 0.5 * viewer->viewportWidth;
                    const double py = (fy + 0.5) / ratio - 0.5 * viewer->viewportHeight;
                    if (std::abs(px) > halfWidth || std::abs(py) > halfHeight) continue;
                    if (py + 0.5 * viewer->viewportHeight >= viewer->height() - legendHeight) continue;
                    // Each side rounds its smooth colour to whole mantissas: up to one step apart.
                    expectColour(image.pixel(fx, fy), expected, 4,
                                 std::to_string(fx) + "," + std::to_string(fy));
                    if (HasFailure()) return;
                    ++compared;
                }
            EXPECT_GT(compared, view.projection == 2 && view.zoom < 0.2f ? 300 : 8000);
        }
    }
}

// An HDR panorama and an 8-bit one of half its width, each the reference of the other in turn: a uniform
// RADIANCE image against a PNG with a patch over longitudes 0 to 45 degrees, from the equator to 45 degrees
// north. The split shows each as it shows alone, the difference compares them in linear light, by
// direction, at one exposure.
class HdrAnd8Bit : public CompareViews {
protected:
    static constexpr Rgbe hdrValue{90, 110, 70, 128};
    static constexpr std::array<int, 3> pngBase{180, 120, 60}, pngPatch{250, 40, 40};

    void SetUp() override {
        CompareViews::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        fixtures::writeBytes(path("a.hdr"), fixtures::uniformRadianceFile(512, 256, hdrValue));
        QImage png(256, 128, QImage::Format_RGB888);
        for (int y = 0; y < png.height(); ++y)
            for (int x = 0; x < png.width(); ++x) {
                const auto& c = inPatch((x + 0.5) / 256, (y + 0.5) / 128) ? pngPatch : pngBase;
                png.setPixelColor(x, y, QColor(c[0], c[1], c[2]));
            }
        fixtures::writeImage(path("b.png"), png, "PNG");
    }
    static bool inPatch(double u, double v) { return u >= 0.5 && u < 0.625 && v >= 0.25 && v < 0.5; }
    static bool nearPatchEdge(double u, double v) {
        const auto near = [](double t, double edge) { return std::abs(t - edge) < 0.01; };
        return near(u, 0.5) || near(u, 0.625) || near(v, 0.25) || near(v, 0.5);
    }
    // The linear colours of both at a place of the image (u, v as shares of its width and height).
    Linear hdrLinear() const {
        const Texture& hdr = *viewer->textures[0];
        return linearOf(hdrValue, std::exp2(exposureOffset(0, hdr.luminanceMean)));
    }
    static Linear pngLinear(double u, double v) {
        const auto& c = inPatch(u, v) ? pngPatch : pngBase;
        return {srgbToLinear(c[0]), srgbToLinear(c[1]), srgbToLinear(c[2])};
    }
};

TEST_F(HdrAnd8Bit, SplitAndDifferenceCompareThemInLinearLightByDirection) {
    viewer->onlyNamedFiles = true;
    ASSERT_TRUE(loadAndWait({path("a.hdr"), path("b.png")}));
    ASSERT_TRUE(waitForShown(*viewer, 0));
    ASSERT_TRUE(waitUntil([&] { return !viewer->images.busy() && viewer->images.heldTextureCount() == 2; },
                          "both held"));
    viewer->timer->stop();
    ASSERT_TRUE(viewer->textures[0]->isHDR);
    ASSERT_FALSE(viewer->textures[1]->isHDR);
    for (const int reference : {0, 1}) {
        SCOPED_TRACE(reference == 0 ? "HDR reference, 8-bit shown" : "8-bit reference, HDR shown");
        viewer->images.setPinned(reference);
        viewer->currentIndex = 1 - reference;
        const int shownWidth = viewer->currentTexture().width;
        for (const int mode : {0, 1, 2}) {
            // 0: split at the centre; 1: per-channel signed difference; 2: luminance absolute difference.
            viewer->splitAction->setChecked(mode == 0);
            viewer->differenceAction->setChecked(mode != 0);
            viewer->setDifferenceChannels(mode == 1 ? DifferenceChannels::PerChannel
                                                    : DifferenceChannels::Luminance);
            viewer->setDifferenceKind(mode == 1 ? DifferenceKind::Signed : DifferenceKind::Absolute);
            viewer->moveDivider(viewer->width() / 2.0);
            for (const int projection : {0, 2}) {
                SCOPED_TRACE("mode " + std::to_string(mode) + ", projection " + std::to_string(projection));
                viewer->projection = projection;
                viewer->yaw = 0;
                viewer->pitch = 0;
                // The whole sphere over 400 x 200 widget pixels.
                viewer->zoom = 400.0f / static_cast<float>(shownWidth);
                const QImage image = frame();
                const double ratio = static_cast<double>(image.width()) / viewer->width();
                int compared = 0;
                for (int fy = 0; fy < image.height(); fy += 4)
                    for (int fx = 0; fx < image.width(); fx += 4) {
                        const double px = (fx + 0.5) / ratio, py = (fy + 0.5) / ratio;
                        const double u = (px - 200) / 400 + 0.5, v = (py - 150) / 200 + 0.5;
                        if (u < 0.01 || u > 0.99 || v < 0.01 || v > 0.99 || nearPatchEdge(u, v)) continue;
                        // The divider line.
                        if (mode == 0 && std::abs(px - 200) < 4) continue;
                        if (mode != 0 && py >= viewer->height() - legendHeight) continue;
                        const Linear hdr = hdrLinear(), png = pngLinear(u, v);
                        const Linear& shown = reference == 0 ? png : hdr;
                        const Linear& ref = reference == 0 ? hdr : png;
                        Colour expected{};
                        if (mode == 0) {
                            // Each as it shows alone: the 8-bit image's bytes as stored.
                            const bool left = px < 200;
                            const bool hdrSide = left == (reference == 0);
                            for (std::size_t k = 0; k < 3; ++k) {
                                const int byte = (inPatch(u, v) ? pngPatch : pngBase)[k];
                                expected[k] =
                                    static_cast<float>((hdrSide ? displayByte(hdr[k]) : byte) / 255.0);
                            }
                        } else if (mode == 1) {
                            expected = channelDifferenceColourOf(DifferenceKind::Signed, shown, ref);
                        } else {
                            expected = differenceColourOf(DifferenceKind::Absolute,
                                                          std::abs(luminance709(shown) - luminance709(ref)));
                        }
                        expectColour(image.pixel(fx, fy), expected, 2,
                                     std::to_string(fx) + "," + std::to_string(fy));
                        if (HasFailure()) return;
                        ++compared;
                    }
                EXPECT_GT(compared, 2000);
            }
        }
    }
}

// The readout over the split gives the shown pixel's values, the reference's at the same direction and
// their difference; the copied line keeps them tab-separated, and without a comparison view it is the
// shown image's alone.
TEST_F(HdrAnd8Bit, SplitReadoutClipboardGivesBothValuesAndTheirDifference) {
    viewer->onlyNamedFiles = true;
    ASSERT_TRUE(loadAndWait({path("a.hdr"), path("b.png")}));
    ASSERT_TRUE(waitForShown(*viewer, 0));
    press(Qt::Key_M, "m");
    press(Qt::Key_Right, QString());
    ASSERT_TRUE(waitForShown(*viewer, 1));
    ASSERT_TRUE(waitUntil([&] { return !viewer->images.busy(); }, "list settled"));
    viewer->timer->stop();
    press(Qt::Key_W, "w");
    press(Qt::Key_V, "v");
    ASSERT_TRUE(viewer->splitShown());
    viewer->projection = 0;
    viewer->yaw = 0;
    viewer->pitch = 0;
    viewer->zoom = 1;
    // Widget pixel (215, 133) shows PNG pixel (143, 47), in the patch; the HDR image twice as wide has
    // the same direction at (287, 95).
    const QPoint at(215, 133);
    QMouseEvent move(QEvent::MouseMove, at, viewer->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewer.get(), &move);
    frame();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("nothing copied");
    const auto copy = [&] {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QString(QChar(3)));
        QApplication::sendEvent(viewer.get(), &event);
        return clipboard->text();
    };
    const QString copied = copy();
    const QStringList fields = copied.split('\t');
    EXPECT_EQ(viewer->shownReadout, fields.join(' '));
    std::vector<QString> names;
    std::map<QString, QString> values;
    for (const QString& field : fields) {
        names.push_back(field.section('=', 0, 0));
        values[names.back()] = field.section('=', 1);
    }
    const std::vector<QString> expectedNames{
        "x",       "y",     "lon",   "lat",   "R",     "G",      "B",      "ref.x",  "ref.y",  "ref.lon",
        "ref.lat", "ref.R", "ref.G", "ref.B", "ref.L", "ref.EV", "diff.R", "diff.G", "diff.B", "diff.L"};
    ASSERT_EQ(names, expectedNames) << copied.toStdString();
    EXPECT_EQ(values["x"], "143");
    EXPECT_EQ(values["y"], "47");
    EXPECT_EQ(values["ref.x"], "287");
    EXPECT_EQ(values["ref.y"], "95");
    // The nearest texels of each: within half a pixel of the smaller image of one direction.
    EXPECT_NEAR(values["lon"].toDouble(), values["ref.lon"].toDouble(), 360.0 / 256 / 2);
    EXPECT_NEAR(values["lat"].toDouble(), values["ref.lat"].toDouble(), 180.0 / 128 / 2);
    EXPECT_EQ(values["R"], "250");
    EXPECT_NEAR(values["ref.R"].toDouble(), 90.5 / 256, 1e-6);
    // The 8-bit value in linear light against the HDR one at the exposure both are shown with.
    const Linear hdr = hdrLinear(), png = pngLinear(0.56, 0.37);
    for (std::size_t k = 0; k < 3; ++k) {
        const QString name = QString("diff.") + "RGB"[k];
        EXPECT_NEAR(values[name].toDouble(), png[k] - hdr[k], 1e-5) << name.toStdString();
    }
    EXPECT_NEAR(values["diff.L"].toDouble(), luminance709(png) - luminance709(hdr), 1e-5);
    // Split off: the shown image's values alone.
    press(Qt::Key_W, "w");
    EXPECT_FALSE(copy().contains("ref.")) << clipboard->text().toStdString();
    // In the difference view the comparison is back.
    press(Qt::Key_D, "d");
    EXPECT_EQ(copy(), copied);
}

} // namespace
