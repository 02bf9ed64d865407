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
// The colour of a value, clamped to the scale.
Colour differenceColourOf(DifferenceKind kind, double value);
// The legend's title and its labelled marks (share of the bar from its left end, label).
QString differenceLegendTitle(DifferenceKind kind);
std::vector<std::pair<double, QString>> differenceLegendMarks(DifferenceKind kind);
