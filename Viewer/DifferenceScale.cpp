/*
 * Turns the difference between the shown image and the reference into colours and into the legend
 * that explains them. differenceValue() gives the number, differenceShare() places it on a scale
 * from 0 to 1 whose ends differenceRange() sets, and the share then picks a colour from a table or
 * becomes a colour channel itself. The legend's table, title and marks follow from the same kind
 * and range, so a change to the scale must keep them in step with the colours.
 */
#include "DifferenceScale.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

// `a` is the shown value and `b` the reference: a positive signed result means the shown image is
// brighter.
double differenceValue(DifferenceKind kind, double a, double b) {
    switch (kind) {
    case DifferenceKind::Signed:
        return a - b;
    case DifferenceKind::Absolute:
        return std::abs(a - b);
    case DifferenceKind::Relative:
        break;
    }
    // The epsilon keeps the quotient finite where the reference is 0.
    return std::abs(a - b) / (std::abs(b) + relativeDifferenceEpsilon);
}

// The difference at the end of the scale: 1.0 is 100 % of the reference, while 0.18 is in linear
// units and for Signed applies to both sides of zero.
double differenceRange(DifferenceKind kind) {
    return kind == DifferenceKind::Relative ? 1.0 : 0.18;
}

const std::array<Colour, falseColourPointCount>& differenceTable(DifferenceKind kind) {
    // Blue for a darker shown image, white where the two agree, red where it is brighter.
    static const std::array<Colour, falseColourPointCount> diverging = {{
        {0.019608f, 0.188235f, 0.380392f},
        {0.129412f, 0.400000f, 0.674510f},
        {0.262745f, 0.576471f, 0.764706f},
        {0.572549f, 0.772549f, 0.870588f},
        {0.968627f, 0.968627f, 0.968627f},
        {0.956863f, 0.647059f, 0.509804f},
        {0.839216f, 0.376471f, 0.301961f},
        {0.698039f, 0.094118f, 0.168627f},
        {0.403922f, 0.000000f, 0.121569f},
    }};
    // Only Signed has a neutral middle; the other kinds start at zero and share the false colour
    // table.
    return kind == DifferenceKind::Signed ? diverging : falseColourTable();
}

// Signed puts zero in the middle: 0.09 gives 0.5 + 0.5 * 0.5 = 0.75, and -0.18 gives 0. For
// Absolute 0.09 gives 0.5. Larger differences are clamped to the ends.
double differenceShare(DifferenceKind kind, double value) {
    const double range = differenceRange(kind);
    const double share = kind == DifferenceKind::Signed ? 0.5 + 0.5 * value / range : value / range;
    return std::clamp(share, 0.0, 1.0);
}

Colour differenceColourOf(DifferenceKind kind, double value) {
    // The shader's interpolation, in single precision as there.
    const float t = static_cast<float>(differenceShare(kind, value)) * (falseColourPointCount - 1);
    // Capped at the last but one point so that `below` + 1 stays inside the table. With nine
    // points a share of 1 gives t = 8, below = 7 and f = 1, which is exactly the last colour.
    const float below = std::min(std::floor(t), static_cast<float>(falseColourPointCount - 2));
    const auto& table = differenceTable(kind);
    const Colour& low = table[static_cast<std::size_t>(below)];
    const Colour& high = table[static_cast<std::size_t>(below) + 1];
    const float f = t - below;
    return {low[0] + (high[0] - low[0]) * f, low[1] + (high[1] - low[1]) * f,
            low[2] + (high[2] - low[2]) * f};
}

// Scales red, green and blue separately and uses each share directly as that channel's brightness,
// without a table. For Signed, equal channels give 0.5 each, a middle grey.
Colour channelDifferenceColourOf(DifferenceKind kind, const std::array<double, 3>& a,
                                 const std::array<double, 3>& b) {
    Colour colour{};
    for (std::size_t k = 0; k < 3; ++k)
        colour[k] = static_cast<float>(differenceShare(kind, differenceValue(kind, a[k], b[k])));
    return colour;
}

const std::array<Colour, falseColourPointCount>& differenceLegendTable(DifferenceKind kind,
                                                                       DifferenceChannels channels) {
    // A grey ramp from 0 to 1, built once: per channel the brightness is the share itself, so the
    // legend shows just that.
    static const std::array<Colour, falseColourPointCount> ramp = [] {
        std::array<Colour, falseColourPointCount> points{};
        for (std::size_t i = 0; i < points.size(); ++i) {
            const float v = static_cast<float>(i) / (falseColourPointCount - 1);
            points[i] = {v, v, v};
        }
        return points;
    }();
    return channels == DifferenceChannels::PerChannel ? ramp : differenceTable(kind);
}

// The units appear only for Signed and Absolute; a relative difference is a ratio and has none.
QString differenceLegendTitle(DifferenceKind kind, DifferenceChannels channels, bool fileUnits) {
    // Short enough for the legend of a small window.
    const QString units = fileUnits ? QCoreApplication::translate("Difference", "in the files' units")
                                    : QCoreApplication::translate("Difference", "linear as shown");
    const bool perChannel = channels == DifferenceChannels::PerChannel;
    switch (kind) {
    case DifferenceKind::Signed:
        return perChannel ? QCoreApplication::translate("Difference", "shown - reference in R, G, B, %1 (grey: equal)")
                                .arg(units)
                          : QCoreApplication::translate("Difference", "luminance shown - reference, %1").arg(units);
    case DifferenceKind::Absolute:
        return perChannel ? QCoreApplication::translate("Difference", "|shown - reference| in R, G, B, %1").arg(units)
                          : QCoreApplication::translate("Difference", "|shown - reference| of luminance, %1").arg(units);
    case DifferenceKind::Relative:
        break;
    }
    return perChannel ? QCoreApplication::translate("Difference", "|shown - reference| / reference in R, G, B")
                      : QCoreApplication::translate("Difference", "|shown - reference| / reference, of luminance");
}

// Gives five marks as pairs of position on the legend and label. For Signed the values are -0.18,
// -0.09, 0, 0.09 and 0.18, the inverse of differenceShare().
std::vector<std::pair<double, QString>> differenceLegendMarks(DifferenceKind kind, double shownPerFileUnit) {
    std::vector<std::pair<double, QString>> marks;
    for (int i = 0; i <= 4; ++i) {
        const double share = i / 4.0;
        const double value = kind == DifferenceKind::Signed ? (share - 0.5) * 2 * differenceRange(kind)
                                                            : share * differenceRange(kind);
        // The range is in shown units, so dividing by `shownPerFileUnit`, which must not be zero,
        // labels it in the files' units: with a factor of 2 the mark at 0.18 reads 0.09.
        // Percentages need no such conversion.
        const QString label = kind == DifferenceKind::Relative
                                  ? QString("%1 %").arg(static_cast<int>(std::lround(value * 100)))
                                  : QString::number(value / shownPerFileUnit, 'g', 3);
        // The plus tells that relative differences above 100 % share the end colour, as they are
        // clamped there.
        marks.emplace_back(share, i == 4 && kind == DifferenceKind::Relative ? label + "+" : label);
    }
    return marks;
}
