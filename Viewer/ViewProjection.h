#pragma once

// The views of the sphere, numbered as the viewer program numbers them: 0 the flat image, 1
// perspective (rectilinear), 2 the whole-sphere overview, 3 stereographic, 4 equisolid fisheye, 5
// Pannini. The sphere views' geometry is the viewer program's own (shaders/projection.glsl), compiled
// here as C++.

#include <array>
#include <optional>

constexpr int projectionCount = 6;

// The projection's name as the menu and the overlay give it.
const char* projectionName(int projection);

// The widest horizontal field of view of sphere view `projection` (not the overview), in degrees.
float widestFieldOfView(int projection);

// Camera-space direction (x right, y up, z forward; not of unit length) that sphere view `projection`
// shows at position (x, y) of a window outWidth x outHeight widget pixels, for a sphere sphereWidth x
// sphereHeight image pixels around at zoom; empty where the view shows nothing.
std::optional<std::array<float, 3>> cameraRay(int projection, float x, float y, float outWidth, float outHeight,
                                              float sphereWidth, float sphereHeight, float zoom);
