#include "CubeFaces.h"

#include <algorithm>

namespace {

CubeFace face(std::array<float, 3> centre, std::array<float, 3> right, std::array<float, 3> down,
              float column, float row) {
    return {centre, right, down, {column, row}};
}

// OpenEXR's cube map: +X, -X, +Y, -Y, +Z, -Z stacked, each turned as OpenEXR's CubeMap functions place it.
std::array<CubeFace, 6> openExrFaces() {
    return {face({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, 0, 0),  face({-1, 0, 0}, {0, 0, -1}, {0, -1, 0}, 0, 1),
            face({0, 1, 0}, {1, 0, 0}, {0, 0, -1}, 0, 2),  face({0, -1, 0}, {1, 0, 0}, {0, 0, 1}, 0, 3),
            face({0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, 0, 4), face({0, 0, -1}, {1, 0, 0}, {0, -1, 0}, 0, 5)};
}

// A cross seen from inside: the front face (+z) in the middle, left, right and the back beside it
// (horizontal) or the back below the bottom face, upside down (vertical).
std::array<CubeFace, 6> crossFaces(bool horizontal) {
    const CubeFace back = horizontal ? face({0, 0, -1}, {-1, 0, 0}, {0, -1, 0}, 3, 1)
                                     : face({0, 0, -1}, {1, 0, 0}, {0, 1, 0}, 1, 3);
    return {face({1, 0, 0}, {0, 0, -1}, {0, -1, 0}, 2, 1), face({-1, 0, 0}, {0, 0, 1}, {0, -1, 0}, 0, 1),
            face({0, 1, 0}, {1, 0, 0}, {0, 0, 1}, 1, 0),   face({0, -1, 0}, {1, 0, 0}, {0, 0, -1}, 1, 2),
            face({0, 0, 1}, {1, 0, 0}, {0, -1, 0}, 1, 1),  back};
}

} // namespace

CubeFaces cubeFaces(SphereLayout layout, int width, int height) {
    CubeFaces cube;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    if (layout == SphereLayout::CubeMap) {
        cube.faceSize = std::min(w, h / 6);
        cube.faces = openExrFaces();
        cube.edgeCentred = true;
    } else if (layout == SphereLayout::Cross) {
        cube.faceSize = w > h ? std::min(w / 4, h / 3) : std::min(w / 3, h / 4);
        cube.faces = crossFaces(w > h);
    }
    return cube;
}
