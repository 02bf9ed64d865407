#pragma once

#include "DecodedImage.h"

// Turns and mirrors a decoded picture as an EXIF or TIFF orientation tag says: 1 is as stored, 2 to 8
// the mirrors and turns of the tag's definition (5 to 8 swap width and height); other values change
// nothing. Works on any pixel layout.
void applyOrientation(DecodedImage& image, int orientation);

// Whether an orientation swaps width and height.
inline bool orientationSwapsSides(int orientation) {
    return orientation >= 5 && orientation <= 8;
}
