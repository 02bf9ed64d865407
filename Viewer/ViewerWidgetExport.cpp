// Saving the view: the picture as the window shows it (projection, exposure, tone mapping, false colour)
// as PNG, and the same view's linear values, unclipped and before exposure and tone mapping, as OpenEXR.
// Both are drawn off screen by the viewer program at any size with the window's field of view.
#include "ViewerWidget.h"

#include "ExrWriter.h"
#include "FormatString.h"
#include "RenderTarget.h"
#include "Shader.h"
#include "Texture.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// The view's sizes and zoom while another size is drawn, put back however the drawing ends.
class ViewSizeOverride {
public:
    ViewSizeOverride(ViewerWidget& view, int width, int height)
        : widget(view), savedWidth(view.viewportWidth), savedHeight(view.viewportHeight), savedZoom(view.zoom) {
        // The same field of view across the new width.
        view.zoom = savedZoom * static_cast<float>(width) / static_cast<float>(std::max(savedWidth, 1));
        view.viewportWidth = width;
        view.viewportHeight = height;
        glViewport(0, 0, width, height);
    }
    ~ViewSizeOverride() {
        RenderTarget::release();
        Shader::unbind();
        widget.viewportWidth = savedWidth;
        widget.viewportHeight = savedHeight;
        widget.zoom = savedZoom;
        const qreal ratio = widget.devicePixelRatioF();
        glViewport(0, 0, static_cast<int>(std::lround(savedWidth * ratio)),
                   static_cast<int>(std::lround(savedHeight * ratio)));
    }
    ViewSizeOverride(const ViewSizeOverride&) = delete;
    ViewSizeOverride& operator=(const ViewSizeOverride&) = delete;

private:
    ViewerWidget& widget;
    int savedWidth, savedHeight;
    float savedZoom;
};

} // namespace

std::vector<float> ViewerWidget::renderShownView(int width, int height, bool linear) {
    if (!hasImage() || !shader || !shader->isLinked()) throw std::runtime_error("no image is shown");
    if (width < 1 || height < 1 || width > 16384 || height > 16384)
        throw std::runtime_error(formatString("the size %d x %d is not between 1 and 16384 on each side", width, height));
    const RenderTarget::Precision precision = linear ? RenderTarget::Precision::Float : RenderTarget::Precision::Byte;
    if (!RenderTarget::supported(precision))
        throw std::runtime_error(linear ? "the graphics card cannot draw into float buffers"
                                        : "the graphics card cannot draw off screen");
    makeCurrent();
    glGetError();
    RenderTarget target(precision);
    const ViewSizeOverride size(*this, width, height);
    target.drawInto(width, height);
    // The linear pass is the difference view's first one, without the exposure: the image's own values.
    preparePanoramaPass(currentTexture(), false, linear ? "#define COMPARE_PASS 0\n" : std::string());
    if (linear) shader->setUniform("exposureOffset", 0.0f);
    drawPanoramaQuad();
    return target.readPixels();
}

void ViewerWidget::exportView(const QString& fileName, int width, int height) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix != "png" && suffix != "exr")
        throw std::runtime_error(formatString("'%s' does not end in .png or .exr", fileName.toStdString()));
    const std::vector<float> pixels = renderShownView(width, height, suffix == "exr");
    if (suffix == "exr") {
        writeExrFile(QFile::encodeName(fileName).toStdString(), width, height, pixels);
        return;
    }
    QImage picture(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            const auto byte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
            picture.setPixel(x, y, qRgb(byte(p[0]), byte(p[1]), byte(p[2])));
        }
    if (!picture.save(fileName, "PNG"))
        throw std::runtime_error(formatString("Error writing '%s'", fileName.toStdString()));
}

void ViewerWidget::saveViewAs(bool linear) {
    if (!hasImage()) return;
    const QString filter = linear ? tr("OpenEXR, linear values (*.exr)") : tr("PNG picture (*.png)");
    const QString suffix = linear ? ".exr" : ".png";
    QString name = QFileDialog::getSaveFileName(this, linear ? tr("Save the view's linear values") : tr("Save the view"),
                                                workingDirectory, filter);
    if (name.isEmpty()) return;
    if (QFileInfo(name).suffix().isEmpty()) name += suffix;
    try {
        exportView(name, viewportWidth, viewportHeight);
    } catch (const std::exception& error) {
        QMessageBox::warning(this, tr("Kestrova Viewer"),
                             tr("The view could not be saved: %1").arg(QString::fromStdString(error.what())));
    }
}
