#pragma once

#include <QString>

#include <array>
#include <vector>

// The false-colour view: each pixel's luminance in stops from the current exposure's middle grey (the
// luminance the normal picture shows as 18 % grey), through a perceptually uniform colour scale
// (viridis, as control points interpolated linearly). Luminance below the scale's lowest stop and
// pixels at the image's largest value get colours of their own. The shader does the same mapping with
// the same table (handed to it as uniforms); these functions are its reference and draw the legend.

using Colour = std::array<float, 3>;

// The stops the scale spans, relative to middle grey.
constexpr double falseColourLowestStop = -6;
constexpr double falseColourHighestStop = 6;
constexpr int falseColourPointCount = 9;

// The scale's control points, evenly spaced from the lowest stop to the highest, as display values.
const std::array<Colour, falseColourPointCount>& falseColourTable();
// Below the lowest stop (black included): black.
constexpr Colour falseColourUnder{0.0f, 0.0f, 0.0f};
// At the image's largest value, a likely clipped highlight: red, which the scale does not hold.
constexpr Colour falseColourClipped{1.0f, 0.0f, 0.0f};

// The colour of a pixel whose luminance lies `stops` above middle grey (not clipped): the scale,
// clamped at its top; falseColourUnder below its bottom.
Colour falseColourOf(double stops);

// The readout's EV (log2 of luminance over the image's mean luminance) of the middle grey that the
// exposure shows (HDR images); for 8-bit images, whose stops count from 18 % grey, 0.
double middleGreyEV(float exposure, bool hdr);

// A labelled mark of the legend: the place on the scale (stops from middle grey) of a whole EV.
struct LegendTick {
    double stop = 0;
    int ev = 0;
    QString label; // "+2", "0", "-3"
};

// The whole EVs the scale covers at this exposure, every `step`-th one (multiples of step).
std::vector<LegendTick> legendTicks(float exposure, bool hdr, int step);
