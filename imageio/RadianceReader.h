#pragma once

#include "DecodedImage.h"

#include <istream>
#include <string>

// Reads a RADIANCE picture (flat or new-style run-length scanlines) into RGBE bytes.
// Throws std::runtime_error with a message naming the file, or lets stream failures pass.
// Run-length pixels of large pictures are decoded by two threads, the second reading the file again
// (see RunLengthOptions.h).
DecodedImage readRadianceImage(const std::string& fileName);

// The same on an open, seekable binary stream; fileName only appears in messages. The stream is set
// to throw on end of file, failure and bad state.
DecodedImage readRadianceImage(std::istream& in, const std::string& fileName);
