/*
 * Computes the view rotation and the exposure shift for the shader, each from its arguments alone.
 */
#include "FrameUniforms.h"

#include <cmath>

std::array<float, 9> yawPitchMatrix(float yaw, float pitch) {
    constexpr float radiansPerDegree = 3.14159265358979323846f / 180.0f;
    const float theta = (180.0f - yaw) * radiansPerDegree;
    const float phi = pitch * radiansPerDegree;
    const float cosTheta = std::cos(theta), sinTheta = std::sin(theta);
    const float cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    return {cosTheta,          0.0f,   -sinTheta,        -sinPhi * sinTheta, cosPhi, -sinPhi * cosTheta,
            cosPhi * sinTheta, sinPhi, cosPhi * cosTheta};
}

double exposureOffset(float exposure, double luminanceMean) {
    // The quotient of logarithms is log2: exposure 0 and mean 0.25 give 0 + 2 - 2 = 0.
    return static_cast<double>(exposure) - std::log(luminanceMean) / std::log(2.0) - 2.0;
}
