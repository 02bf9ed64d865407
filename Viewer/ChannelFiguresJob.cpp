/*
 * Reads the file again on a worker thread, computes its channel figures and formats them as
 * overlay lines. The worker collects its results in locals, publishes them under the mutex, sets
 * the done flag and then asks for a repaint. The text is built from the stored results on request,
 * so it can be asked for at any moment, before or after completion.
 */
#include "ChannelFiguresJob.h"

#include "DecodeControl.h"
#include "FileNameBytes.h"
#include "ImageLoad.h"
#include "RepaintRequest.h"

#include <QCoreApplication>

#include <exception>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("Overlay", text);
}

QString figure(double value) {
    return QString::number(value, 'g', 4);
}

QString rangeText(const QString& channel, const ChannelRange& range) {
    return tr("%1 min %2 max %3 mean %4")
        .arg(channel, figure(range.min), figure(range.max), figure(range.mean));
}

} // namespace

// The name is converted to bytes before the thread starts, and the QPointer becomes null if the
// notified object is destroyed first.
ChannelFiguresJob::ChannelFiguresJob(const QString& file, const std::optional<PixelRect>& figuresArea,
                                     QObject* notify)
    : fileName(file), area(figuresArea),
      thread([this, name = fileNameBytes(file), target = QPointer<QObject>(notify)] {
          compute(name, target);
      }) {}

ChannelFiguresJob::~ChannelFiguresJob() {
    // Relaxed order is enough, as the flag hands over no other data. The join must follow, since
    // the worker uses this object's members and destroying a joinable thread ends the process.
    cancel.store(true, std::memory_order_relaxed);
    thread.join();
}

void ChannelFiguresJob::compute(const std::string& name, QPointer<QObject> notify) {
    std::optional<ChannelFigures> whole, ofArea;
    QString why;
    try {
        DecodeControl control;
        control.cancel = &cancel;
        const LoadedImage loaded = loadImageFile(name, control);
        const DecodedImage& image = loaded.image;
        whole = channelFigures(image, {0, 0, image.width, image.height}, &cancel);
        if (area) ofArea = channelFigures(image, *area, &cancel);
    } catch (const DecodeCancelled&) {
        // A cancelled job publishes nothing and requests no repaint; cancelling happens in the
        // destructor, which is waiting for this return.
        return;
    } catch (const std::exception& error) {
        why = QString::fromStdString(error.what());
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        wholeFigures = whole;
        areaFigures = ofArea;
        failure = why;
    }
    // Set after the results are stored, so a reader that sees ready() as true finds either figures
    // or the failure text.
    done.store(true, std::memory_order_release);
    requestRepaint(notify);
}

std::optional<ChannelFigures> ChannelFiguresJob::whole() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return wholeFigures;
}

std::optional<ChannelFigures> ChannelFiguresJob::ofArea() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return areaFigures;
}

QStringList ChannelFiguresJob::lines(bool withLuminance) const {
    // Tested before the results, because empty figures mean failure only once the job is done.
    if (!ready()) return {tr("Figures per channel: computing\u2026")};
    const std::lock_guard<std::mutex> lock(mutex);
    if (!wholeFigures) return {tr("Figures per channel could not be computed: %1").arg(failure)};
    QStringList lines{tr("Whole image: %1").arg(channelFiguresText(*wholeFigures, withLuminance))};
    if (area) {
        // The rectangle that the figures report takes precedence over the requested one. The last
        // column and row are inclusive: x 10 with width 5 reads "10 to 14".
        const PixelRect& a = areaFigures ? areaFigures->area : *area;
        const QString where = tr("Area x %1 to %2, y %3 to %4 (%5 x %6 pixels)")
                                  .arg(a.x)
                                  .arg(a.x + a.width - 1)
                                  .arg(a.y)
                                  .arg(a.y + a.height - 1)
                                  .arg(a.width)
                                  .arg(a.height);
        lines << (areaFigures && areaFigures->pixelCount > 0
                      ? where + ": " + channelFiguresText(*areaFigures, withLuminance)
                      : tr("The area holds no pixel of the image"));
    }
    return lines;
}

QString channelFiguresText(const ChannelFigures& figures, bool withLuminance) {
    QStringList parts{rangeText("R", figures.rgb[0]), rangeText("G", figures.rgb[1]),
                      rangeText("B", figures.rgb[2])};
    if (withLuminance) parts << rangeText("L", figures.luminance);
    return parts.join(" \u00b7 ");
}
