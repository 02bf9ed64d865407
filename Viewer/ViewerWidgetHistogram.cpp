#include "ViewerWidget.h"

#include "ScreenDrawing.h"

#include "FrameUniforms.h"
#include "HistogramLayout.h"
#include "PixelSphere.h"
#include "SphereStatisticsJob.h"
#include "Texture.h"
#include "ViewMath.h"

#include <GL/glu.h>

#include <QAction>
#include <QFontMetrics>

#include <cmath>

namespace {

// One decimal, without the minus of a value that rounds to zero.
QString stopText(double stop) {
    return QString::number(std::abs(stop) < 0.05 ? 0.0 : stop, 'f', 1);
}

} // namespace

void ViewerWidget::setHistogram(bool on) {
    showHistogram = on;
    histogramAction->setChecked(on);
    updateGL();
}

void ViewerWidget::turnToBrightestLight() {
    if (!hasImage()) return;
    const Texture& texture = currentTexture();
    // The figures of an image just loaded may still be on their way: a moment's wait.
    if (texture.sphere && sameWeights(sphereViewOf(texture).placement, texture.placement))
        texture.sphere->wait();
    const SphereStatistics* statistics = shownSphereStatistics(texture);
    if (!statistics || !statistics->light.found) return;
    const BrightestLight& light = statistics->light;
    // Steering and automatic rotation would carry the view away again at once.
    yawSpeed = pitchSpeed = zoomSpeed = 0;
    if (projection == 0) {
        // The flat view shows image position floor(size / 2) - (yaw, pitch) at the screen centre.
        yaw = static_cast<float>(std::floor(texture.width / 2.0) - light.column);
        pitch = static_cast<float>(std::floor(texture.height / 2.0) - light.row);
    } else {
        // The sphere views look at longitude -yaw, latitude pitch.
        yaw = static_cast<float>(-light.azimuthDegrees);
        pitch = static_cast<float>(light.elevationDegrees);
    }
    pitch = limitPitch(pitch, projection, static_cast<float>(texture.height));
    updateGL();
}

void ViewerWidget::drawHistogram(const std::vector<QRect>& keepClear) {
    const Texture& texture = currentTexture();
    const SphereStatistics* statistics = shownSphereStatistics(texture);
    const bool available = statistics != nullptr;
    const double white = whiteStop(exposureOffset(exposure, texture.luminanceMean));
    const double black = white - displayedStopsBelowWhite();
    const bool marked = available && std::isfinite(white);
    const HistogramLayout layout =
        histogramLayout(available ? statistics->histogram : LuminanceHistogram{}, marked ? black : 0,
                        marked ? white : 0, width(), height(), keepClear);
    // No room clear of the text: the text wins.
    if (layout.box.isEmpty()) return;
    shownHistogramBox = layout.box;

    useWidgetPixels(width(), height());
    // A dark box whatever the picture: the bars and labels are light on it.
    const QRect& box = layout.box;
    shadeRects({box}, 0, 0.65f);

    const QFont font;
    const QFontMetrics metrics(font);
    if (!available) {
        qglColor(Qt::white);
        const QString why = !texture.sphere                           ? tr("Histogram: HDR images only")
                            : shownSphereStatisticsComputing(texture) ? tr("Histogram: computing\u2026")
                            : layoutStatistics ? tr("Histogram: the file could not be read again")
                                               : tr("Histogram: not enough memory");
        renderText(box.left() + 8, box.top() + 8 + metrics.ascent(),
                   metrics.elidedText(why, Qt::ElideRight, box.width() - 16), font);
        return;
    }
    // Bars inside the range the exposure shows in white, those outside it (black or clipped) in grey.
    for (std::size_t i = 0; i < layout.bars.size(); ++i) {
        const QRect& bar = layout.bars[i];
        const double stop = layout.barStops[i];
        const bool shown = !marked || (stop + 1.0 / LuminanceHistogram::binsPerStop > black && stop < white);
        if (shown)
            glColor3f(0.95f, 0.95f, 0.95f);
        else
            glColor3f(0.5f, 0.5f, 0.5f);
        glRecti(bar.left(), bar.top(), bar.right() + 1, bar.bottom() + 1);
    }
    const QRect& plot = layout.plot;
    if (marked) {
        // The black and white points: two yellow lines of two pixels across the plot.
        glColor3f(1.0f, 0.8f, 0.0f);
        for (double stop : {black, white}) {
            const int x = static_cast<int>(std::lround(layout.xOfStop(stop)));
            glRecti(x - 1, plot.top(), x + 1, plot.bottom() + 1);
        }
    }
    // Whole-stop ticks, labelled every few stops so that labels do not crowd.
    const double span = layout.rightStop - layout.leftStop;
    const int every =
        std::max(1, static_cast<int>(std::ceil(span * metrics.horizontalAdvance("-888") / plot.width())));
    glColor3f(0.7f, 0.7f, 0.7f);
    for (int stop = static_cast<int>(std::ceil(layout.leftStop)); stop <= layout.rightStop; ++stop) {
        const int x = static_cast<int>(std::lround(layout.xOfStop(stop)));
        glRecti(x, plot.bottom() + 1, x + 1, plot.bottom() + (stop % every == 0 ? 6 : 3));
    }
    qglColor(Qt::white);
    for (int stop = static_cast<int>(std::ceil(layout.leftStop)); stop <= layout.rightStop; ++stop) {
        if (stop % every != 0) continue;
        const QString label = QString::number(stop);
        const int x =
            static_cast<int>(std::lround(layout.xOfStop(stop))) - metrics.horizontalAdvance(label) / 2;
        renderText(x, plot.bottom() + 6 + metrics.ascent(), label, font);
    }
    const QString title = statistics->onSphere ? tr("log2 luminance, share of the sphere; shown: %1 to %2")
                                               : tr("log2 luminance, share of the pixels; shown: %1 to %2");
    // A box narrowed to the room beside the overlay's text shortens its title rather than overflow.
    renderText(
        box.left() + 8, box.top() + 6 + metrics.ascent(),
        metrics.elidedText(title.arg(stopText(black), stopText(white)), Qt::ElideRight, box.width() - 16),
        font);
}
