#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The EXIF orientation (1 to 8, 1 as stored) of a JPEG APP1 segment's payload; empty when the segment
// holds no Exif data, 1 when its Exif data is damaged or has no orientation. Exif data is a TIFF file
// after "Exif\0\0": byte order, 42, the offset of the first directory, whose 12-byte entries hold the
// orientation tag 0x0112 as one SHORT.
std::optional<int> exifOrientation(const std::uint8_t* data, std::size_t size);
