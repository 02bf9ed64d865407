#pragma once

// Just enough of GLSL for C++ to compile the shader files' shared view geometry (projection.glsl):
// the vector types with their arithmetic and the built-in functions that file calls, in single
// precision as on the card.

#include <cmath>

namespace glsl {

const float PI = 3.14159265358979f;

struct vec2 {
    float x, y;
    vec2(float a, float b) : x(a), y(b) {}
};

struct vec3 {
    float x, y, z;
    vec3(float a, float b, float c) : x(a), y(b), z(c) {}
};

struct vec4 {
    float x, y, z, w;
    vec4(float a, float b, float c, float d) : x(a), y(b), z(c), w(d) {}
    vec4(vec3 v, float d) : x(v.x), y(v.y), z(v.z), w(d) {}
};

inline vec2 operator/(vec2 v, float s) { return {v.x / s, v.y / s}; }

inline float abs(float x) { return std::fabs(x); }
inline float sin(float x) { return std::sin(x); }
inline float cos(float x) { return std::cos(x); }
inline float tan(float x) { return std::tan(x); }
inline float asin(float x) { return std::asin(x); }
inline float atan(float x) { return std::atan(x); }
inline float length(vec2 v) { return std::hypot(v.x, v.y); }
inline float radians(float degrees) { return degrees * PI / 180.0f; }
inline float clamp(float x, float low, float high) { return x < low ? low : x > high ? high : x; }

} // namespace glsl
