// Feeds arbitrary bytes to the PFM reader through an in-memory stream: any input must end in an image or
// a standard exception, never in a crash, a hang, a leak or undefined behaviour.
#include "PfmReader.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        const DecodedImage image = readPfmImage(in, "fuzz.pfm");
        if (image.pixels.size() != std::size_t(image.width) * image.height * 4) __builtin_trap();
    } catch (const std::exception&) {
    }
    return 0;
}
