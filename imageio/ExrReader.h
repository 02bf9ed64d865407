#pragma once

#include "DecodeControl.h"
#include "DecodedImage.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Reads one layer of an OpenEXR image into RGBE bytes: the one control.layer asks for, by default the
// one chooseExrSource prefers (a layer is the part of a channel name before its last dot: "diffuse.R",
// in one part of a multi-part file), shown in colour, as luminance, or one channel alone as grey; only
// the channels shown are decoded. The image lists every layer of the file. Its full-resolution level, cut to its display window (display pixels outside the data window are
// black, and the image's dataRect bounds the others). Only pixels of the display window are decoded. A
// data window that lies inside a 2:1 display window is decoded alone, and the image's placement puts
// it where it lies on the sphere; an envmap attribute of "cube" makes the image's placement a cube map.
// Luminance-only files are grey; luminance/chroma files are converted by the library's RGBA interface;
// colours in other primaries (the chromaticities attribute) are converted to Rec.709. The image's notes
// name the layer and view shown, when not the only ones, and a conversion of primaries. Deep images are
// refused; a layer not in the file is refused with a message listing those that are. Decoding runs on the library's thread pool, block by
// block, so no full-size float copy is made; the first read sizes the pool from KESTROVA_EXR_THREADS
// (see ExrThreads.h). The control's checkSize sees the decoded size before any pixel buffer is
// made; its progress and cancel are looked at between blocks. Throws std::runtime_error with a message
// naming the file, DecodeCancelled, or what checkSize throws.
DecodedImage readExrImage(const std::string& fileName, const DecodeControl& control = {});

// The most display pixels an image may have: W x H x 4 bytes must fit in 2^31 - 1.
constexpr std::int64_t largestExrPixelCount = 0x7FFFFFFF / 4;

// The same from a file's bytes in memory; fileName only appears in messages. A smaller largestPixelCount
// refuses large display windows early (the fuzzer uses it: under AddressSanitizer a gigabyte image costs
// seconds).
DecodedImage readExrImage(const std::uint8_t* data, std::size_t size, const std::string& fileName,
                          std::int64_t largestPixelCount = largestExrPixelCount,
                          const DecodeControl& control = {});
