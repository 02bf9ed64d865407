/*
 * Finds the orientation in the first directory of an Exif payload, reading in the byte order the
 * TIFF header declares and checking the offsets it derives from the data against the payload's
 * size.
 */
#include "ExifOrientation.h"

#include <cstring>

std::optional<int> exifOrientation(const std::uint8_t* data, std::size_t size) {
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return std::nullopt;
    const std::uint8_t* const tiff = data + 6;
    const std::size_t tiffSize = size - 6;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
    const auto u16 = [&](std::size_t at) -> unsigned {
        return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
    };
    const auto u32 = [&](std::size_t at) -> std::size_t {
        return little ? u16(at) | std::size_t(u16(at + 2)) << 16 : std::size_t(u16(at)) << 16 | u16(at + 2);
    };
    if (u16(2) != 42) return 1;
    const std::size_t directory = u32(4);
    // The first comparison keeps the subtraction from wrapping; the 2 bytes are the entry count.
    if (directory > tiffSize || tiffSize - directory < 2) return 1;
    const unsigned entries = u16(directory);
    for (unsigned i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + std::size_t(i) * 12;
        if (entry + 12 > tiffSize) return 1;
        if (u16(entry) == 0x0112 && u16(entry + 2) == 3) {
            // A SHORT fills the first two of the value field's four bytes in either byte order.
            const unsigned value = u16(entry + 8);
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}
