// The view as numbers: the overlay's line, --view and the copy that reopens it.
#include "ViewerWidget.h"

#include "Texture.h"

#include <QApplication>
#include <QClipboard>

std::optional<ViewNumbers> ViewerWidget::viewNumbers() {
    if (!hasImage() || projection == 0 || zoom <= 0) return std::nullopt;
    const float sphereWidth = sphereViewOf(currentTexture()).sphereWidth;
    // Zoom counts screen pixels per image pixel, and the sphere's width is 360 degrees of them.
    const double fieldOfView = static_cast<double>(viewportWidth) * 360 / (sphereWidth * zoom);
    return ViewNumbers{azimuthOfYaw(yaw), pitch, fieldOfView};
}

void ViewerWidget::showViewNumbers(const ViewNumbers& view) {
    if (!hasImage() || projection == 0) return;
    const float sphereWidth = sphereViewOf(currentTexture()).sphereWidth;
    yaw = static_cast<float>(yawOfAzimuth(view.azimuth));
    pitch = static_cast<float>(view.elevation);
    setZoom(static_cast<float>(static_cast<double>(viewportWidth) * 360 / (sphereWidth * view.fieldOfView)));
    update();
}

void ViewerWidget::copyView() {
    if (const std::optional<ViewNumbers> view = viewNumbers())
        QApplication::clipboard()->setText(QString::fromStdString("--view " + viewNumbersText(*view)));
}
