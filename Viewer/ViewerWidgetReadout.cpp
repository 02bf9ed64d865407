#include "ViewerWidget.h"

#include "ScreenDrawing.h"

#include "FileNameBytes.h"
#include "Overlay.h"
#include "ReadoutText.h"
#include "Shader.h"
#include "StoredPixelReader.h"
#include "Texture.h"

#include <GL/glu.h>

#include <QClipboard>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>

#include <cmath>

namespace {

// The centre of the device pixel under the pointer, in the widget pixels the shader works in.
float deviceCentre(qreal coordinate, qreal ratio) {
    return static_cast<float>((std::floor(coordinate * ratio) + 0.5) / ratio);
}

// What the readout shows for a texel of an image: with the file's own values where the texture only
// approximates them, read by reader (made anew for another file or version of it, named by key).
ReadoutInput readoutInputOf(const Texture& texture, const QString& name, const TexelSample& sample,
                            std::unique_ptr<StoredPixelReader>& reader, QString& readerKey) {
    ReadoutInput input;
    input.sample = sample;
    input.isRGBE = texture.isRGBE;
    input.luminanceMean = texture.luminanceMean;
    input.imageWidth = texture.width;
    input.imageHeight = texture.height;
    // The file and the version of it the texture was made from.
    const QString key = texture.fileStamp ? QString("%1|%2|%3|%4|%5|%6")
                                                .arg(name)
                                                .arg(texture.fileStamp->size)
                                                .arg(texture.fileStamp->modifiedNanoseconds)
                                                .arg(texture.fileStamp->inode)
                                                .arg(QString::fromStdString(texture.shownLayer.layer))
                                                .arg(QString::fromStdString(texture.shownLayer.view))
                                          : QString();
    if (key != readerKey) {
        reader.reset();
        readerKey = key;
        if (texture.fileStamp && StoredPixelReader::readsFormat(texture.formatName, texture.isRGBE))
            reader = std::make_unique<StoredPixelReader>(fileNameBytes(name),
                                                         texture.formatName, *texture.fileStamp,
                                                         texture.shownLayer);
    }
    if (reader && sample.inside) input.stored = reader->read(sample.x, sample.y);
    return input;
}

} // namespace

std::optional<TexelSample> ViewerWidget::probeUnderPointer() {
    // An unlinked program (a rebuild that failed) answers nothing; asking it would throw at every frame.
    if (textures.empty() || !shader || !shader->isLinked() || !pointerPos) return std::nullopt;
    const QPointF pos = *pointerPos;
    // While a button is held the pointer may leave the window; nothing there is shown.
    if (pos.x() < 0 || pos.y() < 0 || pos.x() >= width() || pos.y() >= height()) return std::nullopt;
    const qreal ratio = devicePixelRatioF();
    // An error left over from before belongs to other work; frames discard it too (see paintGL).
    glGetError();
    preparePanoramaPass(currentTexture(), true);
    const std::optional<TexelSample> sample = probeTexel(
        *shader, deviceCentre(pos.x(), ratio), deviceCentre(pos.y(), ratio), [this] { drawPanoramaQuad(); });
    Shader::unbind();
    return sample;
}

bool ViewerWidget::readoutCompares() const {
    return hasReference() && images.pinned() != currentIndex && (splitShown() || differenceShown());
}

std::optional<TexelSample> ViewerWidget::probeReferenceUnderPointer() {
    if (!readoutCompares() || !shader || !shader->isLinked() || !pointerPos) return std::nullopt;
    const QPointF pos = *pointerPos;
    if (pos.x() < 0 || pos.y() < 0 || pos.x() >= width() || pos.y() >= height()) return std::nullopt;
    const qreal ratio = devicePixelRatioF();
    // The reference drawn in the shown image's view: the same direction under the pointer.
    preparePanoramaPass(*images.pinnedTexture(), true, std::string(), &currentTexture());
    const std::optional<TexelSample> sample = probeTexel(
        *shader, deviceCentre(pos.x(), ratio), deviceCentre(pos.y(), ratio), [this] { drawPanoramaQuad(); });
    Shader::unbind();
    return sample;
}

std::optional<TexelSample> ViewerWidget::sampleUnderPointer() {
    if (!isValid()) return std::nullopt;
    makeCurrent();
    return probeUnderPointer();
}

ReadoutInput ViewerWidget::readoutInputFor(const TexelSample& sample) {
    return readoutInputOf(currentTexture(), fileNames.value(currentIndex), sample, storedReader,
                          storedReaderKey);
}

QStringList ViewerWidget::readoutFieldsFor(const TexelSample& sample,
                                           const std::optional<TexelSample>& referenceSample) {
    if (!referenceSample || !readoutCompares()) return readoutFields(readoutInputFor(sample));
    const Texture& shown = currentTexture();
    const Texture& reference = *images.pinnedTexture();
    ComparedReadoutInput input;
    input.shown = readoutInputFor(sample);
    input.reference = readoutInputOf(reference, fileNames.value(images.pinned()), *referenceSample,
                                     referenceStoredReader, referenceStoredReaderKey);
    input.shownIsHDR = shown.isHDR;
    input.referenceIsHDR = reference.isHDR;
    // Both are shown with the one exposure while a reference is set.
    const double offset = shownExposureOffset(shown);
    input.hdrScale = std::abs(offset) < 1e30 ? std::exp2(offset) : 0.0;
    return comparedReadoutFields(input);
}

void ViewerWidget::copyReadout() {
    const std::optional<TexelSample> sample = sampleUnderPointer();
    if (!sample || !sample->inside) return;
    const std::optional<TexelSample> referenceSample = probeReferenceUnderPointer();
    QGuiApplication::clipboard()->setText(readoutFieldsFor(*sample, referenceSample).join('\t'));
}

void ViewerWidget::trackPointer(const QPointF& pos, bool buttonsHeld) {
    pointerPos = pos;
    // Moves with a button held repaint (or steer) anyway, and the frame reads the texel again.
    if (buttonsHeld || !showReadout) return;
    // One small probe instead of a frame: a still view is drawn again only when the texel changes.
    if (sampleUnderPointer() != shownSample ||
        (readoutCompares() && probeReferenceUnderPointer() != shownReferenceSample))
        updateGL();
}

QPointF ViewerWidget::pointerPosition(const QMouseEvent& event) const {
    return event.windowPos() - QPointF(mapTo(window(), QPoint(0, 0)));
}

void ViewerWidget::enterEvent(QEvent* event) {
    // The toolkit makes the enter event's local and window positions whole pixels; only the screen
    // position keeps the fraction.
    if (const auto* enter = dynamic_cast<const QEnterEvent*>(event))
        trackPointer(enter->screenPos() - QPointF(mapToGlobal(QPoint(0, 0))),
                     QGuiApplication::mouseButtons() != Qt::NoButton);
    QGLWidget::enterEvent(event);
}

void ViewerWidget::leaveEvent(QEvent* event) {
    pointerPos.reset();
    if (shownSample) updateGL();
    QGLWidget::leaveEvent(event);
}

void ViewerWidget::drawReadout(const std::vector<MeasuredLine>& overlay, int bottomSpace) {
    if (!shownSample || !hasImage()) {
        shownReadout.clear();
        shownReadoutLines.clear();
        shownReadoutBoxes.clear();
        return;
    }
    shownReadout = shownSample->inside ? readoutFieldsFor(*shownSample, shownReferenceSample).join(' ')
                                       : readoutText(readoutInputFor(*shownSample));
    const QFont font;
    const QFontMetrics metrics(font);
    // Wrapped at spaces rather than cut off by a narrow window.
    shownReadoutLines = wrapText(shownReadout, std::max(width() - 20, 1),
                                 [&metrics](const QString& text) { return metrics.horizontalAdvance(text); });
    std::vector<MeasuredLine> lines;
    for (const QString& text : shownReadoutLines)
        lines.push_back({{0, 0, text}, metrics.horizontalAdvance(text)});
    const std::vector<OverlayLine> placed =
        readoutBlockPlacement(lines, width(), height(), overlay, bottomSpace);
    // The line lies on the picture wherever the pointer is: a half-transparent box in the other text
    // colour keeps it readable on any background (one quad, far cheaper than drawing a text shadow).
    const QColor colour = overlayTextColor(exposure);
    const GLfloat shade = colour == Qt::white ? 0.0f : 1.0f;
    useWidgetPixels(width(), height());
    std::vector<QRect> boxes;
    for (std::size_t i = 0; i < placed.size(); ++i)
        boxes.emplace_back(QPoint(placed[i].x - 3, placed[i].y - metrics.ascent() - 1),
                           QPoint(placed[i].x + lines[i].width + 2, placed[i].y + metrics.descent()));
    shadeRects(boxes, shade, 0.5f);
    shownReadoutBoxes = boxes;
    qglColor(colour);
    for (const OverlayLine& line : placed)
        renderText(line.x, line.y, line.text, font);
}
