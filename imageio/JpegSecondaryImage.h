#pragma once

#include "XmpProperties.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

// Calls `segment` with each marker segment's marker (0xE1 for APP1, say) and payload (the bytes after
// the length), from the start of a JPEG file to its first scan. Stops early at a segment that runs past
// the data, or when `segment` returns false.
void forEachJpegSegment(
    const std::uint8_t* data, std::size_t size,
    const std::function<bool(int marker, const std::uint8_t* payload, std::size_t length)>& segment);

// Where a further image lies in the file's bytes.
struct ByteRange {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// The second image of a JPEG file with more than one: from its Multi-Picture Format index (an APP2
// "MPF" segment), else from a container directory in its XMP (GContainer items, whose lengths place the
// images appended after the primary one). Only a range within the data that starts with a JPEG SOI
// marker is given. `xmp` holds the primary image's XMP read with the container namespaces.
std::optional<ByteRange> secondaryJpegImage(const std::uint8_t* data, std::size_t size,
                                            const XmpProperties& xmp);

// The namespaces of a container directory, for reading the XMP given above.
inline const char* containerNamespace() {
    return "http://ns.google.com/photos/1.0/container/";
}
inline const char* containerItemNamespace() {
    return "http://ns.google.com/photos/1.0/container/item/";
}
