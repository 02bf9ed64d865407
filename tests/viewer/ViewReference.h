#pragma once

// The viewer shader's mapping from a screen position to an image position, done again in double
// precision on the CPU (as the shader tests' reference renderer does it), for tests on the real widget.

#include "FrameUniforms.h"
#include "Texture.h"
#include "ViewDirections.h"
#include "ViewerWidget.h"

#include <QPointF>

#include <algorithm>
#include <cmath>

struct ImagePosition {
    double x = 0, y = 0;
    bool inside = true;
};

// Where the view shows screen position p (widget pixels): the shader's mapping, done again in double
// precision on the CPU as the shader tests' reference renderer does it.
inline ImagePosition referencePosition(const ViewerWidget& view, QPointF p) {
    const double outW = view.viewportWidth, outH = view.viewportHeight;
    const Texture& image = *view.textures.at(static_cast<std::size_t>(view.currentIndex));
    const double inW = image.width, inH = image.height;
    ImagePosition result;
    if (view.projection == 0) {
        result.x = (p.x() - std::floor(outW / 2)) / view.zoom + std::floor(inW / 2) - view.yaw;
        result.y = (p.y() - std::floor(outH / 2)) / view.zoom + std::floor(inH / 2) - view.pitch;
        result.inside = result.x >= 0 && result.y >= 0 && result.x <= inW && result.y <= inH;
        return result;
    }
    double ray[3];
    if (view.projection == 1) {
        const double fieldOfView = std::clamp(outW * 360 / (inW * view.zoom), 0.001, 179.0) * pi / 180;
        ray[0] = p.x() - outW / 2;
        ray[1] = outH / 2 - p.y();
        ray[2] = outW / 2 / std::tan(fieldOfView / 2);
    } else if (view.projection > 2) {
        const std::optional<Direction> camera =
            expectedCameraRay(view.projection, outW * 360 / (inW * view.zoom), outW, outH, p.x(), p.y());
        result.inside = camera.has_value();
        const Direction d = camera.value_or(Direction{0, 0, 1});
        ray[0] = d.x;
        ray[1] = d.y;
        ray[2] = d.z;
    } else {
        const double longitude = (p.x() - outW / 2) / view.zoom / inW * 2 * pi;
        const double latitude = -(p.y() - outH / 2) / view.zoom / inH * pi;
        result.inside = std::abs(longitude) <= pi && std::abs(latitude) <= pi / 2;
        ray[0] = std::cos(latitude) * std::sin(longitude);
        ray[1] = std::sin(latitude);
        ray[2] = std::cos(latitude) * std::cos(longitude);
    }
    const std::array<float, 9> m = yawPitchMatrix(view.yaw, view.pitch);
    const double dx = m[0] * ray[0] + m[3] * ray[1] + m[6] * ray[2];
    const double dy = m[1] * ray[0] + m[4] * ray[1] + m[7] * ray[2];
    const double dz = m[2] * ray[0] + m[5] * ray[1] + m[8] * ray[2];
    const double horizontal = std::hypot(dx, dz);
    const double longitude = horizontal > 0 ? std::atan2(-dx, -dz) : 0.0;
    const double latitude = std::atan2(dy, horizontal);
    result.x = (longitude / (2 * pi) + 0.5) * inW;
    result.y = (0.5 - latitude / pi) * inH;
    return result;
}
