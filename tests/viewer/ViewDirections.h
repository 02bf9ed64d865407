#pragma once

// Directions a window pixel shows, for picture tests: panoramas whose colour at each pixel encodes the
// pixel's direction, and the direction each pixel of a view must show, computed from the view alone.

#include <QColor>
#include <QImage>
#include <QSize>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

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

// The widest horizontal field of view each sphere view shows, in degrees (the overview has none).
inline double widestFieldOfViewOf(int projection) {
    return projection == 3 ? 300 : projection == 4 ? 360 : projection == 5 ? 170 : 179;
}

// The camera-space direction (x right, y up, z forward) that sphere view `projection` (1, 3, 4, 5) with a
// horizontal field of view of fieldOfView degrees shows at position (px, py) of a w x h window (widget
// pixels, origin top-left), by the closed-form inverse of each projection; empty where it shows nothing.
// Stereographic r = 2 f tan(theta / 2), equisolid r = 2 f sin(theta / 2) (theta from the centre), Pannini
// x = f S sin(lon), y = f S tan(lat) with S = 2 / (1 + cos(lon)); each f puts half the field of view at
// the left and right edges.
inline std::optional<Direction> expectedCameraRay(int projection, double fieldOfView, double w, double h,
                                                  double px, double py) {
    const double quarter = std::min(fieldOfView, widestFieldOfViewOf(projection)) * pi / 180 / 4;
    const double u = px - w / 2, v = h / 2 - py, r = std::hypot(u, v);
    if (projection == 1) return Direction{u, v, w / 2 / std::tan(2 * quarter)};
    if (projection == 5) {
        const double f = w / 4 / std::tan(quarter);
        const double longitude = 2 * std::atan(u / (2 * f));
        const double latitude = std::atan(v / (f * 2 / (1 + std::cos(longitude))));
        return fromAngles(longitude * 180 / pi, latitude * 180 / pi);
    }
    const double s = r / (w / 2) * (projection == 3 ? std::tan(quarter) : std::sin(quarter));
    if (projection == 4 && s > 1) return std::nullopt;
    const double theta = 2 * (projection == 3 ? std::atan(s) : std::asin(s));
    const double ux = r > 0 ? u / r : 0, uy = r > 0 ? v / r : 0;
    return Direction{std::sin(theta) * ux, std::sin(theta) * uy, std::cos(theta)};
}

// What a window pixel (centre at x + 0.5, y + 0.5) must show, from the view alone: the flat image
// shifted by yaw and pitch image pixels; or a camera looking at longitude -yaw, latitude pitch, upright,
// through a pinhole (projection 1), over the whole sphere around that direction (projection 2), or
// through the stereographic (3), equisolid (4) or Pannini (5) projection, the sphere views with a
// horizontal field of view of window width * 360 / (image width * zoom) degrees. Empty outside the
// picture.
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
    if (projection != 2) {
        const std::optional<Direction> ray = expectedCameraRay(projection, w * 360 / (imageWidth * zoom), w, h, px, py);
        if (!ray) return std::nullopt;
        return right * ray->x + up * ray->y + forward * ray->z;
    }
    const double longitude = (px - w / 2) / zoom / imageWidth * 2 * pi;
    const double latitude = -(py - h / 2) / zoom / imageHeight * pi;
    if (std::abs(longitude) > pi || std::abs(latitude) > pi / 2) return std::nullopt;
    return right * (std::cos(latitude) * std::sin(longitude)) + up * std::sin(latitude) +
           forward * (std::cos(latitude) * std::cos(longitude));
}

// Where a window of window pixels (widget pixels, origin top-left) shows world direction d in sphere view
// `projection` (1, 3, 4, 5) looking at longitude -yaw, latitude pitch, upright, with a horizontal field
// of view of fieldOfView degrees; the forward formulas, empty where the view cannot show d.
inline std::optional<std::pair<double, double>> expectedWindowPosition(int projection, double yaw, double pitch,
                                                                        double fieldOfView, QSize window,
                                                                        Direction d) {
    const Direction forward = fromAngles(-yaw, pitch), right = fromAngles(90 - yaw, 0),
                    up = fromAngles(-yaw, pitch + 90);
    const auto dot = [](Direction a, Direction b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const double cx = dot(d, right), cy = dot(d, up), cz = dot(d, forward);
    const double w = window.width(), h = window.height(), quarter = fieldOfView * pi / 180 / 4;
    double x = 0, y = 0;
    if (projection == 1) {
        if (cz <= 0) return std::nullopt;
        const double f = w / 2 / std::tan(2 * quarter);
        x = f * cx / cz;
        y = f * cy / cz;
    } else if (projection == 5) {
        const double longitude = std::atan2(cx, cz), latitude = std::atan2(cy, std::hypot(cx, cz));
        const double f = w / 4 / std::tan(quarter), s = 2 / (1 + std::cos(longitude));
        x = f * s * std::sin(longitude);
        y = f * s * std::tan(latitude);
    } else {
        const double theta = std::acos(std::clamp(cz / std::sqrt(dot(d, d)), -1.0, 1.0));
        const double r = projection == 3 ? w / 2 * std::tan(theta / 2) / std::tan(quarter)
                                         : w / 2 * std::sin(theta / 2) / std::sin(quarter);
        const double across = std::hypot(cx, cy);
        if (across == 0) return std::pair{w / 2, h / 2};
        x = r * cx / across;
        y = r * cy / across;
    }
    return std::pair{w / 2 + x, h / 2 - y};
}
