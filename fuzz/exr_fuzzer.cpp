// Feeds arbitrary bytes to the OpenEXR reader through the library's input stream interface over memory:
// any input must end in an image or a standard exception, never in a crash, a hang, a leak or undefined
// behaviour. Display windows above 2^24 pixels are refused: legal, but under AddressSanitizer clearing
// and freeing a gigabyte buffer takes seconds, which would slow the search a hundredfold.
#include "ExrReader.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const DecodedImage image = readExrImage(data, size, "fuzz.exr", std::int64_t(1) << 24);
        if (image.pixels.size() != std::size_t(image.width) * image.height * 4) __builtin_trap();
    } catch (const std::exception&) {
    }
    return 0;
}
