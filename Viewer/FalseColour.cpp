/*
 * Turns a luminance, given in stops from middle grey, into a colour by linear interpolation
 * between nine control points, and places the legend's whole-EV marks on the same scale. The marks
 * take their zero from middleGreyEV, so they move along the scale as the exposure of an HDR image
 * changes.
 */
#include "FalseColour.h"

#include <algorithm>
#include <cmath>

const std::array<Colour, falseColourPointCount>& falseColourTable() {
    // viridis at 0, 1/8, ..., 1
    static const std::array<Colour, falseColourPointCount> table = {{
        {0.267004f, 0.004874f, 0.329415f},
        {0.282623f, 0.140926f, 0.457517f},
        {0.253935f, 0.265254f, 0.529983f},
        {0.206756f, 0.371758f, 0.553117f},
        {0.163625f, 0.471133f, 0.558148f},
        {0.127568f, 0.566949f, 0.550556f},
        {0.134692f, 0.658636f, 0.517649f},
        {0.477504f, 0.821444f, 0.318195f},
        {0.993248f, 0.906157f, 0.143936f},
    }};
    return table;
}

Colour falseColourOf(double stops) {
    // Written as a negated comparison so that NaN, too, gets the colour below the scale.
    if (!(stops >= falseColourLowestStop)) return falseColourUnder;
    const double span = falseColourHighestStop - falseColourLowestStop;
    const double t =
        std::clamp((stops - falseColourLowestStop) / span, 0.0, 1.0) * (falseColourPointCount - 1);
    // At the top of the scale t is 8; the limit keeps the index at 7, so that index + 1 stays in
    // the table and f = 1 gives the last point.
    const int index = std::min(static_cast<int>(std::floor(t)), falseColourPointCount - 2);
    const double f = t - index;
    const Colour& a = falseColourTable()[static_cast<std::size_t>(index)];
    const Colour& b = falseColourTable()[static_cast<std::size_t>(index + 1)];
    Colour mixed;
    for (std::size_t c = 0; c < 3; ++c)
        mixed[c] = static_cast<float>(a[c] + (b[c] - a[c]) * f);
    return mixed;
}

double middleGreyEV(float exposure, bool hdr) {
    // The picture scales luminance by 2^(exposure - log2(mean) - 2) (see exposureOffset); middle grey
    // is the luminance that lands on 0.18.
    return hdr ? std::log2(0.18) + 2.0 - static_cast<double>(exposure) : 0.0;
}

std::vector<LegendTick> legendTicks(float exposure, bool hdr, int step) {
    const double middle = middleGreyEV(exposure, hdr);
    std::vector<LegendTick> ticks;
    // For an HDR image at exposure 0, middle is about -0.47: with a step of 2 the first mark is
    // ceil(-3.24) * 2 = -6 and the last is 4. The step must be positive, as the loop climbs by it.
    const int first = static_cast<int>(std::ceil((middle + falseColourLowestStop) / step)) * step;
    for (int ev = first; ev <= middle + falseColourHighestStop; ev += step) {
        LegendTick tick;
        tick.stop = ev - middle;
        tick.ev = ev;
        tick.label = ev > 0 ? QString("+%1").arg(ev) : QString::number(ev);
        ticks.push_back(tick);
    }
    return ticks;
}
