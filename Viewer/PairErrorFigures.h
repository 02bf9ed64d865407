#pragma once

#include "DecodedImage.h"
#include "ImageDifference.h"
#include "SpherePlacement.h"

#include <optional>

// The error figures of an image against a reference as the viewer gives them (in the overlay and for
// --compare): relative errors with the difference view's epsilon, each image laid out as its placement
// says when one is given (a layout picked for it), else as its file says.
ImageDifference pairErrorFigures(const DecodedImage& image, const DecodedImage& reference,
                                 const std::optional<SpherePlacement>& placement = std::nullopt,
                                 const std::optional<SpherePlacement>& referencePlacement = std::nullopt);
