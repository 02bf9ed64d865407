#pragma once

// The per-pixel work of the load's statistics over a stretch of RGBE pixels: each pixel's luminance and
// histogram bin, and the stretch's sums and extremes. Eight pixels at a time with AVX2 where the processor
// has it; the remainder and other processors take the same float operations one pixel at a time, so that
// both give the same bits.

#include "ExponentStatistics.h"
#include "SphereSums.h"

#include <array>
#include <cstdint>

// What a stretch of pixels adds up to.
struct RgbeStretchSums {
    double luminanceSum = 0;
    std::uint32_t largestBits = 0; // the largest luminance, as float bits
    // The smallest luminance's bits less one, wrapping: black pixels (bits 0) never count as smallest.
    std::uint32_t smallestBitsMinusOne = ~0u;
    ExponentSums exponents;
    std::uint32_t largestKey = 0; // largest E << 8 | max(R, G, B), as rgbeValueOfKey reads it
};

class RgbePixelScan {
public:
    RgbePixelScan();

    // Writes the luminance and histogram bin of each of `count` pixels and returns their sums.
    RgbeStretchSums operator()(const std::uint8_t* rgbe, int count, float* luminance,
                               std::uint16_t* bins) const;

    const sphere_sums::LuminanceTables& luminanceOf() const { return tables; }
    const sphere_sums::OctaveEighths& eighths() const { return octaveEighths; }

private:
    sphere_sums::LuminanceTables tables;
    sphere_sums::OctaveEighths octaveEighths;
    // The top seven mantissa bits from which each eighth of an octave starts (eighths 1 to 7).
    std::array<std::int32_t, sphere_sums::binsPerStop - 1> eighthStarts{};
    bool avx2 = false;
};
