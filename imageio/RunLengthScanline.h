#pragma once

// One new-style run-length scanline: its four-byte header (2, 2, width high byte, width low byte), then
// the red, green, blue and exponent channels, each a sequence of packets giving exactly width values.
// A packet is a count byte k and, for k > 128, one value repeated k - 128 times, or, for k from 1 to
// 128, k literal values. k = 0 is invalid.

#include <cstddef>
#include <cstdint>
#include <string>

// Throws "Failed to parse rle line header …" unless `header` reads 2, 2, width.
void checkScanlineHeader(const std::uint8_t* header, std::int32_t width, std::int32_t y,
                         const std::string& fileName);

// Most bytes a scanline of the given width takes, header included: two per value.
inline std::size_t largestScanlineBytes(std::uint32_t width) {
    return 4 + 8 * std::size_t(width);
}

// Bytes the SIMD decoders may read after the scanline header: a value never takes more than two bytes,
// and a packet's values are loaded up to 32 bytes at a time, up to 31 bytes past the packet's end.
inline std::size_t uncheckedInputBytes(std::uint32_t width) {
    return 8 * std::size_t(width) + 32;
}

// Decodes the packets of one scanline (after its header) into `row`, width pixels of four bytes,
// writing each value to its channel's byte. Reads only below `end`. Returns the input position after
// the scanline, or nullptr when a packet is empty, overruns the row or would read at or past `end`.
const std::uint8_t* decodeScanlineScalar(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* row,
                                         std::uint32_t width);

// Follows the packets of one scanline (after its header) without decoding them.
struct ScanlineWalk {
    enum Outcome { Complete, Bad, Incomplete } outcome; // Incomplete: a valid start cut short by `end`
    const std::uint8_t* next;                           // after the scanline, when Complete
};
ScanlineWalk walkScanline(const std::uint8_t* in, const std::uint8_t* end, std::uint32_t width);
