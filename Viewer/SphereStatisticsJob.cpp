/*
 * Loads an image file on a worker thread and computes its sphere statistics for a given layout.
 * The worker writes result before it sets done, and statistics() reads done first, so a pointer it
 * returns refers to a finished value.
 */
#include "SphereStatisticsJob.h"

#include "DecodeControl.h"
#include "FileNameBytes.h"
#include "ImageLoad.h"
#include "RepaintRequest.h"

#include <exception>

SphereStatisticsJob::SphereStatisticsJob(const QString& fileName, const LayerChoice& shownLayer,
                                         const SpherePlacement& layout, QObject* notify)
    : file(fileName), layer(shownLayer), placement(layout),
      thread([this, name = fileNameBytes(fileName), target = QPointer<QObject>(notify)] {
          compute(name, target);
      }) {}

SphereStatisticsJob::~SphereStatisticsJob() {
    // Must come before the join, which would otherwise wait for the whole load.
    cancel.store(true, std::memory_order_relaxed);
    thread.join();
}

const SphereStatistics* SphereStatisticsJob::statistics() const {
    return done.load(std::memory_order_acquire) && result ? &*result : nullptr;
}

void SphereStatisticsJob::compute(const std::string& fileName, QPointer<QObject> notify) {
    try {
        DecodeControl control;
        control.cancel = &cancel;
        control.layer = layer;
        const LoadedImage loaded = loadImageFile(fileName, control);
        // An image that is not HDR leaves result empty, yet the job still finishes.
        if (loaded.isHDR) result = computeSphereStatistics(loaded.image, placement);
    } catch (const DecodeCancelled&) {
        return;
    } catch (const std::exception&) {
        // The view already reports a file it cannot read; without statistics the overlay has no lines.
    }
    // Set before the repaint is requested, so that the repaint finds the statistics.
    done.store(true, std::memory_order_release);
    requestRepaint(notify);
}
