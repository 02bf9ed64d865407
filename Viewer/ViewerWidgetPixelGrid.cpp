// Pixels up close in the flat view: from pixelGridZoom on a thin grid between image pixels (the program
// draws them crisp), from valueTextZoom on each pixel's stored values written inside it.
#include "ViewerWidget.h"

#include "ScreenDrawing.h"

#include "ReadoutText.h"
#include "Shader.h"
#include "Texture.h"
#include "ViewMath.h"

#include <QFont>
#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace {

// The flat view's mapping (see the viewer program's projection 0): image position to widget pixels.
struct FlatMapping {
    double zoom, yaw, pitch;
    int imageWidth, imageHeight, viewWidth, viewHeight;

    double screenX(double imageX) const {
        return (imageX - std::floor(0.5 * imageWidth) + yaw) * zoom + std::floor(0.5 * viewWidth);
    }
    double screenY(double imageY) const {
        return (imageY - std::floor(0.5 * imageHeight) + pitch) * zoom + std::floor(0.5 * viewHeight);
    }
    double imageX(double screen) const {
        return (screen - std::floor(0.5 * viewWidth)) / zoom + std::floor(0.5 * imageWidth) - yaw;
    }
    double imageY(double screen) const {
        return (screen - std::floor(0.5 * viewHeight)) / zoom + std::floor(0.5 * imageHeight) - pitch;
    }
    // The first and last image column and row the view shows, clipped to the image.
    QRect visiblePixels() const {
        const int x0 = std::max(0, static_cast<int>(std::floor(imageX(0))));
        const int x1 = std::min(imageWidth - 1, static_cast<int>(std::floor(imageX(viewWidth))));
        const int y0 = std::max(0, static_cast<int>(std::floor(imageY(0))));
        const int y1 = std::min(imageHeight - 1, static_cast<int>(std::floor(imageY(viewHeight))));
        return QRect(QPoint(x0, y0), QPoint(x1, y1));
    }
};

} // namespace

void ViewerWidget::probeShownPixelValues() {
    const Texture* texture = images.shownTexture();
    if (texture != pixelValueTexture) {
        pixelValueSamples.clear();
        pixelValueTexture = texture;
    }
    // The values are the shown image's: not while another picture stands in its place.
    if (!texture || projection != 0 || zoom < valueTextZoom || flipShown() || differenceShown() || !shader ||
        !shader->isLinked())
        return;
    const FlatMapping map{zoom, yaw, pitch, texture->width, texture->height, viewportWidth, viewportHeight};
    const QRect pixels = map.visiblePixels();
    if (pixels.isEmpty()) return;
    // Kept for panning back and forth, but not for every pixel of a large image visited.
    if (pixelValueSamples.size() > 16384) pixelValueSamples.clear();
    bool prepared = false;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            if (pixelValueSamples.count({x, y})) continue;
            if (!prepared) {
                glGetError();
                preparePanoramaPass(currentTexture(), true);
                prepared = true;
            }
            // Asked at the pixel's centre, which lies on the screen even when the pixel is cut at the edge
            // (then at the middle of its visible part).
            const float sx = static_cast<float>(
                (std::max(map.screenX(x), 0.0) + std::min(map.screenX(x + 1), double(viewportWidth))) / 2);
            const float sy = static_cast<float>(
                (std::max(map.screenY(y), 0.0) + std::min(map.screenY(y + 1), double(viewportHeight))) / 2);
            const std::optional<TexelSample> sample =
                probeTexel(*shader, sx, sy, [this] { drawPanoramaQuad(); });
            if (sample && sample->inside) pixelValueSamples[{x, y}] = *sample;
        }
    if (prepared) Shader::unbind();
}

void ViewerWidget::drawPixelGrid() {
    shownPixelGrid = false;
    const Texture* texture = images.shownTexture();
    if (!texture || projection != 0 || zoom < pixelGridZoom) return;
    const FlatMapping map{zoom, yaw, pitch, texture->width, texture->height, viewportWidth, viewportHeight};
    const QRect pixels = map.visiblePixels();
    if (pixels.isEmpty()) return;
    const double left = std::max(map.screenX(pixels.left()), 0.0);
    const double right = std::min(map.screenX(pixels.right() + 1), double(viewportWidth));
    const double top = std::max(map.screenY(pixels.top()), 0.0);
    const double bottom = std::min(map.screenY(pixels.bottom() + 1), double(viewportHeight));
    useWidgetPixels(viewportWidth, viewportHeight);
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glEnable(GL_BLEND);
    // Mid grey, half covering: seen over bright and dark pixels alike. Each line is one widget pixel wide,
    // on the first screen pixel of the image pixel it starts.
    glColor4f(0.5f, 0.5f, 0.5f, 0.6f);
    glBegin(GL_QUADS);
    for (int x = pixels.left(); x <= pixels.right() + 1; ++x) {
        const float sx = static_cast<float>(std::floor(map.screenX(x)));
        if (sx < 0 || sx >= viewportWidth) continue;
        glVertex2f(sx, static_cast<float>(top));
        glVertex2f(sx + 1, static_cast<float>(top));
        glVertex2f(sx + 1, static_cast<float>(bottom));
        glVertex2f(sx, static_cast<float>(bottom));
    }
    for (int y = pixels.top(); y <= pixels.bottom() + 1; ++y) {
        const float sy = static_cast<float>(std::floor(map.screenY(y)));
        if (sy < 0 || sy >= viewportHeight) continue;
        glVertex2f(static_cast<float>(left), sy);
        glVertex2f(static_cast<float>(right), sy);
        glVertex2f(static_cast<float>(right), sy + 1);
        glVertex2f(static_cast<float>(left), sy + 1);
    }
    glEnd();
    glPopAttrib();
    shownPixelGrid = true;
}

void ViewerWidget::drawPixelValues() {
    shownPixelValues.clear();
    const Texture* texture = images.shownTexture();
    if (!texture || projection != 0 || zoom < valueTextZoom || flipShown() || differenceShown()) return;
    const FlatMapping map{zoom, yaw, pitch, texture->width, texture->height, viewportWidth, viewportHeight};
    const QRect pixels = map.visiblePixels();
    if (pixels.isEmpty()) return;
    // The picture as drawn, to write dark text on bright pixels and light text on dark ones.
    const qreal ratio = devicePixelRatioF();
    const int deviceWidth = static_cast<int>(std::lround(viewportWidth * ratio));
    const int deviceHeight = static_cast<int>(std::lround(viewportHeight * ratio));
    std::vector<unsigned char> frame(static_cast<std::size_t>(deviceWidth) * deviceHeight * 4);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, deviceWidth, deviceHeight, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
    glPopClientAttrib();

    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const auto found = pixelValueSamples.find({x, y});
            if (found == pixelValueSamples.end()) continue;
            const QRect cell(QPoint(static_cast<int>(std::floor(map.screenX(x))),
                                    static_cast<int>(std::floor(map.screenY(y)))),
                             QPoint(static_cast<int>(std::floor(map.screenX(x + 1))) - 1,
                                    static_cast<int>(std::floor(map.screenY(y + 1))) - 1));
            shownPixelValues.push_back({cell, storedValueTexts(readoutInputFor(found->second))});
        }
    // One size for all: the largest, up to 11 pixels, whose widest text fits inside a pixel.
    QFont font;
    int widest = 0;
    for (int size = std::min(11, static_cast<int>(zoom / 4));; --size) {
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        widest = 0;
        for (const PixelValueText& shown : shownPixelValues)
            for (const QString& text : shown.texts)
                widest = std::max(widest, metrics.horizontalAdvance(text));
        if (widest <= static_cast<int>(zoom) - 3 || size <= 5) break;
    }
    const QFontMetrics metrics(font);
    for (const PixelValueText& shown : shownPixelValues) {
        const QRect& cell = shown.cell;
        // The displayed brightness at the cell's visible centre (device rows run bottom-up).
        const QPoint centre = cell.intersected(QRect(0, 0, viewportWidth, viewportHeight)).center();
        const int dx = std::clamp(static_cast<int>(centre.x() * ratio), 0, deviceWidth - 1);
        const int dy =
            std::clamp(deviceHeight - 1 - static_cast<int>(centre.y() * ratio), 0, deviceHeight - 1);
        const unsigned char* picture = &frame[(static_cast<std::size_t>(dy) * deviceWidth + dx) * 4];
        const double brightness = (0.2126 * picture[0] + 0.7152 * picture[1] + 0.0722 * picture[2]) / 255;
        qglColor(brightness > 0.5 ? Qt::black : Qt::white);
        const int lineHeight = metrics.height();
        int baseline =
            cell.center().y() - lineHeight * static_cast<int>(shown.texts.size()) / 2 + metrics.ascent();
        for (const QString& text : shown.texts) {
            renderText(cell.center().x() - metrics.horizontalAdvance(text) / 2, baseline, text, font);
            baseline += lineHeight;
        }
    }
}
