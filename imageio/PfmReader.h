#pragma once

#include "DecodeControl.h"
#include "DecodedImage.h"

#include <cstdint>
#include <istream>
#include <string>

// Reads a Portable Float Map ("PF" colour or "Pf" grey; a negative scale means little-endian samples,
// a positive one big-endian; rows stored bottom to top) into RGBE bytes, top row first.
// Throws std::runtime_error with a message naming the file. control's size check runs once the header
// is read, before the pixels are allocated; cancellation and progress are looked at between rows.
DecodedImage readPfmImage(const std::string& fileName, const DecodeControl& control = {});

// The same on an open binary stream; fileName only appears in messages.
DecodedImage readPfmImage(std::istream& in, const std::string& fileName, const DecodeControl& control = {});

// Where a PFM file's samples are: width x height pixels of `components` (3 or 1) 32-bit floats, bottom
// row first, little-endian when the scale is negative, from byte pixelStart on.
struct PfmHeader {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int components = 3;
    bool littleEndian = true;
    std::int64_t pixelStart = 0;
};

// Reads and checks the header of a seekable stream, refusing a file too short for its pixels; leaves
// the stream at the first sample. Throws std::runtime_error as readPfmImage does.
PfmHeader readPfmHeader(std::istream& in, const std::string& fileName);
