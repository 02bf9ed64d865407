#pragma once

#include "DecodeControl.h"
#include "DecodedImage.h"

#include <istream>
#include <string>

// Reads a RADIANCE picture (flat or new-style run-length scanlines) into RGBE bytes.
// Throws std::runtime_error with a message naming the file, or lets stream failures pass.
// Run-length pixels of large pictures are decoded by two threads, both reading the one open file
// (see RunLengthOptions.h). `control` checks the size before pixels are allocated, may cancel, and
// hears the progress.
DecodedImage readRadianceImage(const std::string& fileName, const DecodeControl& control = {});

// The same on an open, seekable binary stream; fileName only appears in messages. The stream is set
// to throw on end of file, failure and bad state.
DecodedImage readRadianceImage(std::istream& in, const std::string& fileName,
                               const DecodeControl& control = {});
