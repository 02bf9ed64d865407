#pragma once

#include "SpherePlacement.h"

#include <array>

// One face of a cube layout: the directions (in the layout's frame) of its centre and of growing
// columns and rows, and its grid cell in the image, counted in faces.
struct CubeFace {
    std::array<float, 3> centre, right, down;
    std::array<float, 2> cell;
};

// The faces of a cube layout, in the order +X, -X, +Y, -Y, +Z, -Z of the layout's frame.
struct CubeFaces {
    std::array<CubeFace, 6> faces{};
    // The side of a face in pixels.
    float faceSize = 0;
    // Whether the outer texels' centres lie on the cube's edges (OpenEXR's cube maps) rather than their
    // outer edges.
    bool edgeCentred = false;
};

// The faces of a CubeMap (OpenEXR's convention: its frame looks at +z with longitude growing towards
// -x) or a Cross (a frame with x right, y up, z forward; horizontal when wider than high) image of
// width x height pixels; no faces for the other layouts.
CubeFaces cubeFaces(SphereLayout layout, int width, int height);
