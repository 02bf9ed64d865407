#pragma once

#include "CubeFaces.h"
#include "SpherePlacement.h"

#include <array>
#include <string>

class Shader;

// How the view shows an image of a given size and placement on the sphere: the size of the whole
// sphere as an equirectangular map in the image's pixels (what zoom and field of view are measured
// in), the part of it the image covers, and what the viewer program needs to find each direction's
// pixel.
struct SphereView {
    SpherePlacement placement;
    float sphereWidth = 0;
    float sphereHeight = 0;
    float coveredWidth = 0;
    float coveredHeight = 0;
    // Whether the program needs the placement: anything but a whole equirectangular sphere without pose.
    bool placed = false;
    // Cube layouts: the faces, their side in pixels, and whether the outer texels' centres lie on the
    // cube's edges (OpenEXR's cube maps).
    std::array<CubeFace, 6> faces{};
    float faceSize = 0;
    bool edgeCentred = false;
    // World direction (the viewer program's frame) to the layout's frame, column by column.
    std::array<float, 9> rotation{};

    // The direction of the view at first sight: yaw and pitch in degrees (the viewer's convention:
    // the screen centre looks at longitude -yaw, latitude pitch) and, when the file gives one, the
    // horizontal field of view.
    float initialYaw = 0;
    float initialPitch = 0;
    float initialFieldOfView = 0; // 0: none given
};

// The view of an image of width x height pixels placed as `placement` says. A cross is horizontal
// (four faces across) when wider than high, vertical otherwise.
SphereView sphereView(const SpherePlacement& placement, int width, int height);

// The rotation taking a world direction to the image's own frame for a pose (missing angles are 0),
// in the viewer program's frame (y up, longitude 0 along -z, growing towards -x), column by column.
// The image centre looks at compass heading `heading` (longitude, growing to the right), `pitch`
// degrees above the horizon, rolled by `roll` (the horizon turns anticlockwise in the image).
std::array<float, 9> poseRotation(const SpherePose& pose);

// "#define SPHERE_LAYOUT n" for a placed view, empty otherwise; appended to the program's defines.
std::string sphereDefines(const SphereView& view);

// Sets the placement's uniforms of the program in use (made with sphereDefines).
void setSphereUniforms(Shader& shader, const SphereView& view);
