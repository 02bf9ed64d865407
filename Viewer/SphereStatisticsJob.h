#pragma once

#include "ImageLayers.h"

#include "SpherePlacement.h"
#include "SphereStatistics.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

// The sphere statistics of a file laid out otherwise than the file says (a layout picked by the user),
// computed on a thread of its own from the file (the decoded pixels are freed once on the card).
// Destroying it cancels the reading and waits for the thread.
class SphereStatisticsJob {
public:
    // Starts reading the file (in the layer shown); `notify` gets a queued call to update() when the
    // statistics are ready.
    SphereStatisticsJob(const QString& fileName, const LayerChoice& layer, const SpherePlacement& placement,
                        QObject* notify);
    ~SphereStatisticsJob();
    SphereStatisticsJob(const SphereStatisticsJob&) = delete;
    SphereStatisticsJob& operator=(const SphereStatisticsJob&) = delete;

    // The file and layout the statistics are for.
    const QString file;
    const LayerChoice layer;
    const SpherePlacement placement;
    // The statistics once computed; null before, or when the file could not be read.
    const SphereStatistics* statistics() const;
    // Whether the work is over, with statistics or without (the file could not be read again).
    bool finished() const { return done.load(std::memory_order_acquire); }

private:
    void compute(const std::string& fileName, QPointer<QObject> notify);

    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::optional<SphereStatistics> result; // written by the thread before done
    std::thread thread;                     // last: starts once everything above exists
};
