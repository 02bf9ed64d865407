// Feeds arbitrary bytes to the JPEG decoder through a file: any input must end in an image or a
// standard exception, never in a crash, a process exit, a leak or undefined behaviour.
#include "JpegDecoder.h"

#include <turbojpeg.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

// Inputs that claim very large images are skipped: decoding them would only measure libjpeg's speed.
bool claimsHugeImage(const std::uint8_t* data, std::size_t size) {
    static const tjhandle handle = tjInitDecompress(); // kept for the whole run
    int width = 0, height = 0, subsampling = 0, colourSpace = 0;
    const bool known = tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &width, &height,
                                           &subsampling, &colourSpace) == 0;
    return known && std::uint64_t(width) * std::uint64_t(height) > (1u << 16);
}

const std::string inputFile = "/dev/shm/kestrova-jpeg-fuzz-" + std::to_string(getpid()) + ".jpg";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (claimsHugeImage(data, size)) return 0;
    std::FILE* file = std::fopen(inputFile.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    try {
        const auto image = decodeJpegImage(inputFile);
        if (image && image->pixels.size() != std::size_t(image->width) * image->height * 3) __builtin_trap();
    } catch (const std::exception&) {
    }
    return 0;
}
