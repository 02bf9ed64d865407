#pragma once

#include "DecodedImage.h"

// The largest channel value of an RGBE image's pixels with data (its dataRect), decoded as the viewer
// decodes RGBE: (mantissa + 0.5) * 2^(E - 136). 0 when every pixel is black. Pixels at this value are
// the ones most likely clipped.
double largestRgbeValue(const DecodedImage& rgbeImage);
