#pragma once

#include "DecodedImage.h"

#include <string>

// Reads a RADIANCE picture (flat or new-style run-length scanlines) into RGBE bytes.
// Throws std::runtime_error with a message naming the file, or lets stream failures pass.
DecodedImage readRadianceImage(const std::string& fileName);
