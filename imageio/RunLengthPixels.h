#pragma once

#include "DecodeControl.h"

#include <cstdint>
#include <istream>
#include <string>

// Where a second reader finds the same pixel data: the open file (read by position, so both readers
// see the same file even if its name is replaced meanwhile) and the data's offset in it.
struct PixelDataFile {
    int fd = -1;
    std::int64_t offset = 0;
};

// Decodes `height` run-length scanlines of `width` pixels from `in`, which holds `fileBytes` more bytes,
// into `pixels` (width x height x 4 bytes). Reads through a fixed 1 MiB window. Throws the scanline
// header or scanline data message, naming `fileName`, for the first faulty scanline. Given `file`, a
// second thread may decode the lower rows from its own reading of the file (RunLengthOptions.h).
// Between rows, `control` may cancel the decoding and hears how far it is.
void readRunLengthPixels(std::istream& in, std::int64_t fileBytes, std::int32_t width, std::int32_t height,
                         std::uint8_t* pixels, const std::string& fileName, const PixelDataFile* file,
                         const DecodeControl& control = {});

// For pixel data too short to hold `height` scanlines of `width` pixels, before anything is allocated:
// walks the scanlines the file has and throws the first one's header or data message when it is faulty,
// else "Truncated RADIANCE file …" naming the scanline in which the data ends.
[[noreturn]] void refuseShortRunLengthData(std::istream& in, std::int64_t fileBytes, std::int32_t width,
                                           std::int32_t height, const std::string& fileName);
