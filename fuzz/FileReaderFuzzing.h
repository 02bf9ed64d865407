#pragma once

// One fuzzing step for a reader that opens its file by name: the input is held in an in-memory file,
// any input must end in an image or a standard exception, never in a crash, a hang, a leak or undefined
// behaviour, and an image's buffer must be as large as its size says.

#include "DecodeControl.h"
#include "DecodedImage.h"
#include "MemoryFile.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

inline void fuzzFileReader(const std::uint8_t* data, std::size_t size,
                           DecodedImage (*read)(const std::string&, const DecodeControl&)) {
    static MemoryFile file;
    DecodeControl control;
    // Large claims would only measure the library's speed; the size check refuses them as the viewer's would.
    control.checkSize = [](int width, int height) {
        if (std::int64_t(width) * height > (std::int64_t(1) << 22)) throw std::runtime_error("too large");
    };
    try {
        const DecodedImage image = read(file.hold(data, size), control);
        if (image.pixels.size() !=
            std::size_t(image.width) * std::size_t(image.height) * std::size_t(bytesPerPixel(image.layout)))
            __builtin_trap();
    } catch (const std::exception&) {
    }
}
