#pragma once

#include "DecodeControl.h"
#include "DecodedImage.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Reads an AVIF file through libavif (its AV1 decoder, YUV to RGB with the file's matrix
// coefficients and range). An 8-bit image in sRGB comes out as RGB bytes as decoded; every other one
// (10 or 12 bits, PQ, HLG, linear, other primaries) as linear Rec.709 light in RGBE, with its CICP
// colour primaries and transfer characteristics honoured and said in the notes. A sequence shows its
// first frame; alpha is not shown. The size reaches `control`'s check once the file's boxes are read,
// before any pixel is decoded; cancellation is looked at before the AV1 decoding and between bands of
// converted rows. Throws std::runtime_error naming the file.
DecodedImage readAvifImage(const std::string& fileName, const DecodeControl& control = {});

// The same from the file's bytes in memory; `fileName` only names the data in messages.
DecodedImage readAvifImage(const std::uint8_t* data, std::size_t size, const std::string& fileName,
                           const DecodeControl& control = {});
