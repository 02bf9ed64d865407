/*
 * Gathers one image's sphere statistics on a background thread, in blocks of rows so that a cancel
 * is noticed between them. The thread writes the result at most once and then sets done; readers
 * test done first, and its release and acquire order makes the result visible to them.
 */
#include "SphereStatisticsWorker.h"

#include "LoadStatistics.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace {

// Rows between two looks at the cancel flag: a few hundred thousand pixels, a millisecond or so.
constexpr std::size_t pixelsBetweenChecks = std::size_t(1) << 18;

} // namespace

SphereStatisticsWorker::SphereStatisticsWorker(std::shared_ptr<const DecodedImage> rgbeImage,
                                               const SpherePlacement& placement,
                                               std::shared_future<void> startAfter)
    : image(std::move(rgbeImage)),
      thread([this, placement, start = std::move(startAfter)] { compute(placement, start); }) {}

SphereStatisticsWorker::~SphereStatisticsWorker() {
    cancel.store(true, std::memory_order_relaxed);
    thread.join();
}

const SphereStatistics* SphereStatisticsWorker::statistics() const {
    // Testing done first keeps a reader away from result while the thread may still be writing it.
    return done.load(std::memory_order_acquire) && result ? &*result : nullptr;
}

const SphereStatistics* SphereStatisticsWorker::wait() const {
    std::unique_lock<std::mutex> lock(doneMutex);
    doneSignal.wait(lock, [this] { return done.load(std::memory_order_acquire); });
    return statistics();
}

void SphereStatisticsWorker::compute(const SpherePlacement& placement, const std::shared_future<void>& startAfter) {
    // A wait on the future cannot be woken by the cancel flag, so it is cut into 5 ms slices.
    if (startAfter.valid())
        while (startAfter.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
               !cancel.load(std::memory_order_relaxed)) {
        }
    try {
        const DecodedImage& pixels = *image;
        const PixelRect rect = pixels.dataRectOrWhole();
        LoadStatisticsGatherer gatherer(pixels.width, pixels.height, rect, placement);
        const int readRows = rect.width > 0 ? rect.height : 0;
        // An image 8192 pixels wide gets 32 rows a step; the outer minimum of 1 keeps the loop
        // advancing for very wide ones.
        const int rowsPerStep = int(std::max<std::size_t>(
            1, pixelsBetweenChecks / std::max<std::size_t>(1, std::size_t(pixels.width))));
        bool cancelled = false;
        for (int y = rect.y; y < rect.y + readRows; y += rowsPerStep) {
            if (cancel.load(std::memory_order_relaxed)) {
                cancelled = true;
                break;
            }
            gatherer.addRows(pixels.pixels.data() + std::size_t(y) * std::size_t(pixels.width) * 4, y,
                             std::min(rowsPerStep, rect.y + readRows - y));
        }
        if (!cancelled) result = gatherer.finish(pixels).sphere;
    } catch (const std::exception&) {
        // Without the memory for the statistics (or with pixels they cannot be computed from) the image is
        // still shown, without its light figures; nothing may leave the thread.
    }
    // Released before done is set, so once finished() is true the worker no longer holds the
    // pixels.
    image.reset();
    {
        // Setting done under the mutex keeps a waiter from missing the signal between its test and
        // its sleep.
        const std::lock_guard<std::mutex> lock(doneMutex);
        done.store(true, std::memory_order_release);
    }
    doneSignal.notify_all();
}
