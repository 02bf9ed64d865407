#pragma once

#include "DecodedImage.h"

#include <optional>

// Error figures of an image against a reference: the luminance of each pixel of the image against the
// luminance of the reference at the same direction (the same place relative to the image, so that
// panoramas of different sizes compare), averaged over the pixels on the sphere with each weighted by its
// solid angle when the image lies on the sphere (see PixelSphere), else as plain means. Luminance is linear:
// RGBE values as decoded, 8-bit values through the sRGB curve to [0, 1].
struct ImageDifference {
    double meanAbsoluteError = 0;
    double rootMeanSquareError = 0;
    // Of |a - b| / (|b| + epsilon).
    double meanRelativeError = 0;
    bool solidAngleWeighted = false;
    // Of the 8-bit values (both images 8-bit), from the mean squared error over the three channels:
    // infinite for identical images.
    std::optional<double> psnr;
};

// The image laid out as its placement says (unset: equirectangular), or as `placement` says.
ImageDifference imageDifference(const DecodedImage& image, const DecodedImage& reference, double epsilon);
ImageDifference imageDifference(const DecodedImage& image, const DecodedImage& reference, double epsilon,
                                const SpherePlacement& placement);
