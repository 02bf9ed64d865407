#include "ExposureStatistics.h"

#include "LargestValue.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

struct RowSums {
    ExponentSums exponents;
    std::uint32_t largestKey = 0; // E << 8 | max(R, G, B), as rgbeValueOfKey reads it

    void add(const std::uint8_t* pixels, std::size_t count) {
        exponents.add(pixels, count);
        std::uint32_t largest = largestKey;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* p = pixels + i * 4;
            const std::uint32_t key = std::uint32_t(p[3]) << 8 | std::max({p[0], p[1], p[2]});
            largest = key > largest ? key : largest;
        }
        largestKey = largest;
    }

    ExposureStatistics statistics() const { return {exponents.statistics(), rgbeValueOfKey(largestKey)}; }
};

} // namespace

struct ExposureStatisticsGatherer::State {
    State(int imageWidth, int imageHeight) : width(imageWidth), height(imageHeight) {}
    const int width, height;
    std::mutex mutex; // guards sums
    RowSums sums;
    std::atomic<int> rowsAdded{0};
};

ExposureStatisticsGatherer::ExposureStatisticsGatherer(int width, int height)
    : state(std::make_unique<State>(width, height)) {}

ExposureStatisticsGatherer::~ExposureStatisticsGatherer() = default;

void ExposureStatisticsGatherer::addRows(const std::uint8_t* firstRowPixels, int firstRow, int count) {
    const int first = std::max(firstRow, 0), end = std::min(firstRow + count, state->height);
    if (first >= end) return;
    // Summed apart, so that the two threads meet only once per call.
    RowSums rows;
    rows.add(firstRowPixels + std::size_t(first - firstRow) * std::size_t(state->width) * 4,
             std::size_t(end - first) * std::size_t(state->width));
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->sums.exponents.add(rows.exponents);
        state->sums.largestKey = std::max(state->sums.largestKey, rows.largestKey);
    }
    state->rowsAdded.fetch_add(end - first, std::memory_order_relaxed);
}

bool ExposureStatisticsGatherer::complete(const DecodedImage& image) const {
    return image.layout == PixelLayout::RGBE && image.width == state->width &&
           image.height == state->height && state->rowsAdded.load(std::memory_order_relaxed) == state->height;
}

ExposureStatistics ExposureStatisticsGatherer::finish() const {
    const std::lock_guard<std::mutex> lock(state->mutex);
    return state->sums.statistics();
}

ExposureStatistics computeExposureStatistics(const DecodedImage& image) {
    if (image.layout != PixelLayout::RGBE) return {};
    const PixelRect rect = image.dataRectOrWhole();
    RowSums sums;
    if (rect.width > 0)
        for (int y = rect.y; y < rect.y + rect.height; ++y)
            sums.add(image.pixels.data() +
                         (std::size_t(y) * std::size_t(image.width) + std::size_t(rect.x)) * 4,
                     std::size_t(rect.width));
    return sums.statistics();
}
