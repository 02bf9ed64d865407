// Feeds arbitrary bytes to the OpenEXR reader through the library's input stream interface over memory:
// any input must end in an image or a standard exception, never in a crash, a hang, a leak or undefined
// behaviour. Display windows above 2^24 pixels are refused: legal, but under AddressSanitizer clearing
// and freeing a gigabyte buffer takes seconds, which would slow the search a hundredfold. A file of
// several layers or views is read once more in its last layer's last view (one channel as grey, another
// part).
#include "ExrReader.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const DecodedImage image = readExrImage(data, size, "fuzz.exr", std::int64_t(1) << 24);
        if (image.pixels.size() != std::size_t(image.width) * image.height * 4) __builtin_trap();
        if (image.layers.empty()) __builtin_trap();
        const ImageLayer& last = image.layers.back();
        if (image.layers.size() > 1 || last.views.size() > 1) {
            DecodeControl control;
            control.layer = {last.name, last.views.empty() ? std::string() : last.views.back()};
            const DecodedImage other = readExrImage(data, size, "fuzz.exr", std::int64_t(1) << 24, control);
            if (other.shownLayer.layer != last.name) __builtin_trap();
        }
    } catch (const std::exception&) {
    }
    return 0;
}
