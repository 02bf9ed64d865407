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

} // namespace

double HistogramLayout::xOfStop(double stop) const {
    return plot.left() + (stop - leftStop) / (rightStop - leftStop) * plot.width();
}

double displayedStopsBelowWhite() {
    return -std::log2(0.5 / 255 / 12.92);
}

double whiteStop(double exposureOffset) {
    return -exposureOffset;
}

HistogramLayout histogramLayout(const LuminanceHistogram& histogram, double blackStop, double whiteStop,
                                int widgetWidth, int widgetHeight) {
    HistogramLayout layout;
    const int width = std::max(std::min(largestBoxWidth, widgetWidth - 2 * margin), 4 * padding);
    const int height =
        std::max(std::min(boxHeight, widgetHeight - 2 * margin), 2 * padding + titleHeight + labelHeight + 8);
    layout.box = QRect(widgetWidth - margin - width, margin, width, height);
    layout.plot = QRect(layout.box.left() + padding, layout.box.top() + padding + titleHeight,
                        width - 2 * padding, height - 2 * padding - titleHeight - labelHeight);
    const double binWidth = 1.0 / LuminanceHistogram::binsPerStop;
    const double histogramEnd = histogram.firstStop + binWidth * static_cast<double>(histogram.bins.size());
    const bool empty = histogram.bins.empty();
    layout.leftStop = std::floor(std::min(blackStop, empty ? blackStop : histogram.firstStop) - 0.5);
    layout.rightStop = std::ceil(std::max(whiteStop, empty ? whiteStop : histogramEnd) + 0.5);
    const double largest = empty ? 0 : *std::max_element(histogram.bins.begin(), histogram.bins.end());
    for (std::size_t i = 0; i < histogram.bins.size(); ++i) {
        if (histogram.bins[i] <= 0) continue;
        const double stop = histogram.firstStop + binWidth * static_cast<double>(i);
        const int left = static_cast<int>(std::floor(layout.xOfStop(stop)));
        const int right = std::max(left + 1, static_cast<int>(std::floor(layout.xOfStop(stop + binWidth))));
        const int barHeight =
            std::max(1, static_cast<int>(std::lround(histogram.bins[i] / largest * layout.plot.height())));
        layout.bars.push_back(QRect(QPoint(left, layout.plot.bottom() - barHeight + 1),
                                    QPoint(right - 1, layout.plot.bottom())));
        layout.barStops.push_back(stop);
    }
    return layout;
}
