#pragma once

#include <cstdint>
#include <istream>
#include <string>

// Where a second reader finds the same pixel data: a file to open again, and the data's offset in it.
struct PixelDataFile {
    std::string path;
    std::int64_t offset = 0;
};

// Decodes `height` run-length scanlines of `width` pixels from `in`, which holds `fileBytes` more bytes,
// into `pixels` (width x height x 4 bytes). Reads through a fixed 1 MiB window. Throws the scanline
// header or scanline data message, naming `fileName`, for the first faulty scanline. Given `file`, a
// second thread may decode the lower rows from its own reading of the file (RunLengthOptions.h).
void readRunLengthPixels(std::istream& in, std::int64_t fileBytes, std::int32_t width, std::int32_t height,
                         std::uint8_t* pixels, const std::string& fileName, const PixelDataFile* file);

// For pixel data too short to hold `height` scanlines of `width` pixels, before anything is allocated:
// walks the scanlines the file has and throws the first one's header or data message when it is faulty,
// else "Truncated RADIANCE file …" naming the scanline in which the data ends.
[[noreturn]] void refuseShortRunLengthData(std::istream& in, std::int64_t fileBytes, std::int32_t width,
                                           std::int32_t height, const std::string& fileName);
