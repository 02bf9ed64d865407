#pragma once

// The arithmetic of the view, free of any widget, so that it can be checked without a window.
// Projections (see ViewProjection.h): 0 flat (yaw and pitch in image pixels), the others on the sphere
// (degrees).

constexpr float maximumZoom = 64;

// From this zoom on (screen pixels per image pixel) the flat view shows crisp pixels and a grid, and from
// valueTextZoom on each pixel's values as text.
constexpr float pixelGridZoom = 8;
constexpr float valueTextZoom = 32;

// Smallest zoom (screen pixels per image pixel) allowed for an image of imageWidth x imageHeight in a
// viewport of viewportWidth x viewportHeight. Projection 1 keeps the horizontal field of view at
// 120 degrees or less; the others fit the whole image into the viewport.
float minimumZoom(int projection, float viewportWidth, float viewportHeight, float imageWidth,
                  float imageHeight);

// The same on the sphere, for an image that covers coveredWidth x coveredHeight of a sphere that is
// sphereWidth pixels around (in image pixels): projection 1 keeps the horizontal field of view at 120
// degrees or less, the wide-angle ones at their widestFieldOfView, and both within the covered width;
// projection 2 fits the covered area into the viewport.
float minimumSphereZoom(int projection, float viewportWidth, float viewportHeight, float sphereWidth,
                        float coveredWidth, float coveredHeight);

// zoom limited to [minimum, maximumZoom]; maximumZoom when the minimum exceeds it.
float limitZoom(float zoom, float minimum);

// The largest |pitch|: half the image height in projection 0, 90 degrees otherwise.
float pitchLimit(int projection, float imageHeight);
float limitPitch(float pitch, int projection, float imageHeight);

// The factor one wheel turn of angleDelta (eighths of a degree, 120 a notch) applies to the zoom:
// three notches double it. The exponent is single precision, the power double.
double wheelZoomFactor(int angleDelta);

// How far one tick moves the view per unit of speed: interval in seconds times 5 (0.075 for 15 ms).
float tickStep(int timerIntervalMs);
