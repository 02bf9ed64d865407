#pragma once

#include "DecodeControl.h"
#include "DecodedImage.h"

#include <string>

// Reads the first page of a TIFF or BigTIFF file through libtiff (no other page is decoded): strips or
// tiles, contiguous or separate planes, grey (either polarity), palette, RGB and JPEG-compressed YCbCr,
// unsigned integer samples of 1 to 32 bits, half, float and double samples, and LogLuv (SGILOG,
// SGILOG24) as CIE XYZ. Alpha and other extra samples are ignored, never mixed into the colour. The
// orientation tag is applied. Eight-bit samples stay 8-bit RGB as stored; deeper integers (taken as
// sRGB-encoded), floats and LogLuv become linear Rec.709 light in RGBE, and the image's notes say so.
// control's size check runs with the shown size once the header is read, before any pixel is decoded;
// cancellation is looked at between strips or rows of tiles. Throws std::runtime_error naming the file.
DecodedImage readTiffImage(const std::string& fileName, const DecodeControl& control = {});
