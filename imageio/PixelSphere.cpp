#include "PixelSphere.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double pi = 3.14159265358979323846;

// Over a rectangle [u0, u1] x [v0, v1] of a cube face at distance 1 (coordinates from -1 to 1), with
// r^2 = 1 + u^2 + v^2: the solid angle is the integral of 1 / r^3, the upward weight of a face whose
// normal points up the integral of 1 / r^4, and that of a side face, where up is -v, the integral of
// -v / r^4. Each is the rectangle's corners combined on its antiderivative.
double solidAngleCorner(double u, double v) {
    return std::atan(u * v / std::sqrt(1 + u * u + v * v));
}
double facingUpCorner(double u, double v) {
    const double a = std::sqrt(1 + u * u), b = std::sqrt(1 + v * v);
    return u / (2 * a) * std::atan(v / a) + v / (2 * b) * std::atan(u / b);
}
double sideUpCorner(double u, double v) {
    const double b = std::sqrt(1 + v * v);
    return std::atan(u / b) / (2 * b);
}

template <typename Corner> double overRectangle(Corner corner, double u0, double u1, double v0, double v1) {
    return corner(u1, v1) - corner(u0, v1) - corner(u1, v0) + corner(u0, v0);
}

// The upward weight of a face rectangle whose up component is `sign` times the coordinate that runs
// from w0 to w1 (the other runs from o0 to o1): only its part where that is positive counts.
double sideUpward(double sign, double w0, double w1, double o0, double o1) {
    const auto corner = [](double w, double o) { return sideUpCorner(o, w); };
    if (sign < 0) return w0 < 0 ? overRectangle(corner, w0, std::min(w1, 0.0), o0, o1) : 0;
    return w1 > 0 ? -overRectangle(corner, std::max(w0, 0.0), w1, o0, o1) : 0;
}

double dot(const std::array<float, 3>& a, const SphereDirection& d) {
    return a[0] * d.x + a[1] * d.y + a[2] * d.z;
}

// The face a direction (layout frame) meets: its largest component, x before y before z where equal.
int faceOf(const SphereDirection& d) {
    const double ax = std::abs(d.x), ay = std::abs(d.y), az = std::abs(d.z);
    if (ax >= ay && ax >= az) return d.x > 0 ? 0 : 1;
    if (ay >= az) return d.y > 0 ? 2 : 3;
    return d.z > 0 ? 4 : 5;
}

} // namespace

PixelSphere::PixelSphere(int imageWidth, int imageHeight, const SpherePlacement& placement)
    : width(imageWidth), height(imageHeight), layout(placement.layout), area(placement.area),
      sphere(placement.layout != SphereLayout::Flat),
      cube(cubeFaces(placement.layout, imageWidth, imageHeight)) {
    if (layout == SphereLayout::Equirectangular) sphere = !area.coversWholeSphere() || width == 2 * height;
    if (!sphere || layout != SphereLayout::Equirectangular) area = SphereArea{};
    if (!sphere) layout = SphereLayout::Flat;
    if (sphere && layout == SphereLayout::Equirectangular) {
        const double top = std::sin((0.5 - area.top) * pi),
                     bottom = std::sin((0.5 - area.top - area.height) * pi);
        uncovered = std::max(4 * pi - 2 * pi * std::min(area.width, 1.0) * (top - bottom), 0.0);
    }
}

double PixelSphere::pixelsAround() const {
    switch (layout) {
    case SphereLayout::Equirectangular:
        return width / area.width;
    case SphereLayout::CubeMap:
    case SphereLayout::Cross:
        return 4.0 * cube.faceSize;
    case SphereLayout::Angular:
        // The disc's radius spans half a turn.
        return std::min(width, height);
    case SphereLayout::Flat:
        break;
    }
    return width;
}

PixelWeight PixelSphere::weight(int x, int y) const {
    switch (layout) {
    case SphereLayout::Flat:
        return {4 * pi / (double(width) * height), 0};
    case SphereLayout::Equirectangular: {
        // The row's latitude band as placed, its share of the band for one column.
        const double perColumn = 2 * pi * area.width / width;
        const double top = std::sin((0.5 - area.top - area.height * y / height) * pi);
        const double bottom = std::sin((0.5 - area.top - area.height * (y + 1) / height) * pi);
        const double upperBottom = std::max(bottom, 0.0);
        return {perColumn * (top - bottom),
                top > 0 ? perColumn * (top * top - upperBottom * upperBottom) / 2 : 0};
    }
    case SphereLayout::CubeMap:
    case SphereLayout::Cross:
        return cubePixelWeight(x, y);
    case SphereLayout::Angular:
        return angularWeight(x, y);
    }
    return {};
}

int PixelSphere::faceAt(double column, double row) const {
    if (cube.faceSize <= 0) return -1;
    const float cellX = static_cast<float>(std::floor(column / cube.faceSize)),
                cellY = static_cast<float>(std::floor(row / cube.faceSize));
    for (int f = 0; f < 6; ++f)
        if (cube.faces[std::size_t(f)].cell[0] == cellX && cube.faces[std::size_t(f)].cell[1] == cellY)
            return f;
    return -1;
}

namespace {

// Face coordinates (-1 to 1) of a position within a face, in pixels from its edge, and back.
double faceCoordinate(double position, const CubeFaces& cube) {
    const double n = cube.faceSize;
    return cube.edgeCentred ? (position - 0.5) / std::max(n - 1, 1.0) * 2 - 1 : position / n * 2 - 1;
}
double facePosition(double coordinate, const CubeFaces& cube) {
    const double n = cube.faceSize;
    return cube.edgeCentred ? (coordinate + 1) / 2 * (n - 1) + 0.5 : (coordinate + 1) / 2 * n;
}

} // namespace

PixelWeight PixelSphere::cubePixelWeight(int x, int y) const {
    // Where the face size is not a whole number of pixels a pixel may straddle two or more faces: each
    // face counts the part of the pixel that lies in its cell.
    PixelWeight total;
    const double n = cube.faceSize;
    if (n <= 0) return total;
    for (int face = 0; face < 6; ++face) {
        const CubeFace& f = cube.faces[std::size_t(face)];
        const double left = f.cell[0] * n, top = f.cell[1] * n;
        const double x0 = std::max<double>(x, left), x1 = std::min<double>(x + 1, left + n);
        const double y0 = std::max<double>(y, top), y1 = std::min<double>(y + 1, top + n);
        if (x1 <= x0 || y1 <= y0) continue;
        const PixelWeight part = cubeWeight(face, x0 - left, x1 - left, y0 - top, y1 - top);
        total.solidAngle += part.solidAngle;
        total.upward += part.upward;
    }
    return total;
}

PixelWeight PixelSphere::cubeWeight(int face, double left, double right, double top, double bottom) const {
    const CubeFace& f = cube.faces[std::size_t(face)];
    // The outer pixels of an edge-centred face reach half over the edge: only their inner half is this
    // face's.
    const double u0 = std::max(faceCoordinate(left, cube), -1.0), u1 = std::min(faceCoordinate(right, cube), 1.0);
    const double v0 = std::max(faceCoordinate(top, cube), -1.0), v1 = std::min(faceCoordinate(bottom, cube), 1.0);
    if (u1 <= u0 || v1 <= v0) return {};
    PixelWeight w;
    w.solidAngle = overRectangle(solidAngleCorner, u0, u1, v0, v1);
    // Up (y) is a cube axis of both frames: one of centre, right and down has it.
    if (f.centre[1] > 0)
        w.upward = overRectangle(facingUpCorner, u0, u1, v0, v1);
    else if (f.down[1] != 0)
        w.upward = sideUpward(f.down[1], v0, v1, u0, u1);
    else if (f.right[1] != 0)
        w.upward = sideUpward(f.right[1], u0, u1, v0, v1);
    return w;
}

void PixelSphere::rowWeights(int y, std::vector<PixelWeight>& weights) const {
    weights.assign(std::size_t(width), PixelWeight{});
    const bool cubeLayout = layout == SphereLayout::CubeMap || layout == SphereLayout::Cross;
    const int n = static_cast<int>(cube.faceSize);
    if (rowsUniform()) {
        weights.assign(std::size_t(width), weight(0, y));
        return;
    }
    if (!cubeLayout || n <= 0 || float(n) != cube.faceSize) {
        for (int x = 0; x < width; ++x)
            weights[std::size_t(x)] = weight(x, y);
        return;
    }
    // Every face of the row has the same rows and columns in face coordinates: the integrals' values at
    // the pixel corners are shared by all of them, and by neighbouring pixels.
    const int j = y % n;
    const double v0 = std::max(faceCoordinate(j, cube), -1.0),
                 v1 = std::min(faceCoordinate(j + 1, cube), 1.0);
    std::vector<double> edges(std::size_t(n) + 1), solid(edges.size()), facing(edges.size()),
        belowZero(edges.size()), aboveZero(edges.size());
    for (int i = 0; i <= n; ++i) {
        const double u = std::clamp(faceCoordinate(i, cube), -1.0, 1.0);
        const std::size_t k = std::size_t(i);
        edges[k] = u;
        solid[k] = solidAngleCorner(u, v1) - solidAngleCorner(u, v0);
        facing[k] = facingUpCorner(u, v1) - facingUpCorner(u, v0);
        // Side faces: up is -v (the part of the row above the middle) or +v (below it).
        belowZero[k] = v0 < 0 ? sideUpCorner(u, std::min(v1, 0.0)) - sideUpCorner(u, v0) : 0;
        aboveZero[k] = v1 > 0 ? sideUpCorner(u, v1) - sideUpCorner(u, std::max(v0, 0.0)) : 0;
    }
    for (int f = 0; f < 6; ++f) {
        const CubeFace& face = cube.faces[std::size_t(f)];
        if (int(face.cell[1]) != y / n) continue;
        const int left = int(face.cell[0]) * n;
        for (int i = 0; i < n && left + i < width; ++i) {
            if (face.right[1] != 0) {
                weights[std::size_t(left + i)] = cubeWeight(f, i, i + 1, j, j + 1);
                continue;
            }
            const std::size_t k = std::size_t(i);
            PixelWeight& w = weights[std::size_t(left + i)];
            w.solidAngle = solid[k + 1] - solid[k];
            if (face.centre[1] > 0)
                w.upward = facing[k + 1] - facing[k];
            else if (face.down[1] < 0)
                w.upward = belowZero[k + 1] - belowZero[k];
            else if (face.down[1] > 0)
                w.upward = -(aboveZero[k + 1] - aboveZero[k]);
        }
    }
}

PixelWeight PixelSphere::angularWeight(int x, int y) const {
    // Per unit of the normalised image (the disc of radius 1), d(omega) = pi^2 sin(theta) / theta with
    // theta = pi r. Pixels across the disc's edge are sampled finely: most of the error would be there.
    const double dx = 2.0 / width, dy = 2.0 / height;
    const double cx = (x + 0.5) * dx - 1, cy = (y + 0.5) * dy - 1;
    const double edgeBand = 2 * std::hypot(dx, dy);
    const int samples = std::abs(std::hypot(cx, cy) - 1) < edgeBand ? 8 : 1;
    PixelWeight w;
    for (int j = 0; j < samples; ++j)
        for (int i = 0; i < samples; ++i) {
            const double ox = cx + ((i + 0.5) / samples - 0.5) * dx,
                         oy = cy + ((j + 0.5) / samples - 0.5) * dy;
            const double r = std::hypot(ox, oy);
            if (r > 1) continue;
            const double theta = pi * r;
            const double density = r > 0 ? std::sin(theta) / theta : 1.0;
            w.solidAngle += density;
            // The direction's up component: -sin(theta) oy / r (rows grow downwards).
            const double up = r > 0 ? -std::sin(theta) * oy / r : 0;
            w.upward += density * std::max(up, 0.0);
        }
    const double scale = pi * pi * dx * dy / (samples * samples);
    return {w.solidAngle * scale, w.upward * scale};
}

std::optional<SphereDirection> PixelSphere::direction(double column, double row) const {
    switch (layout) {
    case SphereLayout::Flat:
    case SphereLayout::Equirectangular: {
        const double longitude = (area.left + area.width * column / width - 0.5) * 2 * pi;
        const double latitude = (0.5 - area.top - area.height * row / height) * pi;
        return SphereDirection{std::cos(latitude) * std::sin(longitude), std::sin(latitude),
                               std::cos(latitude) * std::cos(longitude)};
    }
    case SphereLayout::CubeMap:
    case SphereLayout::Cross: {
        const int face = faceAt(column, row);
        if (face < 0) return std::nullopt;
        const CubeFace& f = cube.faces[std::size_t(face)];
        const double u = faceCoordinate(column - f.cell[0] * cube.faceSize, cube),
                     v = faceCoordinate(row - f.cell[1] * cube.faceSize, cube);
        SphereDirection d{f.centre[0] + u * f.right[0] + v * f.down[0],
                          f.centre[1] + u * f.right[1] + v * f.down[1],
                          f.centre[2] + u * f.right[2] + v * f.down[2]};
        // OpenEXR's frame has longitude growing towards -x.
        if (layout == SphereLayout::CubeMap) d.x = -d.x;
        return d;
    }
    case SphereLayout::Angular: {
        const double ox = 2 * column / width - 1, oy = 2 * row / height - 1;
        const double r = std::hypot(ox, oy);
        if (r > 1) return std::nullopt;
        if (r == 0) return SphereDirection{0, 0, 1};
        const double theta = pi * r;
        return SphereDirection{std::sin(theta) * ox / r, -std::sin(theta) * oy / r, std::cos(theta)};
    }
    }
    return std::nullopt;
}

std::optional<std::pair<double, double>> PixelSphere::positionOf(const SphereDirection& direction) const {
    SphereDirection d = direction;
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(length > 0)) return std::nullopt;
    switch (layout) {
    case SphereLayout::Flat:
    case SphereLayout::Equirectangular: {
        double across = std::atan2(d.x, d.z) / (2 * pi) + 0.5 - area.left;
        across -= std::floor(across);
        const double column = across / area.width * width;
        const double row =
            ((0.5 - std::asin(std::clamp(d.y / length, -1.0, 1.0)) / pi) - area.top) / area.height * height;
        if (column > width || row < 0 || row > height) return std::nullopt;
        return std::pair{column, row};
    }
    case SphereLayout::CubeMap:
    case SphereLayout::Cross: {
        if (layout == SphereLayout::CubeMap) d.x = -d.x;
        const CubeFace& f = cube.faces[std::size_t(faceOf(d))];
        const double u = dot(f.right, d) / dot(f.centre, d), v = dot(f.down, d) / dot(f.centre, d);
        // Kept inside the face's cell: a direction on a face's far edge or corner lies on the face's last
        // pixel, not on the cell beside it (which may be no face at all in a cross).
        const double n = cube.faceSize, left = f.cell[0] * n, top = f.cell[1] * n;
        return std::pair{std::clamp(left + facePosition(u, cube), left, std::nextafter(left + n, left)),
                         std::clamp(top + facePosition(v, cube), top, std::nextafter(top + n, top))};
    }
    case SphereLayout::Angular: {
        const double theta = std::acos(std::clamp(d.z / length, -1.0, 1.0));
        const double sideways = std::hypot(d.x, d.y);
        const double ox = sideways > 0 ? d.x / sideways * theta / pi : 0,
                     oy = sideways > 0 ? -d.y / sideways * theta / pi : 0;
        return std::pair{0.5 * width * (1 + ox), 0.5 * height * (1 + oy)};
    }
    }
    return std::nullopt;
}

std::optional<std::pair<int, int>> PixelSphere::neighbour(int x, int y, int dx, int dy) const {
    int nx = x + dx;
    const int ny = y + dy;
    const auto inImage = [&](int px, int py) { return px >= 0 && px < width && py >= 0 && py < height; };
    switch (layout) {
    case SphereLayout::Flat:
    case SphereLayout::Equirectangular:
        if (ny < 0 || ny >= height) return std::nullopt;
        if (area.width >= 1) nx = (nx + width) % width;
        if (!inImage(nx, ny)) return std::nullopt;
        return std::pair{nx, ny};
    case SphereLayout::CubeMap:
    case SphereLayout::Cross: {
        const int face = faceAt(x + 0.5, y + 0.5);
        if (face < 0) return std::nullopt;
        if (inImage(nx, ny) && faceAt(nx + 0.5, ny + 0.5) == face) return std::pair{nx, ny};
        // Beyond the face's edge: the pixel the direction through the step's centre meets.
        const CubeFace& f = cube.faces[std::size_t(face)];
        const double u = faceCoordinate(nx + 0.5 - f.cell[0] * cube.faceSize, cube),
                     v = faceCoordinate(ny + 0.5 - f.cell[1] * cube.faceSize, cube);
        SphereDirection d{f.centre[0] + u * f.right[0] + v * f.down[0],
                          f.centre[1] + u * f.right[1] + v * f.down[1],
                          f.centre[2] + u * f.right[2] + v * f.down[2]};
        if (layout == SphereLayout::CubeMap) d.x = -d.x;
        const auto position = positionOf(d);
        if (!position) return std::nullopt;
        const int px = std::clamp(static_cast<int>(std::floor(position->first)), 0, width - 1),
                  py = std::clamp(static_cast<int>(std::floor(position->second)), 0, height - 1);
        if (px == x && py == y) return std::nullopt;
        return std::pair{px, py};
    }
    case SphereLayout::Angular:
        if (!inImage(nx, ny) || !direction(nx + 0.5, ny + 0.5)) return std::nullopt;
        return std::pair{nx, ny};
    }
    return std::nullopt;
}

bool sameWeights(const SpherePlacement& a, const SpherePlacement& b) {
    return a.layout == b.layout && a.area == b.area;
}
