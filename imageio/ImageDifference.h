#pragma once

#include "DecodedImage.h"

#include <optional>

// Error figures of an image against a reference over the directions both cover, each image laid out on
// the sphere as its placement says (see PixelSphere) and turned by its pose. They are taken on the coarser image's pixel grid
// (the one with fewer pixels around the sphere; the reference on a tie), whichever of the two that is:
// each of its pixels against the area-weighted mean of the finer image over the same part of the sphere
// (the pixel split into s x s equal parts, s the ratio of the two resolutions rounded up, each part
// looked up in the finer image). The values compared are luminances in linear light: RGBE values as
// decoded, 8-bit values through the sRGB curve to [0, 1]. Means weigh each compared pixel by the solid
// angle it covers (by its share of the picture for flat pictures); parts of a pixel that the other
// image does not cover weigh nothing.
struct ImageDifference {
    // Whether any direction was compared; when not, the figures are 0 and mean nothing.
    bool compared = false;
    double meanAbsoluteError = 0;
    double rootMeanSquareError = 0;
    // Of |a - b| / (|b| + epsilon), b the reference's luminance.
    double meanRelativeError = 0;
    bool solidAngleWeighted = false;
    // 10 log10(peak^2 / mean squared error) of the same luminances: peak 1 (white) when the reference
    // is an 8-bit image, else the largest luminance of the reference compared. Infinite for identical
    // images; empty when the peak is 0.
    std::optional<double> psnr;
    // The solid angle compared (sr; 4 pi for flat pictures compared whole).
    double comparedSolidAngle = 0;
};

// The image and the reference laid out as their placements say (unset: equirectangular), or as the
// placements given say.
ImageDifference imageDifference(const DecodedImage& image, const DecodedImage& reference, double epsilon);
ImageDifference imageDifference(const DecodedImage& image, const DecodedImage& reference, double epsilon,
                                const SpherePlacement& placement, const SpherePlacement& referencePlacement);
