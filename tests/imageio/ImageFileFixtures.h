#pragma once

// Small 8-bit image files built byte by byte in memory: PNG (deflated by zlib), uncompressed TIFF, BMP
// and binary PNM, each from RGB pixels, and headers that claim any size over a few bytes of data.
// Header-only.

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace fixtures {

inline std::string bigEndian32(std::uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}
inline std::string littleEndian16(std::uint32_t value) {
    return {char(value), char(value >> 8)};
}
inline std::string littleEndian32(std::uint32_t value) {
    return {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
}

// width x height pixels of three bytes, rows top to bottom, each pixel a different colour.
inline std::vector<std::uint8_t> rgbPattern(int width, int height) {
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgb.insert(rgb.end(),
                       {std::uint8_t(10 * x + 1), std::uint8_t(20 * y + 2), std::uint8_t(x * y + 3)});
    return rgb;
}

inline std::string pngChunk(const char* type, const std::string& data) {
    const std::string typed = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()));
    return bigEndian32(std::uint32_t(data.size())) + typed + bigEndian32(std::uint32_t(crc));
}

inline std::string pngSignatureAndHeader(std::uint32_t width, std::uint32_t height) {
    // Bit depth 8, colour type 2 (RGB), deflate, adaptive filtering, no interlace.
    return "\x89PNG\r\n\x1A\n" +
           pngChunk("IHDR", bigEndian32(width) + bigEndian32(height) + std::string("\x08\x02\0\0\0", 5));
}

inline std::string pngFile(int width, int height, const std::vector<std::uint8_t>& rgb) {
    std::string rows;
    for (int y = 0; y < height; ++y) {
        rows += '\0'; // filter type None
        rows.append(reinterpret_cast<const char*>(rgb.data()) + std::size_t(y) * width * 3,
                    std::size_t(width) * 3);
    }
    uLongf size = compressBound(uLong(rows.size()));
    std::string deflated(size, '\0');
    if (compress(reinterpret_cast<Bytef*>(deflated.data()), &size,
                 reinterpret_cast<const Bytef*>(rows.data()), uLong(rows.size())) != Z_OK)
        throw std::runtime_error("compress failed");
    deflated.resize(size);
    return pngSignatureAndHeader(width, height) + pngChunk("IDAT", deflated) + pngChunk("IEND", "");
}

// A header that claims width x height pixels, followed by an empty image data chunk.
inline std::string pngClaiming(std::uint32_t width, std::uint32_t height) {
    return pngSignatureAndHeader(width, height) + pngChunk("IDAT", "") + pngChunk("IEND", "");
}

// Little-endian, uncompressed RGB in one strip; `pixelBytes` are the strip's bytes, which may fall short
// of what width x height needs.
inline std::string tiffFile(std::uint32_t width, std::uint32_t height, const std::string& pixelBytes) {
    constexpr std::uint32_t entries = 10;
    constexpr std::uint32_t bitsOffset = 8 + 2 + entries * 12 + 4;
    constexpr std::uint32_t pixelOffset = bitsOffset + 6;
    const auto entry = [](std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::uint32_t value) {
        return littleEndian16(tag) + littleEndian16(type) + littleEndian32(count) +
               (type == 3 && count == 1 ? littleEndian16(value) + std::string(2, '\0')
                                        : littleEndian32(value));
    };
    constexpr std::uint32_t shortType = 3, longType = 4;
    return std::string("II*\0", 4) + littleEndian32(8) + littleEndian16(entries) +
           entry(256, longType, 1, width) + entry(257, longType, 1, height) +
           entry(258, shortType, 3, bitsOffset) + entry(259, shortType, 1, 1) + entry(262, shortType, 1, 2) +
           entry(273, longType, 1, pixelOffset) + entry(277, shortType, 1, 3) +
           entry(278, longType, 1, height) + entry(279, longType, 1, std::uint32_t(pixelBytes.size())) +
           entry(284, shortType, 1, 1) + littleEndian32(0) + littleEndian16(8) + littleEndian16(8) +
           littleEndian16(8) + pixelBytes;
}

inline std::string tiffFile(int width, int height, const std::vector<std::uint8_t>& rgb) {
    return tiffFile(std::uint32_t(width), std::uint32_t(height), std::string(rgb.begin(), rgb.end()));
}

inline std::string bmpHeader(std::int32_t width, std::int32_t height, std::uint32_t imageBytes) {
    return "BM" + littleEndian32(54 + imageBytes) + littleEndian32(0) + littleEndian32(54) +
           littleEndian32(40) + littleEndian32(std::uint32_t(width)) + littleEndian32(std::uint32_t(height)) +
           littleEndian16(1) + littleEndian16(24) + littleEndian32(0) + littleEndian32(imageBytes) +
           littleEndian32(2835) + littleEndian32(2835) + littleEndian32(0) + littleEndian32(0);
}

// 24-bit BMP: rows stored bottom up in blue, green, red order, each padded to four bytes.
inline std::string bmpFile(int width, int height, const std::vector<std::uint8_t>& rgb) {
    const std::size_t rowBytes = (std::size_t(width) * 3 + 3) & ~std::size_t(3);
    std::string pixels;
    for (int y = height - 1; y >= 0; --y) {
        std::string row(rowBytes, '\0');
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                row[std::size_t(x) * 3 + c] = char(rgb[(std::size_t(y) * width + x) * 3 + 2 - c]);
        pixels += row;
    }
    return bmpHeader(width, height, std::uint32_t(pixels.size())) + pixels;
}

// Binary PNM with RGB pixels (P6); `rgb` may be shorter than the header's size claims.
inline std::string ppmFile(long long width, long long height, const std::vector<std::uint8_t>& rgb) {
    return "P6\n# written by the tests\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
           std::string(rgb.begin(), rgb.end());
}

} // namespace fixtures
