#pragma once

#include "FalseColour.h"

#include <QString>

#include <array>
#include <vector>

// The difference view: per pixel, the luminance of the shown image (a) against that of the reference (b)
// at the same direction, both as the view shows them before tone mapping (linear, middle grey 0.18), in
// false colour. The shader does the same mapping with the same tables (handed to it as uniforms); these
// functions are its reference and draw the legend.
enum class DifferenceKind { Signed = 1, Absolute = 2, Relative = 3 };

// Of what the difference is taken: the luminance (one value through the colour scale), or each channel
// on its own (the channel's value on the scale's share becomes that channel's brightness, so that a change
// of the red channel alone shows red).
enum class DifferenceChannels { Luminance, PerChannel };

// Added to |b| in the relative difference, so that black in the reference gives no infinity.
constexpr double relativeDifferenceEpsilon = 1.0 / 1024;

// The value shown: a - b, |a - b| or |a - b| / (|b| + epsilon).
double differenceValue(DifferenceKind kind, double a, double b);
// The value at the top of the scale (and for the signed one, minus it at the bottom): middle grey for
// luminance differences, 100 % for the relative one.
double differenceRange(DifferenceKind kind);
// The scale's control points, evenly spaced from its bottom to its top: a diverging blue-white-red for
// the signed difference, the false-colour scale for the others.
const std::array<Colour, falseColourPointCount>& differenceTable(DifferenceKind kind);
// The value's place on the scale, from 0 at its bottom to 1 at its top, clamped.
double differenceShare(DifferenceKind kind, double value);
// The colour of a value, clamped to the scale.
Colour differenceColourOf(DifferenceKind kind, double value);
// The colour of a pixel per channel: each channel's value of a (shown) against b (reference) on the scale.
Colour channelDifferenceColourOf(DifferenceKind kind, const std::array<double, 3>& a,
                                 const std::array<double, 3>& b);
// The legend's bar: the kind's table for luminance, a black-to-white ramp (one channel's brightness)
// per channel.
const std::array<Colour, falseColourPointCount>& differenceLegendTable(DifferenceKind kind,
                                                                       DifferenceChannels channels);
// The legend's title and its labelled marks (share of the bar from its left end, label). With
// fileUnits the scale is labelled in the files' own units: its values (linear light as shown) divided by
// `shownPerFileUnit`, the factor the exposure multiplies both HDR images' values by, as the readout's
// diff. values and the error figures count them. Otherwise (an 8-bit image in the pair) it is labelled
// in linear light as shown.
QString differenceLegendTitle(DifferenceKind kind,
                              DifferenceChannels channels = DifferenceChannels::Luminance,
                              bool fileUnits = false);
std::vector<std::pair<double, QString>> differenceLegendMarks(DifferenceKind kind, double shownPerFileUnit = 1);
