#pragma once

// Feeds arbitrary bytes to a library reader's memory entry: any input must end in an image or a
// standard exception, never in a crash, a process exit, a leak or undefined behaviour.

#include "DecodeControl.h"
#include "DecodedImage.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

using MemoryReader = DecodedImage (*)(const std::uint8_t*, std::size_t, const std::string&,
                                      const DecodeControl&);

inline int fuzzLibraryReader(MemoryReader read, const std::uint8_t* data, std::size_t size) {
    // Images that claim more than 2^16 pixels are refused by the size check, as the viewer refuses
    // what is too large for the card: decoding them would only measure the library's speed.
    DecodeControl control;
    control.checkSize = [](int width, int height) {
        if (std::int64_t(width) * height > (1 << 16)) throw std::length_error("too large for fuzzing");
    };
    try {
        const DecodedImage image = read(data, size, "fuzz input", control);
        const std::size_t expected =
            std::size_t(image.width) * std::size_t(image.height) * std::size_t(bytesPerPixel(image.layout));
        if (image.pixels.size() != expected) __builtin_trap();
    } catch (const std::exception&) {
    }
    return 0;
}
