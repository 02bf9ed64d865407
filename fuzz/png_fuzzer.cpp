// Feeds arbitrary bytes to the PNG reader through an in-memory file: any input must end in an image or a
// standard exception, never in a crash, a hang, a leak (also on libpng's error paths) or undefined behaviour.
#include "MemoryFile.h"
#include "PngReader.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file;
    DecodeControl control;
    // Large claims would only measure libpng's speed; the size check refuses them as the viewer's would.
    control.checkSize = [](int width, int height) {
        if (std::int64_t(width) * height > (std::int64_t(1) << 22)) throw std::runtime_error("too large");
    };
    try {
        const DecodedImage image = readPngImage(file.hold(data, size), control);
        if (image.pixels.size() !=
            std::size_t(image.width) * std::size_t(image.height) * std::size_t(bytesPerPixel(image.layout)))
            __builtin_trap();
    } catch (const std::exception&) {
    }
    return 0;
}
