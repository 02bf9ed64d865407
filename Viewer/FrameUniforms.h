#pragma once

#include <array>

// The view rotation handed to the shader as "yaw_pitch_mat": Ry(180 - yaw) * Rx(-pitch), angles in
// degrees, as nine floats column by column.
std::array<float, 9> yawPitchMatrix(float yaw, float pitch);

// The shader's "exposureOffset": the user's exposure minus the image's mean exponent, minus 2 so that
// the mean lands in the middle of the display range. +infinity for images without statistics (mean 0).
double exposureOffset(float exposure, double luminanceMean);
