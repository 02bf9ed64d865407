#pragma once

// The body of the fuzz targets of the formats read through CImg: the input goes to the reader as a file
// (an in-memory one); it must end in an image of its stated size or a standard exception.

#include "CImgReader.h"
#include "MemoryFile.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

inline void readAsFile(const std::uint8_t* data, std::size_t size, CImgFormat format) {
    static MemoryFile file;
    try {
        const DecodedImage image = readImageFile(file.hold(data, size), format);
        if (image.pixels.size() != std::size_t(image.width) * image.height * 3) __builtin_trap();
    } catch (const std::exception&) {
    }
}
