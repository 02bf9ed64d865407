#pragma once

#include "SphereStatistics.h"

#include <QRect>

#include <vector>

// Where the luminance histogram and its marks go over the view, in widget pixels (y down): a box at the
// right edge, as high up as it stays clear of the other text drawn over the view, bars over log2
// luminance along the x axis, labels below them.
struct HistogramLayout {
    QRect box;
    QRect plot;
    // The stops (log2 luminance) at the plot's left and right edges.
    double leftStop = 0;
    double rightStop = 1;
    // One bar per bin with weight: at least a pixel tall, so that a small bright light still shows.
    std::vector<QRect> bars;
    // The first stop of each bar, for colouring it by the exposure's range.
    std::vector<double> barStops;

    // The x of a stop, unrounded.
    double xOfStop(double stop) const;
};

// The darkest luminance the display shows above black, relative to the luminance shown as white: half
// of the lowest 8-bit step after the sRGB encoding (0.5 / 255 / 12.92), about 12.7 stops down.
double displayedStopsBelowWhite();

// The stop shown as white: exposureOffset is the viewer program's scale exponent (see FrameUniforms.h).
double whiteStop(double exposureOffset);

// The histogram's box: in the top right corner unless it would cover one of `keepClear`; then moved down
// below them, narrowed to the room beside them, or made lower, whichever keeps it largest first in
// height, then in width. Empty when no place in the widget is clear.
QRect histogramBox(int widgetWidth, int widgetHeight, const std::vector<QRect>& keepClear = {});

// The layout of a histogram for a widget, its axis spanning the histogram and the stops from blackStop to
// whiteStop, with half a stop to spare; in histogramBox (no bars when that is empty).
HistogramLayout histogramLayout(const LuminanceHistogram& histogram, double blackStop, double whiteStop,
                                int widgetWidth, int widgetHeight, const std::vector<QRect>& keepClear = {});
