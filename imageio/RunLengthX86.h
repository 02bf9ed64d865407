#pragma once

// The SSE2 and AVX2 scanline decoders, compiled only for x86 processors.

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define KESTROVA_RLE_X86 1

// Decode the four channels of one run-length scanline (after its header) into `row`, `width` pixels of
// four bytes. The input must hold uncheckedInputBytes(width) bytes (RunLengthScanline.h): packets are
// not checked against the end of the input, and literal stretches are loaded 16 or 32 bytes at a time.
// Return the input position after the scanline, or nullptr when a packet is empty or overruns the row.
const std::uint8_t* decodeScanlineSse2(const std::uint8_t* in, std::uint8_t* row, std::uint32_t width);
// `planes`: scratch of 4 x planeStride(width) bytes, one plane per channel.
const std::uint8_t* decodeScanlineAvx2(const std::uint8_t* in, std::uint8_t* row, std::uint32_t width,
                                       std::uint8_t* planes);
std::size_t planeStride(std::uint32_t width);

bool processorHasAvx2();
#endif
