/*
 * Computes the limits of zoom and pitch and the step sizes of wheel and timer as pure functions,
 * with no state kept between calls.
 */
#include "ViewMath.h"

#include "ViewProjection.h"

#include <algorithm>
#include <cmath>

float minimumZoom(int projection, float viewportWidth, float viewportHeight, float imageWidth,
                  float imageHeight) {
    // A third of the width spans 120 of 360 degrees: a 6000 pixel wide image in a 1000 pixel
    // viewport gives 1000 / 2000 = 0.5.
    if (projection == 1) return viewportWidth / (imageWidth / 3);
    return std::min(viewportWidth / imageWidth, viewportHeight / imageHeight);
}

float minimumSphereZoom(int projection, float viewportWidth, float viewportHeight, float sphereWidth,
                        float coveredWidth, float coveredHeight) {
    if (projection == 2) return std::min(viewportWidth / coveredWidth, viewportHeight / coveredHeight);
    const float widest = projection == 1 ? sphereWidth / 3 : sphereWidth * widestFieldOfView(projection) / 360;
    // The smaller width gives the larger zoom, so a partial panorama cannot be zoomed out past its
    // own sides.
    return viewportWidth / std::min(widest, coveredWidth);
}

float limitZoom(float zoom, float minimum) {
    // std::max keeps its first argument for a NaN zoom, so a NaN never survives the limits.
    return std::min(std::max(minimum, zoom), maximumZoom);
}

float pitchLimit(int projection, float imageHeight) {
    return projection == 0 ? imageHeight / 2 : 90.0f;
}

float limitPitch(float pitch, int projection, float imageHeight) {
    const float limit = pitchLimit(projection, imageHeight);
    // A NaN pitch comes out as -limit, since std::max keeps its first argument.
    return std::min(std::max(-limit, pitch), limit);
}

double wheelZoomFactor(int angleDelta) {
    // One notch of 120 gives an exponent of 1/3, a factor of about 1.26; a negative delta gives
    // the reciprocal.
    const float exponent = static_cast<float>(angleDelta) / 120 / 3;
    return std::pow(2.0, static_cast<double>(exponent));
}

float tickStep(int timerIntervalMs) {
    return static_cast<float>(timerIntervalMs) / 1000 * 5;
}
