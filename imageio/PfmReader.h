#pragma once

#include "DecodeControl.h"
#include "DecodedImage.h"

#include <istream>
#include <string>

// Reads a Portable Float Map ("PF" colour or "Pf" grey; a negative scale means little-endian samples,
// a positive one big-endian; rows stored bottom to top) into RGBE bytes, top row first.
// Throws std::runtime_error with a message naming the file. control's size check runs once the header
// is read, before the pixels are allocated; cancellation and progress are looked at between rows.
DecodedImage readPfmImage(const std::string& fileName, const DecodeControl& control = {});

// The same on an open binary stream; fileName only appears in messages.
DecodedImage readPfmImage(std::istream& in, const std::string& fileName, const DecodeControl& control = {});
