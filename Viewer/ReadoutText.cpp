#include "ReadoutText.h"

#include <QCoreApplication>

#include <cmath>

namespace {

constexpr int margin = 10;
constexpr int lineHeight = 20;

QString significant(double value) {
    return QString::number(value, 'g', 6);
}

// Two lines on one baseline that come closer than the margin.
bool covers(const OverlayLine& a, int widthA, const MeasuredLine& b) {
    return a.y == b.line.y && a.x < b.line.x + b.width + margin && b.line.x < a.x + widthA + margin;
}

} // namespace

std::array<double, 3> decodeRGBE(const std::array<unsigned char, 4>& rgbe) {
    if (rgbe[3] == 0) return {0, 0, 0};
    const double scale = std::ldexp(1.0, rgbe[3] - 136);
    const auto decoded = [scale](unsigned char mantissa) {
        return mantissa != 0 ? (mantissa + 0.5) * scale : 0.0;
    };
    return {decoded(rgbe[0]), decoded(rgbe[1]), decoded(rgbe[2])};
}

bool holdsLitPixels(double luminanceMean) {
    return luminanceMean > 0 && std::isfinite(luminanceMean);
}

double luminance709(const std::array<double, 3>& rgb) {
    return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
}

QString texelValuesLine(const TexelSample& sample, bool isRGBE, double luminanceMean) {
    QString line = QString("x=%1 y=%2").arg(sample.x).arg(sample.y);
    if (!isRGBE) {
        return line +
               QString(" R=%1 G=%2 B=%3").arg(sample.bytes[0]).arg(sample.bytes[1]).arg(sample.bytes[2]);
    }
    const std::array<double, 3> rgb = decodeRGBE(sample.bytes);
    const double luminance = luminance709(rgb);
    line += QString(" R=%1 G=%2 B=%3 L=%4")
                .arg(significant(rgb[0]), significant(rgb[1]), significant(rgb[2]), significant(luminance));
    // Without a lit pixel there is no mean to measure against.
    if (!holdsLitPixels(luminanceMean))
        return line + QCoreApplication::translate("ViewerWidget", " (the image holds no lit pixels)");
    return line + QString(" EV=%1").arg(QString::number(std::log2(luminance / luminanceMean), 'f', 1));
}

QString readoutText(const TexelSample& sample, bool isRGBE, double luminanceMean) {
    if (!sample.inside) return QCoreApplication::translate("ViewerWidget", "outside the image");
    return texelValuesLine(sample, isRGBE, luminanceMean);
}

OverlayLine readoutPlacement(const QString& text, int textWidth, int widgetWidth, int widgetHeight,
                             const std::vector<MeasuredLine>& overlay) {
    OverlayLine placed{widgetWidth - margin - textWidth, widgetHeight - lineHeight, text};
    bool moved = true;
    while (moved) {
        moved = false;
        for (const MeasuredLine& line : overlay) {
            if (covers(placed, textWidth, line)) {
                placed.y -= lineHeight;
                moved = true;
            }
        }
    }
    return placed;
}
