/*
 * Compares two images by handing imageDifference a layout for each: the one passed in, else the
 * one that came with the image, else a default-constructed SpherePlacement.
 */
#include "PairErrorFigures.h"

#include "DifferenceScale.h"

ImageDifference pairErrorFigures(const DecodedImage& image, const DecodedImage& reference,
                                 const std::optional<SpherePlacement>& placement,
                                 const std::optional<SpherePlacement>& referencePlacement) {
    return imageDifference(image, reference, relativeDifferenceEpsilon,
                           placement.value_or(image.placement.value_or(SpherePlacement{})),
                           referencePlacement.value_or(reference.placement.value_or(SpherePlacement{})));
}
