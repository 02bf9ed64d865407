// Feeds arbitrary bytes to the JPEG decoder's memory entry (the file entry only adds reading the
// file): any input must end in an image or a standard exception, never in a crash, a process exit,
// a leak or undefined behaviour.
#include "JpegDecoder.h"

#include <turbojpeg.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

// The largest image size named by any start-of-frame marker pattern, found by a plain scan of the
// bytes, so that damaged headers that TurboJPEG refuses (but libjpeg decodes) are measured too. The
// largest, not the first: the pattern also occurs by chance inside quantisation tables.
std::uint64_t framePixels(const std::uint8_t* data, std::size_t size) {
    std::uint64_t largest = 0;
    for (std::size_t i = 0; i + 8 < size; ++i) {
        const std::uint8_t marker = data[i + 1];
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (data[i] == 0xFF && startOfFrame) {
            const std::uint64_t height = (data[i + 5] << 8) | data[i + 6];
            const std::uint64_t width = (data[i + 7] << 8) | data[i + 8];
            if (width * height > largest) largest = width * height;
        }
    }
    return largest;
}

// Inputs that claim very large images are skipped: decoding them would only measure libjpeg's speed.
bool claimsHugeImage(const std::uint8_t* data, std::size_t size) {
    static const tjhandle handle = tjInitDecompress(); // kept for the whole run
    int width = 0, height = 0, subsampling = 0, colourSpace = 0;
    // TurboJPEG reports a mere warning as failure after it has filled in the size, so any size it
    // found counts.
    tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                        &colourSpace);
    const std::uint64_t limit = 1u << 16;
    return std::uint64_t(width) * std::uint64_t(height) > limit || framePixels(data, size) > limit;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (claimsHugeImage(data, size)) return 0;
    try {
        const auto image = decodeJpegImage(data, size, "fuzz input");
        // 8-bit RGB as stored, or RGBE where a gain map or a profile made it light.
        const std::size_t pixelBytes = image.layout == PixelLayout::RGBE ? 4 : 3;
        if (image.pixels.size() != std::size_t(image.width) * image.height * pixelBytes) __builtin_trap();
    } catch (const std::exception&) {
    }
    return 0;
}
