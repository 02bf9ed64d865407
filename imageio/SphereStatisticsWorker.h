#pragma once

#include "DecodedImage.h"
#include "SpherePlacement.h"
#include "SphereStatistics.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <future>
#include <optional>
#include <thread>

// The sphere statistics of a decoded RGBE image, computed on a thread of its own so that the first
// picture does not wait for them: it runs while the texture uploads. It shares the decoded pixels and lets
// go of them as soon as it is done. Destroying it stops the work and waits for the thread.
class SphereStatisticsWorker {
public:
    // With a valid `startAfter`, the work begins once it is ready (or the worker is destroyed): tests
    // hold the figures back with it, as on a machine where they take longer than the upload.
    SphereStatisticsWorker(std::shared_ptr<const DecodedImage> rgbeImage, const SpherePlacement& placement,
                           std::shared_future<void> startAfter = {});
    ~SphereStatisticsWorker();
    SphereStatisticsWorker(const SphereStatisticsWorker&) = delete;
    SphereStatisticsWorker& operator=(const SphereStatisticsWorker&) = delete;

    // Whether the work is over, with statistics or without (memory ran out).
    bool finished() const { return done.load(std::memory_order_acquire); }
    // The statistics once computed; null before.
    const SphereStatistics* statistics() const;
    // Waits for the work to be over; then as statistics().
    const SphereStatistics* wait() const;

private:
    void compute(const SpherePlacement& placement, const std::shared_future<void>& startAfter);

    std::shared_ptr<const DecodedImage> image; // the thread's until it is done
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::optional<SphereStatistics> result; // written by the thread before done
    mutable std::mutex doneMutex;
    mutable std::condition_variable doneSignal;
    std::thread thread; // last: starts once everything above exists
};
