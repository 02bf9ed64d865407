#pragma once

#include "DecodedImage.h"

#include <cstdint>

// The largest channel value of an RGBE image's pixels with data (its dataRect), decoded as the viewer
// decodes RGBE: (mantissa + 0.5) * 2^(E - 136). 0 when every pixel is black. Pixels at this value are
// the ones most likely clipped.
double largestRgbeValue(const DecodedImage& rgbeImage);

// The value of largestRgbeValue from the largest key E << 8 | max(R, G, B) of the pixels (0 for black).
double rgbeValueOfKey(std::uint32_t key);
