#pragma once

#include "ChannelFigures.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// The overlay's figures per channel of the shown image, computed on a thread of its own from the file
// (the decoded pixels are freed once on the card): of the whole image, and of an area of it when one is
// given. Destroying it cancels the reading and waits for the thread.
class ChannelFiguresJob {
public:
    // Starts reading the file; `notify` gets a queued call to update() when the figures are ready.
    ChannelFiguresJob(const QString& file, const std::optional<PixelRect>& area, QObject* notify);
    ~ChannelFiguresJob();
    ChannelFiguresJob(const ChannelFiguresJob&) = delete;
    ChannelFiguresJob& operator=(const ChannelFiguresJob&) = delete;

    const QString fileName;
    const std::optional<PixelRect> area;
    bool ready() const { return done.load(std::memory_order_acquire); }
    // The figures of the whole image, and of the area (when one was given), once ready; empty when the
    // file could not be read.
    std::optional<ChannelFigures> whole() const;
    std::optional<ChannelFigures> ofArea() const;
    // The overlay's lines: "computing…", the figures (with luminance for HDR images), or why they could
    // not be computed.
    QStringList lines(bool withLuminance) const;

private:
    void compute(const std::string& name, QPointer<QObject> notify);

    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    mutable std::mutex mutex;
    std::optional<ChannelFigures> wholeFigures;
    std::optional<ChannelFigures> areaFigures;
    QString failure;
    std::thread thread; // last: starts once everything above exists
};

// One overlay line of figures: "R min 0.1 max 2 mean 0.5 · G … · B …[ · L …]".
QString channelFiguresText(const ChannelFigures& figures, bool withLuminance);
