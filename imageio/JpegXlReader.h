#pragma once

#include "DecodeControl.h"
#include "DecodedImage.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Reads a JPEG XL file (a bare codestream or the container) through libjxl. An 8-bit image in sRGB
// comes out as RGB bytes as decoded; every other one (more bits, floats, PQ, HLG, linear, other
// primaries) as linear Rec.709 light in RGBE, its colour encoding said in the notes. An animation shows
// its first frame; alpha is not shown. The size reaches `control`'s check once the header is read,
// before any pixel is decoded; cancellation is looked at between pieces of input. Throws
// std::runtime_error naming the file.
DecodedImage readJpegXlImage(const std::string& fileName, const DecodeControl& control = {});

// The same from the file's bytes in memory; `fileName` only names the data in messages.
DecodedImage readJpegXlImage(const std::uint8_t* data, std::size_t size, const std::string& fileName,
                             const DecodeControl& control = {});
