#pragma once

#include "ImageLayers.h"

#include "ImageDifference.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// The error figures of the shown image against the reference, computed on a thread of its own from the
// two files (the decoded pixels are freed once on the card). Destroying it cancels the reading and waits
// for the thread.
class ComparisonFigures {
public:
    // Starts reading both files; `notify` gets a queued call to update() when the figures are ready. Each
    // image lies on the sphere as its placement says (a layout picked for it), else as its file says.
    // Each file is read in the layer given (the one it is shown in).
    ComparisonFigures(const QString& shownFile, const QString& referenceFile,
                      const std::optional<SpherePlacement>& placement,
                      const std::optional<SpherePlacement>& referencePlacement, QObject* notify,
                      const LayerChoice& shownLayer = {}, const LayerChoice& referenceLayer = {});
    ~ComparisonFigures();
    ComparisonFigures(const ComparisonFigures&) = delete;
    ComparisonFigures& operator=(const ComparisonFigures&) = delete;

    // The pair the figures are for.
    const QString shown;
    const QString reference;
    const std::optional<SpherePlacement> placement;
    const std::optional<SpherePlacement> referencePlacement;
    const LayerChoice shownLayer;
    const LayerChoice referenceLayer;
    // The overlay's line: "computing…", the figures, or why they could not be computed.
    QString text() const;
    bool ready() const { return done.load(std::memory_order_acquire); }
    // The figures once ready (empty when they failed).
    std::optional<ImageDifference> figures() const;

private:
    void compute(const std::string& shownName, const std::string& referenceName, QPointer<QObject> notify);

    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    mutable std::mutex mutex;
    std::optional<ImageDifference> result;
    QString failure;
    std::thread thread; // last: starts once everything above exists
};

// The overlay's line for figures.
QString comparisonFiguresText(const ImageDifference& figures);
