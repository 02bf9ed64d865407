#pragma once

#include <cstddef>

// One mip level from the level above it: every pixel of the smaller level is the average of the
// area it covers in the larger one. Sizes halve rounding down (never below 1), as GL texture levels
// do, so an odd size spreads its extra column or row over the whole level: each pixel then covers a
// little more than two pixels, weighted by how much of each it covers.
//
// The source is sourceHeight rows of sourceWidth pixels, rowStride pixels apart; the destination is
// tightly packed. Only destination rows [firstRow, firstRow + rowCount) are written, so that
// threads can share a level.

struct LevelSource {
    const unsigned char* pixels;
    int width;
    int height;
    std::size_t rowStride; // in pixels
};

// The size of the level below one of the given size.
inline int halvedSize(int size) { return size > 1 ? size / 2 : 1; }

// Bytes of 8-bit channels (components 1 to 4 per pixel) averaged as stored, rounded to nearest.
void halveBytes(const LevelSource& source, int components, unsigned char* destination, int firstRow, int rowCount);

// RADIANCE RGBE pixels averaged in linear light: decoded ((mantissa + 0.5) 2^(E - 136), a mantissa of
// 0 as 0, E = 0 as black), averaged, and encoded again with the exponent of the largest component and
// truncated mantissas. Texels at the largest value average to themselves, without overflow.
void halveRgbe(const LevelSource& source, unsigned char* destination, int firstRow, int rowCount);
