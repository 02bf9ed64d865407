/*
 * Computes the error figures of two image files on a worker thread and words them for the overlay.
 * The constructor starts compute(), which loads both files, stores the figures or the reason of
 * failure under the mutex, sets `done` and asks for a repaint. text() looks at `done` before it
 * reads the result. The destructor sets `cancel`, which both loads are given, and joins the
 * thread.
 */
#include "ComparisonFigures.h"

#include "DecodeControl.h"
#include "FileNameBytes.h"
#include "ImageLoad.h"
#include "PairErrorFigures.h"
#include "RepaintRequest.h"

#include <QCoreApplication>

#include <cmath>
#include <exception>

namespace {

// Four significant digits: 0.0123456 shows as 0.01235, and very small or large values take an
// exponent.
QString figure(double value) {
    return QString::number(value, 'g', 4);
}

} // namespace

// The names are converted and the QPointer is made on the calling thread, then captured by value,
// so the worker needs neither the caller's strings nor a living `notify`. It does use `this` until
// it is joined.
ComparisonFigures::ComparisonFigures(const QString& shownFile, const QString& referenceFile,
                                     const std::optional<SpherePlacement>& layout,
                                     const std::optional<SpherePlacement>& referenceLayout, QObject* notify,
                                     const LayerChoice& layer, const LayerChoice& referenceLayerShown)
    : shown(shownFile), reference(referenceFile), placement(layout), referencePlacement(referenceLayout),
      shownLayer(layer), referenceLayer(referenceLayerShown),
      thread([this, a = fileNameBytes(shownFile),
              b = fileNameBytes(referenceFile),
              target = QPointer<QObject>(notify)] { compute(a, b, target); }) {}

// Relaxed order suffices because the flag publishes no other data. The join must come before the
// members go, since the worker uses them, and destroying a joinable std::thread would end the
// program.
ComparisonFigures::~ComparisonFigures() {
    cancel.store(true, std::memory_order_relaxed);
    thread.join();
}

void ComparisonFigures::compute(const std::string& shownName, const std::string& referenceName,
                                QPointer<QObject> notify) {
    std::optional<ImageDifference> figures;
    QString why;
    try {
        // One control serves both loads: the cancel flag stays, and only the layer is changed
        // before the second.
        DecodeControl control;
        control.cancel = &cancel;
        control.layer = shownLayer;
        const LoadedImage image = loadImageFile(shownName, control);
        control.layer = referenceLayer;
        const LoadedImage referenceImage = loadImageFile(referenceName, control);
        figures = pairErrorFigures(image.image, referenceImage.image, placement, referencePlacement);
    } catch (const DecodeCancelled&) {
        // Only the destructor cancels, so nobody is left to read a result: nothing is stored,
        // `done` stays false and no repaint is asked for.
        return;
    } catch (const std::exception& error) {
        why = QString::fromStdString(error.what());
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // After a failure `result` is empty and `failure` holds the reason; after success it is
        // the other way round.
        result = figures;
        failure = why;
    }
    // Set after the result is stored: the release pairs with the acquire in ready(), so whoever
    // sees true also finds the result.
    done.store(true, std::memory_order_release);
    requestRepaint(notify);
}

// Empty while computing as well as after a failure; ready() tells the two apart.
std::optional<ImageDifference> ComparisonFigures::figures() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return result;
}

QString ComparisonFigures::text() const {
    if (!ready()) return QCoreApplication::translate("Overlay", "Error figures: computing\u2026");
    const std::lock_guard<std::mutex> lock(mutex);
    if (!result)
        return QCoreApplication::translate("Overlay", "Error figures could not be computed: %1").arg(failure);
    return comparisonFiguresText(*result);
}

QString comparisonFiguresText(const ImageDifference& figures) {
    if (!figures.compared)
        return QCoreApplication::translate("Overlay",
                                           "Error figures: the images cover no direction in common");
    // No space stands before %4 because the text put there brings its own.
    QString text =
        QCoreApplication::translate("Overlay", "MAE %1, RMSE %2, mean relative error %3%4")
            .arg(figure(figures.meanAbsoluteError), figure(figures.rootMeanSquareError),
                 figure(figures.meanRelativeError),
                 figures.solidAngleWeighted ? QCoreApplication::translate("Overlay", " (over the sphere)")
                                            : QCoreApplication::translate("Overlay", " (plain means)"));
    // An infinite PSNR means a mean square error of zero, so words replace the number.
    if (figures.psnr)
        text += std::isinf(*figures.psnr)
                    ? QCoreApplication::translate("Overlay", ", PSNR \u221e (identical)")
                    : QCoreApplication::translate("Overlay", ", PSNR %1 dB")
                          .arg(QString::number(*figures.psnr, 'f', 2));
    return text;
}
