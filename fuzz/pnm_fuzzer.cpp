// Feeds arbitrary bytes to the PNM reader (CImg's decoder behind the project's header checks) through an
// in-memory file: any input must end in an image or a standard exception, never in a crash, a hang, a
// leak, undefined behaviour or an allocation beyond what the file can fill.
#include "CImgReader.h"
#include "MemoryFile.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file;
    try {
        const DecodedImage image = readImageFile(file.hold(data, size), CImgFormat::Pnm);
        if (image.pixels.size() != std::size_t(image.width) * image.height * 3) __builtin_trap();
    } catch (const std::exception&) {
    }
    return 0;
}
