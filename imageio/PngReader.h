#pragma once

#include "DecodeControl.h"
#include "DecodedImage.h"

#include <string>

// Reads a PNG file through libpng: every bit depth (1 to 16), grey, palette and RGB, with or without
// alpha (which is ignored: it is never mixed into the colour), interlaced or not. Eight-bit sRGB images
// (an sRGB chunk, no gAMA and no cHRM, or a gAMA of 1/2.2 and sRGB primaries) stay 8-bit RGB as stored;
// every other image (16-bit samples, another gAMA or other cHRM primaries) becomes linear Rec.709 light
// in RGBE, and the image's notes say so. control's size check runs once the header is read, before any
// pixel is decoded; cancellation is looked at between rows. Throws std::runtime_error naming the file.
DecodedImage readPngImage(const std::string& fileName, const DecodeControl& control = {});
