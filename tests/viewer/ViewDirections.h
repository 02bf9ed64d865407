#pragma once

// Directions a window pixel shows, for picture tests: panoramas whose colour at each pixel encodes the
// pixel's direction, and the direction each pixel of a view must show, computed from the view alone.

#include <QColor>
#include <QImage>
#include <QSize>

#include <algorithm>
#include <cmath>
#include <optional>

constexpr double pi = 3.14159265358979323846;

struct Direction {
    double x, y, z;
    Direction operator*(double s) const { return {x * s, y * s, z * s}; }
    Direction operator+(const Direction& o) const { return {x + o.x, y + o.y, z + o.z}; }
};

// Longitude grows to the right of the image, 0 at its centre column; latitude 90 at the top row.
inline Direction fromAngles(double longitudeDegrees, double latitudeDegrees) {
    const double lon = longitudeDegrees * pi / 180, lat = latitudeDegrees * pi / 180;
    return {std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
}

inline double angleBetween(Direction a, Direction b) {
    const double dot = a.x * b.x + a.y * b.y + a.z * b.z;
    const double la = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z),
                 lb = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    return std::acos(std::clamp(dot / (la * lb), -1.0, 1.0)) * 180 / pi;
}

// A panorama whose colour at each pixel encodes that pixel's direction, so that a pixel of the window
// tells which direction it shows. Stored as PNG, which keeps every byte.
inline QImage directionImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int v = 0; v < height; ++v)
        for (int u = 0; u < width; ++u) {
            const Direction d = fromAngles(((u + 0.5) / width - 0.5) * 360, (0.5 - (v + 0.5) / height) * 180);
            const auto byte = [](double c) { return static_cast<int>(std::lround((c + 1) * 127.5)); };
            image.setPixelColor(u, v, QColor(byte(d.x), byte(d.y), byte(d.z)));
        }
    return image;
}

inline Direction shownDirection(QRgb pixel) {
    return {qRed(pixel) / 127.5 - 1, qGreen(pixel) / 127.5 - 1, qBlue(pixel) / 127.5 - 1};
}

// What a window pixel (centre at x + 0.5, y + 0.5) must show, from the view alone: the flat image
// shifted by yaw and pitch image pixels; or a camera looking at longitude -yaw, latitude pitch, upright,
// through a pinhole (projection 1) or over the whole sphere around that direction (projection 2).
// Empty outside the picture.
inline std::optional<Direction> expectedDirection(int projection, float yaw, float pitch, float zoom,
                                                  QSize window, QSize image, int x, int y) {
    const double w = window.width(), h = window.height(), imageWidth = image.width(),
                 imageHeight = image.height();
    const double px = x + 0.5, py = y + 0.5;
    if (projection == 0) {
        const double u = (px - std::floor(w / 2)) / zoom + std::floor(imageWidth / 2) - yaw;
        const double v = (py - std::floor(h / 2)) / zoom + std::floor(imageHeight / 2) - pitch;
        if (u < 0 || v < 0 || u > imageWidth || v > imageHeight) return std::nullopt;
        return fromAngles((u / imageWidth - 0.5) * 360, (0.5 - v / imageHeight) * 180);
    }
    const Direction forward = fromAngles(-yaw, pitch);
    const Direction right = fromAngles(90 - yaw, 0);
    const Direction up = fromAngles(-yaw, pitch + 90);
    if (projection == 1) {
        const double focalLength = w / 2 / std::tan(w * 360 / (imageWidth * zoom) / 2 * pi / 180);
        return forward * focalLength + right * (px - w / 2) + up * (h / 2 - py);
    }
    const double longitude = (px - w / 2) / zoom / imageWidth * 2 * pi;
    const double latitude = -(py - h / 2) / zoom / imageHeight * pi;
    if (std::abs(longitude) > pi || std::abs(latitude) > pi / 2) return std::nullopt;
    return right * (std::cos(latitude) * std::sin(longitude)) + up * std::sin(latitude) +
           forward * (std::cos(latitude) * std::cos(longitude));
}
