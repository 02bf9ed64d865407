/*
 * Places the luminance histogram over the view and turns its bins into pixel rectangles.
 * histogramLayout first asks histogramBox for a free spot and stops if there is none. It then cuts
 * the plot out of the box and fixes the stop range before making the bars, because xOfStop reads
 * both. Nothing is kept between calls.
 */
#include "HistogramLayout.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int margin = 10;
constexpr int boxHeight = 150;
constexpr int largestBoxWidth = 460;
constexpr int padding = 8;
// Room for the title above the bars and the stop labels below them.
constexpr int titleHeight = 20;
constexpr int labelHeight = 20;
constexpr int smallestBoxHeight = 2 * padding + titleHeight + labelHeight + 8;
// Narrower than this, a few stops' labels would crowd the plot.
constexpr int smallestBoxWidth = 160;
// Pixels left between the box and the text it keeps clear of.
constexpr int gap = 4;

} // namespace

double HistogramLayout::xOfStop(double stop) const {
    return plot.left() + (stop - leftStop) / (rightStop - leftStop) * plot.width();
}

double displayedStopsBelowWhite() {
    return -std::log2(0.5 / 255 / 12.92);
}

double whiteStop(double exposureOffset) {
    // Scaling by 2^offset brings luminance 2^-offset to 1, so an offset of 3 puts white at stop
    // -3.
    return -exposureOffset;
}

QRect histogramBox(int widgetWidth, int widgetHeight, const std::vector<QRect>& keepClear) {
    const int fullWidth = std::max(std::min(largestBoxWidth, widgetWidth - 2 * margin), 4 * padding);
    const int fullHeight = std::max(std::min(boxHeight, widgetHeight - 2 * margin), smallestBoxHeight);
    const int right = widgetWidth - margin - 1; // the last column of the box
    // The tops worth trying: the corner's, and just below each rectangle to keep clear.
    std::vector<int> tops{margin};
    for (const QRect& rect : keepClear)
        if (rect.bottom() + 1 + gap > margin) tops.push_back(rect.bottom() + 1 + gap);
    // Ascending order lets the loop below stop at the first top that is too low.
    std::sort(tops.begin(), tops.end());
    const auto isClear = [&](const QRect& box) {
        return std::none_of(keepClear.begin(), keepClear.end(), [&](const QRect& rect) {
            return box.intersects(rect.adjusted(-gap, -gap, gap, gap));
        });
    };
    std::vector<int> heights;
    // A full height of 150 gives 150, 140 and so on down to 70, then 64 as the last try.
    for (int height = fullHeight; height > smallestBoxHeight; height -= 10)
        heights.push_back(height);
    heights.push_back(smallestBoxHeight);
    for (const int height : heights)
        for (const int top : tops) {
            // The corner is tried even when the box overhangs, so a very low widget can still get
            // one.
            if (top + height > widgetHeight - margin && top != margin) break;
            // As wide as the rectangles beside this band leave room for.
            int width = fullWidth;
            // Only rectangles ending left of the box's last column narrow it: with that column at
            // 789 and a text ending at 500, the width is at most 285. One reaching further right
            // is left for isClear to reject.
            for (const QRect& rect : keepClear)
                if (rect.top() - gap < top + height && rect.bottom() + gap >= top && rect.right() < right)
                    width = std::min(width, right - (rect.right() + gap));
            // A widget too narrow for 160 pixels is held to its own full width instead.
            if (width < std::min(smallestBoxWidth, fullWidth)) continue;
            const QRect box(right - width + 1, top, width, height);
            if (isClear(box)) return box;
        }
    return QRect();
}

HistogramLayout histogramLayout(const LuminanceHistogram& histogram, double blackStop, double whiteStop,
                                int widgetWidth, int widgetHeight, const std::vector<QRect>& keepClear) {
    HistogramLayout layout;
    layout.box = histogramBox(widgetWidth, widgetHeight, keepClear);
    if (layout.box.isEmpty()) return layout;
    const int width = layout.box.width(), height = layout.box.height();
    layout.plot = QRect(layout.box.left() + padding, layout.box.top() + padding + titleHeight,
                        width - 2 * padding, height - 2 * padding - titleHeight - labelHeight);
    const double binWidth = 1.0 / LuminanceHistogram::binsPerStop;
    const double histogramEnd = histogram.firstStop + binWidth * static_cast<double>(histogram.bins.size());
    const bool empty = histogram.bins.empty();
    // Rounded outwards to whole stops: a black stop of -12.7 and a histogram starting at -3.2 give
    // floor(-13.2) = -14.
    layout.leftStop = std::floor(std::min(blackStop, empty ? blackStop : histogram.firstStop) - 0.5);
    layout.rightStop = std::ceil(std::max(whiteStop, empty ? whiteStop : histogramEnd) + 0.5);
    const double largest = empty ? 0 : *std::max_element(histogram.bins.begin(), histogram.bins.end());
    for (std::size_t i = 0; i < histogram.bins.size(); ++i) {
        // Skipping empty bins also keeps the division by largest below from dividing by zero.
        if (histogram.bins[i] <= 0) continue;
        const double stop = histogram.firstStop + binWidth * static_cast<double>(i);
        const int left = static_cast<int>(std::floor(layout.xOfStop(stop)));
        // A bin narrower than a pixel still gets one column, so neighbouring bars may share it.
        const int right = std::max(left + 1, static_cast<int>(std::floor(layout.xOfStop(stop + binWidth))));
        const int barHeight =
            std::max(1, static_cast<int>(std::lround(histogram.bins[i] / largest * layout.plot.height())));
        layout.bars.push_back(QRect(QPoint(left, layout.plot.bottom() - barHeight + 1),
                                    QPoint(right - 1, layout.plot.bottom())));
        layout.barStops.push_back(stop);
    }
    return layout;
}
