#include "Overlay.h"

#include "ReadoutText.h"
#include "SphereStatistics.h"
#include "ViewProjection.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("ViewerWidget", text);
}

constexpr int margin = 10;
constexpr int lineHeight = 20;

QString sizeText(int width, int height) {
    // The 32-bit product as the image's own size type gives it; rounded half away from zero.
    const std::int32_t pixels =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height));
    const long megapixels = std::lround(pixels / 1000000.0);
    if (megapixels > 9) return tr("%1 x %2 = %3 MP").arg(width).arg(height).arg(megapixels);
    return tr("%1 x %2").arg(width).arg(height);
}

// The angles the perspective view really covers, in degrees: the shader's horizontal angle (image
// degrees across the view, limited to at most 179 as the shader limits it) and the vertical angle that
// the same focal length gives over the view's height.
struct FieldOfView {
    double horizontal;
    double vertical;
    bool capped;
};

FieldOfView perspectiveFieldOfView(const OverlayState& state) {
    constexpr double largest = 179.0;
    constexpr double smallest = 0.001;
    const double sphereWidth = state.sphereWidth > 0 ? state.sphereWidth : state.imageWidth;
    const double requested = state.viewportWidth * 360.0 / sphereWidth / state.zoom;
    const double horizontal = std::min(std::max(requested, smallest), largest);
    const double halfWidthTangent = std::tan(horizontal * M_PI / 360.0);
    const double vertical =
        2.0 * std::atan(static_cast<double>(state.viewportHeight) / state.viewportWidth * halfWidthTangent) *
        180.0 / M_PI;
    return {horizontal, vertical, requested > largest};
}

// A wide-angle projection's name and the field of view it shows across the window.
QString wideProjectionText(const OverlayState& state) {
    const double sphereWidth = state.sphereWidth > 0 ? state.sphereWidth : state.imageWidth;
    const double requested = state.viewportWidth * 360.0 / sphereWidth / state.zoom;
    const double widest = widestFieldOfView(state.projection);
    return tr("Projection: %1, FOV %2° across%3")
        .arg(QString::fromUtf8(projectionName(state.projection)),
             QString::number(std::min(std::max(requested, 0.001), widest), 'f', 1),
             requested > widest ? tr(" (capped)") : QString());
}

QString figure(double value) {
    return QString::number(value, 'g', 4);
}

QString percent(double share) {
    return QString::number(share * 100, 'f', share < 0.1 ? 1 : 0) + " %";
}

// The brightest light: where it is (direction on a 2:1 panorama, else image position), its peak, its
// share of the illuminance and whether it looks clipped.
QString brightestLightText(const SphereStatistics& sphere) {
    const BrightestLight& light = sphere.light;
    QString text = sphere.onSphere
                       ? tr("Brightest light: azimuth %1\u00b0, elevation %2\u00b0, peak L %3, %4 of E")
                             .arg(QString::number(light.azimuthDegrees, 'f', 1),
                                  QString::number(light.elevationDegrees, 'f', 1),
                                  figure(light.peakLuminance), percent(light.illuminanceShare))
                       : tr("Brightest light: x %1, y %2, peak L %3")
                             .arg(QString::number(light.column, 'f', 0), QString::number(light.row, 'f', 0),
                                  figure(light.peakLuminance));
    if (light.looksClipped) text += tr(", looks clipped (%1 pixels at the peak)").arg(light.peakPixels);
    return text;
}

} // namespace

std::vector<OverlayLine> overlayLines(const OverlayState& state) {
    std::vector<OverlayLine> lines;
    int y = state.widgetHeight - lineHeight;
    // Lines go up from the bottom: a wrapped line's last part first.
    const int wrapWidth = state.viewportWidth - 2 * margin;
    auto add = [&](const QString& text) {
        const QStringList parts = state.textWidth && wrapWidth > 0 && state.textWidth(text) > wrapWidth
                                      ? wrapText(text, wrapWidth, state.textWidth)
                                      : QStringList{text};
        for (auto part = parts.crbegin(); part != parts.crend(); ++part) {
            lines.push_back({margin, y, *part});
            y -= lineHeight;
        }
    };
    const int zoomPercent = static_cast<int>(state.zoom * 100);
    const QString exposureAndZoom =
        tr("F-Stop: %1, Zoom: %2%").arg(QString::number(state.exposure, 'f', 1), QString::number(zoomPercent));
    // An idle window draws no frames: no rate rather than "0".
    const long framesPerSecond = std::lround(state.frameRate);
    add(framesPerSecond >= 1 ? tr("%1, FPS: %2").arg(exposureAndZoom, QString::number(framesPerSecond))
                             : exposureAndZoom);
    if (!state.channel.isEmpty()) add(tr("Showing the %1 channel only").arg(state.channel));
    if (!state.displayText.isEmpty()) add(state.displayText);
    if (state.isHDR) {
        // Statistics over no pixels leave the largest exponent below the smallest (or no maximum).
        const bool lit = state.luminanceMax > 0 && state.luminanceMax >= state.luminanceMin;
        const double stops = std::log2(state.luminanceMax) - std::log2(state.luminanceMin);
        add(lit ? tr("Total F-Stops: %1").arg(QString::number(stops, 'f', 1))
                : tr("Total F-Stops: none, the image holds no lit pixels"));
        if (state.sphere && state.sphere->computed) {
            const SphereStatistics& sphere = *state.sphere;
            add(sphere.onSphere ? tr("Mean L: %1, E up: %2, brightest 1 % of the sphere: %3 of E")
                                      .arg(figure(sphere.meanLuminance), figure(sphere.illuminance),
                                           percent(sphere.brightestPercentShare))
                                : tr("Mean L: %1 (not a 2:1 panorama: no illuminance)")
                                      .arg(figure(sphere.meanLuminance)));
            if (sphere.light.found) add(brightestLightText(sphere));
        } else if (state.sphereComputing) {
            add(state.sphereForPickedLayout
                    ? tr("Mean L, E up, brightest light: computing for this layout\u2026")
                    : tr("Mean L, E up, brightest light: computing\u2026"));
        }
    }
    // The area's line above the whole image's.
    for (auto line = state.channelFigures.crbegin(); line != state.channelFigures.crend(); ++line)
        add(*line);
    if (state.projection == 1) {
        const FieldOfView fov = perspectiveFieldOfView(state);
        const QString text =
            fov.capped ? tr("FOV: %1\u00b0 x %2\u00b0 (capped)") : tr("FOV: %1\u00b0 x %2\u00b0");
        add(text.arg(static_cast<float>(fov.horizontal), 3, 'f', 1)
                .arg(static_cast<float>(fov.vertical), 3, 'f', 1));
    } else if (state.projection > 2) {
        add(wideProjectionText(state));
    }
    if (!state.viewText.isEmpty()) add(state.viewText);
    if (!state.pickedLayout.isEmpty())
        add(tr("Layout: %1, picked (the file's: %2)").arg(state.pickedLayout, state.fileLayout));
    if (state.coveredLongitude > 0 && state.coveredLatitude > 0)
        add(tr("Covers: %1\u00b0 x %2\u00b0")
                .arg(QString::number(state.coveredLongitude, 'f', state.coveredLongitude < 10 ? 1 : 0),
                     QString::number(state.coveredLatitude, 'f', state.coveredLatitude < 10 ? 1 : 0)));
    if (!state.figuresText.isEmpty()) add(state.figuresText);
    if (!state.differenceTitle.isEmpty()) add(tr("Difference: %1").arg(state.differenceTitle));
    if (!state.referenceName.isEmpty())
        add((state.flipped     ? tr("Showing the reference: %1 (flipped)")
             : state.splitView ? tr("Reference: %1 (left of the divider)")
                               : tr("Reference: %1"))
                .arg(state.referenceName) +
            (state.oneExposure ? tr(", one exposure for both (the reference's)") : QString()));
    add(sizeText(state.imageWidth, state.imageHeight));
    for (const QString& note : state.notes)
        add(note);
    // The title names only the file; its full path is here, also in full screen where no title shows.
    lines.push_back({margin, lineHeight, state.fileName});
    return lines;
}

QColor overlayTextColor(float exposure) {
    return QColor(exposure >= 4.0f ? "black" : "white");
}

OverlayLine centredMessage(const QString& text, int textWidth, int textHeight, int widgetWidth,
                           int widgetHeight) {
    return {widgetWidth / 2 - textWidth / 2, widgetHeight / 2 - textHeight / 2, text};
}

QString emptyWindowText() {
    return tr("Press o to open images, or drop them here.");
}
