/*
 * Wraps the functions of the shared GLSL source in standard C++ types, so callers need none of the
 * shader's vector types. The source is included inside a namespace, which keeps its functions
 * apart from the wrappers of the same names.
 */
#include "ViewProjection.h"

#include "GlslShim.h"

namespace glsl {
#include "projection.glsl"
} // namespace glsl

const char* projectionName(int projection) {
    // Indexed by the projection number, so the order has to follow the numbering in the header.
    static const char* const names[projectionCount] = {"flat",          "perspective",       "overview",
                                                       "stereographic", "equisolid fisheye", "Pannini"};
    // A number out of range gives an empty string and not a null pointer.
    return projection >= 0 && projection < projectionCount ? names[projection] : "";
}

float widestFieldOfView(int projection) {
    return glsl::widestFieldOfView(projection);
}

std::optional<std::array<float, 3>> cameraRay(int projection, float x, float y, float outWidth, float outHeight,
                                              float sphereWidth, float sphereHeight, float zoom) {
    const glsl::vec4 ray = glsl::cameraRay(projection, glsl::vec2(x, y), glsl::vec2(outWidth, outHeight),
                                           glsl::vec2(sphereWidth, sphereHeight), zoom);
    // The fourth component says whether the view shows anything at this position; the other three
    // are then the direction.
    if (ray.w < 0.5f) return std::nullopt;
    return std::array<float, 3>{ray.x, ray.y, ray.z};
}
