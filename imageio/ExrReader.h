#pragma once

#include "DecodedImage.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Reads an OpenEXR image into RGBE bytes: the first part (of a multi-part file) with red, green, blue
// or luminance channels, its full-resolution level, cut to its display window (display pixels outside
// the data window are black). Luminance-only files are grey; luminance/chroma files are converted by
// the library's RGBA interface. Alpha and other channels are ignored. Decoding runs on the library's
// thread pool, block by block, so no full-size float copy is made; the first read sizes the pool from
// KESTROVA_EXR_THREADS (see ExrThreads.h). Throws std::runtime_error with a message naming the file.
DecodedImage readExrImage(const std::string& fileName);

// The most display pixels an image may have: W x H x 4 bytes must fit in 2^31 - 1.
constexpr std::int64_t largestExrPixelCount = 0x7FFFFFFF / 4;

// The same from a file's bytes in memory; fileName only appears in messages. A smaller largestPixelCount
// refuses large display windows early (the fuzzer uses it: under AddressSanitizer a gigabyte image costs
// seconds).
DecodedImage readExrImage(const std::uint8_t* data, std::size_t size, const std::string& fileName,
                          std::int64_t largestPixelCount = largestExrPixelCount);
