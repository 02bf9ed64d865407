// Feeds arbitrary APP1 payloads to the EXIF orientation reader: any input must give no orientation or
// one from 1 to 8, never a read outside the payload.
#include "ExifOrientation.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the payload's size, so that AddressSanitizer sees any read past its end.
    const std::vector<std::uint8_t> payload(data, data + size);
    const std::optional<int> orientation = exifOrientation(payload.data(), payload.size());
    if (orientation && (*orientation < 1 || *orientation > 8)) __builtin_trap();
    return 0;
}
