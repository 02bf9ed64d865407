#include "ViewerWidget.h"

#include "ScreenDrawing.h"


#include "CentredText.h"
#include "FalseColourUniforms.h"
#include "FileNameBytes.h"
#include "FrameUniforms.h"
#include "GLCheck.h"
#include "LocalFiles.h"
#include "Overlay.h"
#include "ReadoutText.h"
#include "Shader.h"
#include "SphereStatisticsJob.h"
#include "Texture.h"
#include "ViewDefines.h"
#include "ViewMath.h"

#include <GL/glu.h>

#include <QAction>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>

namespace {

// The system's millisecond clock as an unsigned 32-bit count, in seconds.
double clockSeconds() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
               duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()) /
           1000.0;
}

// Frames per second over windows of one second; the count includes the frame that closes a window.
struct FrameRate {
    float frames = 0;
    double windowStart = clockSeconds();
    double windowLength = 1.0;
    float rate = 0;

    void countFrame() {
        frames += 1;
        const double now = clockSeconds();
        const double elapsed = now - windowStart;
        if (elapsed >= windowLength) {
            rate = static_cast<float>(frames / elapsed);
            frames = 0;
            windowStart = now;
        }
    }
};

FrameRate& frameRate() {
    static FrameRate record;
    return record;
}

// The application may not have entered its event loop yet (GL starts while the window is shown), so
// the exit request is queued and takes effect as soon as events are processed. A modal box's loop
// running at that moment would take the request for itself and the main loop would never see it, so
// the request is repeated at every pass until the process leaves its event loop.
void requestExit(int code) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [code] {
            QCoreApplication::exit(code);
            requestExit(code);
        },
        Qt::QueuedConnection);
}

// Shows why GL cannot be used and asks the application to end with -1. The box runs an event loop in
// which the toolkit may paint the still uninitialised widget and so start its GL initialisation again;
// that nested attempt shows nothing more.
void reportGLFailure(QWidget* parent, const QString& text) {
    static bool reporting = false;
    if (reporting) return;
    reporting = true;
    QMessageBox::critical(parent, QCoreApplication::translate("ViewerWidget", "Kestrova Viewer"), text,
                          QMessageBox::Ok);
    reporting = false;
    requestExit(-1);
}

// The toolkit's text rendering uploads its glyphs with the default pixel-store settings, while texture
// uploads leave the unpack alignment at 1; without this, glyphs whose rows are not a multiple of four
// bytes wide come out sheared. The previous settings are restored afterwards.
class DefaultPixelStore {
public:
    DefaultPixelStore() {
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    ~DefaultPixelStore() { glPopClientAttrib(); }
    DefaultPixelStore(const DefaultPixelStore&) = delete;
    DefaultPixelStore& operator=(const DefaultPixelStore&) = delete;
};

} // namespace

void ViewerWidget::initializeGL() {
    const GLenum status = glewInit();
    if (status != GLEW_OK) {
        glUnavailable = true;
        reportGLFailure(this,
                        tr("Error initializing OpenGL: ") +
                            QString::fromUtf8(reinterpret_cast<const char*>(glewGetErrorString(status))));
        return;
    }
    if (!GLEW_VERSION_2_0) {
        glUnavailable = true;
        reportGLFailure(
            this, tr("Your graphics card does not support OpenGL 2.0. This viewer requires OpenGL 2.0."));
        return;
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    shader = std::make_unique<Shader>("viewer", "");
}

// Qt passes the size in device pixels. The view keeps its sizes in the widget's own pixels (zoom, field
// of view, overlay and mouse all use them); only the GL viewport covers every device pixel.
void ViewerWidget::resizeGL(int width, int height) {
    viewportWidth = this->width();
    viewportHeight = this->height();
    glViewport(0, 0, width, height);
    if (hasImage()) setZoom(zoom);
}

void ViewerWidget::preparePanoramaPass(Texture& texture, bool readout, const std::string& comparePass,
                                       const Texture* viewOf) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, viewportWidth, 0, viewportHeight);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    const int toneCurve = static_cast<int>(display.curve);
    const bool falseColour = falseColourShown() && !readout && comparePass.empty();
    // On the sphere, sizes are those of the whole sphere as an equirectangular map in image pixels.
    const SphereView sphere = sphereViewOf(texture);
    const bool onSphere = projection != 0;
    shader->bindVariant(texture.shaderDefines() + viewDefines(projection, toneCurve, readout, falseColour) +
                        (onSphere ? sphereDefines(sphere) : std::string()) + comparePass);
    texture.bind(GL_TEXTURE0);
    if (onSphere) {
        shader->setUniform("inSize", sphere.sphereWidth, sphere.sphereHeight);
        setSphereUniforms(*shader, sphere);
    } else {
        shader->setUniform("inSize", static_cast<float>(texture.width), static_cast<float>(texture.height));
    }
    shader->setUniform("outSize", static_cast<float>(viewportWidth), static_cast<float>(viewportHeight));
    // Drawn in another image's view: zoom counts screen pixels per image pixel, and the flat view's
    // offsets are image pixels, so both scale by the ratio of the widths.
    float ratio = 1;
    if (viewOf && viewOf != &texture)
        ratio = onSphere ? sphereViewOf(*viewOf).sphereWidth / sphere.sphereWidth
                         : static_cast<float>(viewOf->width) / static_cast<float>(texture.width);
    const float flatScale = onSphere ? 1 : ratio;
    shader->setUniform("yaw", yaw / flatScale);
    shader->setUniform("pitch", pitch / flatScale);
    shader->setUniformMatrix3("yaw_pitch_mat", yawPitchMatrix(yaw, pitch).data());
    shader->setUniform("zoom", zoom * ratio);
    shader->setUniform("exposureOffset", static_cast<float>(shownExposureOffset(texture)));
    if (display.curve == ToneCurve::Reinhard) shader->setUniform("luminanceAverage", 0.18f);
    shader->setUniform("crispPixels", !onSphere && zoom * ratio >= pixelGridZoom ? 1 : 0);
    shader->setUniform("displayOffset", display.offset);
    shader->setUniform("displayGamma", display.gamma);
    if (falseColour) setFalseColourUniforms(*shader, texture);

    // y runs down from the top edge, and texture coordinates are pixel positions.
    glTranslatef(0, static_cast<float>(viewportHeight), 0);
    glScalef(1, -1, 1);
}

void ViewerWidget::drawPanoramaQuad() {
    const float w = static_cast<float>(viewportWidth), h = static_cast<float>(viewportHeight);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(w, 0);
    glVertex2f(w, 0);
    glTexCoord2f(w, h);
    glVertex2f(w, h);
    glTexCoord2f(0, h);
    glVertex2f(0, h);
    glEnd();
}

void ViewerWidget::paintGL() {
    FrameRate& rate = frameRate();
    rate.countFrame();

    // Asked before the clear, which then wipes the pixels the answer was drawn into. The read-back
    // waits for these few pixels only, not for the frame's work.
    shownSample = showReadout ? probeUnderPointer() : std::nullopt;
    shownReferenceSample = showReadout && shownSample ? probeReferenceUnderPointer() : std::nullopt;
    probeShownPixelValues();

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glGetError();

    // A program whose rebuild failed to link is skipped (its failure was reported once, by the rebuild).
    if (hasImage() && shader && shader->isLinked()) {
        glColorMask(showRed, showGreen, showBlue, GL_TRUE);
        if (flipShown()) {
            // The reference alone, through the shown image's view, with the exposure both share.
            preparePanoramaPass(*images.pinnedTexture(), false, std::string(), &currentTexture());
            drawPanoramaQuad();
        } else if (differenceShown()) {
            drawDifferencePanorama();
        } else if (splitShown()) {
            drawSplitPanorama();
        } else {
            preparePanoramaPass(currentTexture(), false);
            drawPanoramaQuad();
        }
    }

    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Without a program (no OpenGL 2.0) the program entry points may not even exist.
    if (shader) Shader::unbind();
    if (splitShown() && !flipShown() && shader && shader->isLinked()) drawDivider();
    glColor3f(1, 1, 1);

    const DefaultPixelStore forText;
    drawPixelGrid();
    drawPixelValues();
    const int legendSpace = differenceShown() && !flipShown()  ? drawDifferenceLegend()
                            : hasImage() && falseColourShown() ? drawFalseColourLegend()
                                                               : 0;
    if (legendSpace == 0) shownLegend.clear();
    shownTextBoxes.clear();
    std::vector<MeasuredLine> overlay;
    shownMessageLines.clear();
    shownMessageBoxes.clear();
    if (images.count() == 0) {
        // The message, if any, and under it or alone how to open images.
        QStringList lines{emptyWindowText()};
        if (!message.isEmpty()) lines.prepend(message);
        drawCentredText(lines, false);
    } else if (!hasImage()) {
        drawLoadingState();
    } else if (showInfo) {
        const OverlayState state = overlayState(height() - legendSpace);
        const QFontMetrics metrics{QFont()};
        for (const OverlayLine& line : overlayLines(state))
            overlay.push_back({line, metrics.horizontalAdvance(line.text)});
        drawTextBoxes(overlay);
        qglColor(overlayTextColor(exposure));
        for (const MeasuredLine& line : overlay)
            renderText(line.line.x, line.line.y, line.line.text, QFont());
    }
    drawReadout(overlay, legendSpace);
    shownHistogramBox = QRect();
    if (showHistogram && hasImage()) {
        std::vector<QRect> keepClear = shownTextBoxes;
        keepClear.insert(keepClear.end(), shownReadoutBoxes.begin(), shownReadoutBoxes.end());
        if (legendSpace > 0) keepClear.emplace_back(0, height() - legendSpace, width(), legendSpace);
        drawHistogram(keepClear);
    }
    if (hasImage())
        if (const QString problem = shownProblemText(); !problem.isEmpty()) drawCentredText({problem}, true);

    const std::string error = checkGLError("Viewer/ViewerWidget", 310);
    if (!error.empty()) throw std::runtime_error(error);
}

OverlayState ViewerWidget::overlayState(int widgetHeight) {
    const Texture& texture = currentTexture();
    OverlayState state;
    state.exposure = exposure;
    // Plain sRGB without an offset, the default, needs no line.
    if (display.curve != ToneCurve::Srgb || display.offset != 0)
        state.displayText = QString::fromStdString(displayTransformText(display));
    if (const std::optional<ViewNumbers> view = viewNumbers())
        state.viewText = tr("View: azimuth %1\u00b0, elevation %2\u00b0, FOV %3\u00b0")
                             .arg(QString::number(view->azimuth, 'f', 1), QString::number(view->elevation, 'f', 1),
                                  QString::number(view->fieldOfView, 'f', 1));
    state.zoom = zoom;
    state.frameRate = frameRate().rate;
    if (showRed + showGreen + showBlue == 1)
        state.channel = showRed ? tr("red") : showGreen ? tr("green") : tr("blue");
    state.projection = projection;
    state.isHDR = texture.isHDR;
    state.luminanceMin = texture.luminanceMin;
    state.luminanceMax = texture.luminanceMax;
    state.imageWidth = texture.width;
    state.imageHeight = texture.height;
    const SphereView sphere = sphereViewOf(texture);
    state.sphereWidth = sphere.sphereWidth;
    if (sphere.placement.layout == SphereLayout::Equirectangular &&
        !sphere.placement.area.coversWholeSphere()) {
        state.coveredLongitude = std::min(sphere.placement.area.width, 1.0) * 360;
        state.coveredLatitude = sphere.placement.area.height * 180;
    }
    state.viewportWidth = viewportWidth;
    state.viewportHeight = viewportHeight;
    state.widgetHeight = widgetHeight;
    state.textWidth = [metrics = QFontMetrics(QFont())](const QString& text) {
        return metrics.horizontalAdvance(text);
    };
    state.fullScreen = window()->isFullScreen();
    state.fileName = escapedFileName(absoluteFileName(fileNames.value(currentIndex)));
    state.sphere = shownSphereStatistics(texture);
    state.sphereComputing = !state.sphere && shownSphereStatisticsComputing(texture);
    state.sphereForPickedLayout = layoutStatistics != nullptr;
    if (sphere.placement.layout != texture.placement.layout) {
        state.pickedLayout = QString::fromStdString(layoutName(sphere.placement.layout));
        state.fileLayout = QString::fromStdString(layoutName(texture.placement.layout));
    }
    for (const std::string& note : texture.notes)
        state.notes << QString::fromStdString(note);
    state.referenceName = referenceName();
    state.splitView = splitShown() && !flipShown();
    state.flipped = flipShown();
    state.oneExposure = oneExposureForBoth();
    state.figuresText = comparisonText();
    state.channelFigures = channelFiguresLines(texture.isHDR);
    if (differenceShown()) state.differenceTitle =
            differenceLegendTitle(differenceKind, differenceChannels, differenceShownPerFileUnit() > 0);
    return state;
}

void ViewerWidget::drawTextBoxes(const std::vector<MeasuredLine>& lines) {
    const QFontMetrics metrics{QFont()};
    // Lines one below the other share one box, so that no strip between them is shaded twice.
    std::vector<QRect> boxes;
    for (const MeasuredLine& line : lines) {
        const QRect box(QPoint(line.line.x - 4, line.line.y - metrics.ascent() - 2),
                        QPoint(line.line.x + line.width + 4, line.line.y + metrics.descent() + 2));
        auto joined = std::find_if(boxes.begin(), boxes.end(), [&](const QRect& other) {
            return box.top() <= other.bottom() + 1 && other.top() <= box.bottom() + 1;
        });
        if (joined != boxes.end())
            *joined = joined->united(box);
        else
            boxes.push_back(box);
    }
    const GLfloat shade = overlayTextColor(exposure) == Qt::white ? 0.0f : 1.0f;
    useWidgetPixels(width(), height());
    shadeRects(boxes, shade, 0.55f);
    shownTextBoxes = boxes;
}

QString ViewerWidget::loadingStateText() const {
    const QString name = escapedFileName(baseFileName(fileNames.value(currentIndex)));
    const QString place = QString("%1/%2").arg(currentIndex + 1).arg(images.count());
    const QString error = images.shownError();
    // One arg() for all: a '%1' in the name is text, not a place for the next argument.
    return error.isEmpty()
               ? tr("loading %1 (%2)... %3 %")
                     .arg(name, place, QString::number(static_cast<int>(images.shownProgress() * 100)))
               : tr("%1 (%2) could not be opened: %3").arg(name, place, error);
}

void ViewerWidget::drawLoadingState() {
    const QString error = images.shownError();
    const double progress = images.shownProgress();
    const int baseline = drawCentredText({loadingStateText()}, false);
    if (!error.isEmpty()) return;
    // The bar below the text: an outline and the part read so far.
    useWidgetPixels(viewportWidth, viewportHeight);
    const float barWidth = std::min(400.0f, 0.8f * static_cast<float>(viewportWidth));
    const float left = (static_cast<float>(viewportWidth) - barWidth) / 2;
    const float top = static_cast<float>(baseline) + 12, bottom = top + 8;
    glColor3f(0.45f, 0.45f, 0.45f);
    glRectf(left, top, left + barWidth, bottom);
    glColor3f(1, 1, 1);
    glRectf(left, top, left + barWidth * static_cast<float>(progress), bottom);
}

QString ViewerWidget::shownProblemText() const {
    const Texture* texture = images.shownTexture();
    if (!texture) return {};
    const QString name = escapedFileName(baseFileName(fileNames.value(currentIndex)));
    if (const QString error = images.shownError(); !error.isEmpty())
        return tr("%1 as it is now could not be opened (%2); the picture shows the version read before.")
            .arg(name, error);
    if (!texture->damage.empty()) return tr("%1: %2").arg(name, QString::fromStdString(texture->damage));
    return {};
}

int ViewerWidget::drawCentredText(const QStringList& paragraphs, bool shaded) {
    const QFont font;
    const QFontMetrics metrics(font);
    const std::vector<OverlayLine> lines = centredBlock(paragraphs, width(), height(), metrics);
    for (const OverlayLine& line : lines) {
        shownMessageLines << line.text;
        shownMessageBoxes.emplace_back(QPoint(line.x - 3, line.y - metrics.ascent() - 1),
                                       QPoint(line.x + metrics.horizontalAdvance(line.text) + 2,
                                              line.y + metrics.descent()));
    }
    if (shaded) {
        const QColor colour = overlayTextColor(exposure);
        useWidgetPixels(width(), height());
        shadeRects(shownMessageBoxes, colour == Qt::white ? 0.0f : 1.0f, 0.6f);
        qglColor(colour);
    }
    for (const OverlayLine& line : lines)
        renderText(line.x, line.y, line.text, font);
    return lines.empty() ? height() / 2 : lines.back().y;
}
