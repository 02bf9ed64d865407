#include "ViewerWidget.h"

#include "ImageListSignals.h"
#include "Shader.h"
#include "Texture.h"
#include "ViewMath.h"
#include "ViewProjection.h"

#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

#include <cstdlib>
#include <stdexcept>

namespace {

// The characters whose handling needs no image: help, open, full screen, auto rotation, tone
// mapping, overlay, the list of images and quit.
bool isFirstGroupCharacter(int character) {
    switch (character) {
    case ' ':
    case '?':
    case 'h':
    case 'o':
    case 'f':
    case 'a':
    case 't':
    case 'i':
    case 'q':
    case 'v':
    case 'l':
    case '/':
        return true;
    default:
        return false;
    }
}

// The first UTF-16 unit of the key's text when it is at most 255, else -1 (no character).
int keyCharacter(const QKeyEvent& event) {
    const QString text = event.text();
    if (text.isEmpty() || text.at(0).unicode() > 255) return -1;
    return text.at(0).unicode();
}

void handleFirstGroupKey(ViewerWidget& widget, int character) {
    switch (character) {
    case 'o':
        widget.openAction->trigger();
        break;
    case 'f':
        widget.fullscreenAction->trigger();
        break;
    case 'a':
        widget.autoRotateAction->trigger();
        break;
    case 't':
        widget.tonemapAction->trigger();
        break;
    case 'i':
        widget.showInfo = !widget.showInfo;
        break;
    case 'v':
        widget.showReadout = !widget.showReadout;
        break;
    case 'q':
        widget.quit();
        break;
    case 'l':
        emit widget.imageListSignals->toggleRequested();
        break;
    case '/':
        emit widget.imageListSignals->filterRequested();
        break;
    default:
        widget.showHelp();
        break;
    }
}

// The keys that move through the list; they work while the shown image is still loading.
bool handleListKey(ViewerWidget& widget, const QKeyEvent& event, int character) {
    switch (event.key()) {
    case Qt::Key_Left:
    case Qt::Key_PageUp:
        widget.stepImage(-1);
        return true;
    case Qt::Key_Right:
    case Qt::Key_PageDown:
        widget.stepImage(1);
        return true;
    case Qt::Key_Home:
        widget.showImageAt(0);
        return true;
    case Qt::Key_End:
        widget.showImageAt(widget.images.count() - 1);
        return true;
    default:
        break;
    }
    switch (character) {
    case '<':
        widget.stepImage(-1);
        return true;
    case '>':
    case 'y':
        widget.stepImage(1);
        return true;
    case 'R':
        // The reload may cancel a load whose texture is half on the card: released in this context.
        if (widget.isValid()) widget.makeCurrent();
        widget.boxForShownFailure = true;
        widget.images.reloadCurrent();
        widget.loadTimer->start();
        return true;
    case 'G':
        widget.toggleGainMapBase();
        return true;
    default:
        return false;
    }
}

void showChannels(ViewerWidget& widget, bool red, bool green, bool blue) {
    widget.showRed = red;
    widget.showGreen = green;
    widget.showBlue = blue;
}

// A rebuild that fails to link keeps the program: the frame skips the panorama while it is unlinked,
// and the next rebuild from mended files links it again.
void rebuildShader(ViewerWidget& widget) {
    if (!widget.shader) return;
    widget.makeCurrent();
    widget.shader->rebuild();
}

// The keys that need an image. Returns false for a character that has no binding.
bool handleImageKey(ViewerWidget& widget, int character) {
    float& zoom = widget.zoom;
    switch (character) {
    case '+':
        widget.setZoom(static_cast<float>(static_cast<double>(zoom) * 1.1));
        break;
    case '-':
        widget.setZoom(static_cast<float>(static_cast<double>(zoom) / 1.1));
        break;
    case ',':
        widget.exposure -= 0.5f;
        break;
    case '.':
        widget.exposure += 0.5f;
        break;
    case '0':
        widget.yaw = 0;
        widget.pitch = 0;
        zoom = 0;
        widget.setZoom(0);
        break;
    // Fixed zoom steps, deliberately outside the limits.
    case '1':
        zoom = 1;
        break;
    case '2':
        zoom = 2;
        break;
    case '3':
        zoom = 4;
        break;
    case '4':
        zoom = 8;
        break;
    case '5':
        zoom = 16;
        break;
    case '6':
        zoom = 32;
        break;
    case '7':
        zoom = 64;
        break;
    case 'r':
        showChannels(widget, true, false, false);
        break;
    case 'g':
        showChannels(widget, false, true, false);
        break;
    case 'b':
        showChannels(widget, false, false, true);
        break;
    case 'c':
        showChannels(widget, true, true, true);
        break;
    case 'p':
        widget.projection = widget.projection == 1 ? 0 : 1;
        break;
    case 'P':
        widget.projection = (widget.projection + 1) % projectionCount;
        break;
    case '[':
        widget.stepLayer(-1);
        break;
    case ']':
        widget.stepLayer(1);
        break;
    case '\\':
        widget.stepLayerView();
        break;
    case 's':
        // The whole sphere: the overview at its smallest zoom.
        widget.projection = 2;
        widget.setZoom(0);
        break;
    case 'H':
        widget.histogramAction->trigger();
        break;
    case 'S':
        widget.brightestLightAction->trigger();
        break;
    case 'u':
        rebuildShader(widget);
        break;
    case 'e':
        widget.falseColourAction->trigger();
        break;
    case 'm':
        widget.referenceAction->trigger();
        break;
    case 'w':
        widget.splitAction->trigger();
        break;
    case 'd':
        widget.differenceAction->trigger();
        break;
    case 'D':
        // Absolute, relative, signed, and round again.
        widget.setDifferenceKind(widget.differenceKind == DifferenceKind::Absolute ? DifferenceKind::Relative
                                 : widget.differenceKind == DifferenceKind::Relative
                                     ? DifferenceKind::Signed
                                     : DifferenceKind::Absolute);
        break;
    case 'C':
        widget.perChannelAction->trigger();
        break;
    case 'n':
        // Off again, the figures are the whole image's alone; a new drag picks a new area.
        widget.areaFiguresMode = !widget.areaFiguresMode;
        widget.figuresArea.reset();
        break;
    case 'T':
        widget.setToneCurve(nextToneCurve(widget.display.curve));
        break;
    case 'j':
    case 'k':
        widget.display.stepGamma(character == 'k' ? 1 : -1);
        widget.setToneCurve(widget.display.curve);
        break;
    case 'J':
    case 'K':
        widget.display.stepOffset(character == 'K' ? 1 : -1);
        break;
    case 'x':
        widget.flipHeld = true;
        break;
    case 'X':
        widget.flipAction->trigger();
        break;
    default:
        return false;
    }
    return true;
}

} // namespace

void ViewerWidget::setZoom(float z) {
    if (!hasImage()) return;
    const Texture& texture = currentTexture();
    const float w = static_cast<float>(viewportWidth), h = static_cast<float>(viewportHeight);
    const SphereView view = sphereViewOf(texture);
    const float minimum = projection == 0 ? minimumZoom(projection, w, h, static_cast<float>(texture.width),
                                                        static_cast<float>(texture.height))
                                          : minimumSphereZoom(projection, w, h, view.sphereWidth,
                                                              view.coveredWidth, view.coveredHeight);
    zoom = limitZoom(z, minimum);
}

void ViewerWidget::updateZoom() {
    setZoom(zoom);
}

void ViewerWidget::setFullscreen(bool on) {
    // The whole window, with the list of images when the viewer is part of one.
    QWidget* const shell = window();
    const Qt::WindowStates state = shell->windowState();
    shell->setWindowState(on ? state | Qt::WindowFullScreen : state & ~Qt::WindowFullScreen);
}

void ViewerWidget::setAutoRotate(bool on) {
    if (!hasImage()) return;
    yawSpeed = -0.25f;
    pitchSpeed = 0;
    zoomSpeed = 0;
    // A stopped timer also turns left-button steering into direct dragging.
    if (on)
        timer->start();
    else
        timer->stop();
}


void ViewerWidget::setFalseColour(bool) {
    updateGL();
}

void ViewerWidget::tick() {
    if (!hasImage()) return;
    if (yawSpeed == 0 && pitchSpeed == 0 && zoomSpeed == 0) return;
    const float m = tickStep(timer->interval());
    const float newZoom = zoomSpeed * m + zoom;
    pitch += pitchSpeed / zoom * m;
    yaw += m * yawSpeed / zoom;
    pitch = limitPitch(pitch, projection, static_cast<float>(currentTexture().height));
    setZoom(newZoom);
    updateGL();
}

void ViewerWidget::mousePressEvent(QMouseEvent* event) {
    const QPointF pointer = pointerPosition(*event);
    trackPointer(pointer, true);
    pressPos = pointer.toPoint();
    mousePos = pressPos;
    exposureAtPress = exposure;
    yawAtPress = yaw;
    pitchAtPress = pitch;
    zoomAtPress = zoom;
    // Only a press of the right button alone may still become a click that opens the menu.
    dragged = event->buttons() != Qt::RightButton;
    if (event->buttons() == Qt::LeftButton)
        setCursor(projection == 0 ? Qt::ClosedHandCursor : Qt::ArrowCursor);
    areaDragStart.reset();
    if (areaFiguresMode && projection == 0 && event->buttons() == Qt::LeftButton && hasImage()) {
        const std::optional<TexelSample> sample = sampleUnderPointer();
        if (sample && sample->inside) areaDragStart = QPoint(sample->x, sample->y);
        setCursor(Qt::CrossCursor);
    }
    // The middle button takes the split view's divider to the pointer.
    if (event->buttons() == Qt::MiddleButton && splitShown()) moveDivider(pointer.x());
}

void ViewerWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPointF pointer = pointerPosition(*event);
    trackPointer(pointer, event->buttons() != Qt::NoButton);
    // Moves without a button arrive only for the readout: they leave the view state alone.
    if (event->buttons() == Qt::NoButton) return;
    if (!hasImage()) return;
    mousePos = pointer.toPoint();
    const int dx = mousePos.x() - pressPos.x();
    const int dy = mousePos.y() - pressPos.y();
    if (std::abs(dx) + std::abs(dy) > 5) dragged = true;

    const Qt::MouseButtons buttons = event->buttons();
    if (buttons == Qt::LeftButton && areaFiguresMode && projection == 0) {
        // The drag picks the area between the texels under the press and under the pointer; over the
        // margins beside the image, the area stays as it last was.
        const std::optional<TexelSample> sample = areaDragStart ? sampleUnderPointer() : std::nullopt;
        if (sample && sample->inside) {
            const QRect texels = QRect(*areaDragStart, QPoint(sample->x, sample->y)).normalized();
            figuresArea = PixelRect{texels.x(), texels.y(), texels.width(), texels.height()};
        }
        updateGL();
    } else if (buttons == Qt::LeftButton) {
        const Texture& texture = currentTexture();
        // Degrees are counted around the whole sphere, which a partial panorama only covers in part.
        const float imageWidth =
            projection == 0 ? static_cast<float>(texture.width) : sphereViewOf(texture).sphereWidth;
        const float imageHeight = static_cast<float>(texture.height);
        if (projection == 0) {
            yaw = yawAtPress + dx / zoom;
            pitch = limitPitch(pitchAtPress + dy / zoom, projection, imageHeight);
            updateGL();
        } else if (timer->isActive()) {
            // Steering: the distance from the press point is a speed that tick() applies.
            yawSpeed = -dx * 360 / imageWidth;
            pitchSpeed = -dy * 360 / imageWidth;
        } else {
            const float degreesPerPixel = 360 / imageWidth / zoom;
            yaw = yawAtPress + dx * degreesPerPixel;
            pitch = limitPitch(pitchAtPress + dy * degreesPerPixel, projection, imageHeight);
            updateGL();
        }
    } else if (buttons == Qt::RightButton) {
        // Dragging down by 100 pixels reaches the minimum zoom.
        setZoom(zoomAtPress - zoomAtPress * dy / 100);
        updateGL();
    } else if (buttons == (Qt::LeftButton | Qt::RightButton)) {
        // 15 pixels upwards make the image one F-stop brighter.
        exposure = exposureAtPress - dy / 15.0f;
        updateGL();
    } else if (buttons == Qt::MiddleButton && splitShown()) {
        moveDivider(pointer.x());
    } else if (buttons != Qt::NoButton) {
        updateGL();
    }
}

void ViewerWidget::mouseReleaseEvent(QMouseEvent* event) {
    // Ends steering, and automatic rotation until it is switched on again.
    yawSpeed = 0;
    pitchSpeed = 0;
    zoomSpeed = 0;
    if (event->buttons() == Qt::NoButton && event->button() == Qt::RightButton && !dragged)
        showContextMenu(event->screenPos());
    setCursor(projection == 0 ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void ViewerWidget::wheelEvent(QWheelEvent* event) {
    if (!hasImage()) return;
    dragged = true;
    // The larger component, as the toolkit's single delta: a horizontal or tilted wheel also acts.
    const QPoint angle = event->angleDelta();
    const int delta = std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
    if (event->buttons() == Qt::RightButton) {
        exposure += static_cast<float>(delta) / 120;
    } else if (event->buttons() == Qt::NoButton) {
        setZoom(static_cast<float>(static_cast<double>(zoom) * wheelZoomFactor(delta)));
    }
    updateGL();
}

bool ViewerWidget::handleViewKeyWhileLoading(int character) {
    switch (character) {
    case 'p':
    case 'P':
    case 's':
        keyedBeforeShow.projection = true;
        break;
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
        keyedBeforeShow.zoom = true;
        break;
    case ',':
    case '.':
    case 'r':
    case 'g':
    case 'b':
    case 'c':
        break;
    default:
        return false;
    }
    return handleImageKey(*this, character);
}

void ViewerWidget::keyReleaseEvent(QKeyEvent* event) {
    // Auto-repeat sends releases while the key is still held down.
    if (keyCharacter(*event) != 'x' || event->isAutoRepeat()) {
        event->ignore();
        return;
    }
    flipHeld = false;
    update();
}

void ViewerWidget::keyPressEvent(QKeyEvent* event) {
    if (event->count() == 0) return;
    if (event->key() == Qt::Key_Escape) quit();
    // Copying changes nothing on screen, so nothing is repainted.
    if (event->key() == Qt::Key_C && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)) {
        copyView();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copyReadout();
        return;
    }
    const int character = keyCharacter(*event);

    if (isFirstGroupCharacter(character)) {
        handleFirstGroupKey(*this, character);
    } else if (images.count() > 0 && handleListKey(*this, *event, character)) {
    } else if (!hasImage()) {
        if (images.count() == 0 || !handleViewKeyWhileLoading(character)) event->ignore();
        updateGL();
        return;
    } else if (!handleImageKey(*this, character)) {
        event->ignore();
    }

    if (character == 'p' || character == 'P' || character == 's' || character == '<' || character == '>') {
        updateZoom();
        setCursor(projection == 0 ? Qt::OpenHandCursor : Qt::ArrowCursor);
    }
    updateGL();
}
