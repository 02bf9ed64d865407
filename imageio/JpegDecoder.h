#pragma once

#include "DecodedImage.h"

#include <optional>
#include <string>

// Decodes a JPEG file into RGB bytes at full size. Throws std::runtime_error when the file cannot be
// opened or libjpeg reports a fatal error; returns no image when the output is not three components.
std::optional<DecodedImage> decodeJpegImage(const std::string& fileName);
