#pragma once

#include "DecodeControl.h"
#include "DecodedImage.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Reads a WebP file (lossy or lossless) through libwebp into RGB bytes as decoded; an animation shows
// its first frame as composed on the canvas; alpha is not shown. The size reaches `control`'s check
// once the header is read, before any pixel is decoded; cancellation is looked at between pieces of
// input. Throws std::runtime_error naming the file.
DecodedImage readWebpImage(const std::string& fileName, const DecodeControl& control = {});

// The same from the file's bytes in memory; `fileName` only names the data in messages.
DecodedImage readWebpImage(const std::uint8_t* data, std::size_t size, const std::string& fileName,
                           const DecodeControl& control = {});
