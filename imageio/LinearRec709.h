#pragma once

#include "ColourEncoding.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Light relative to SDR reference white: PQ and HLG are absolute and are placed with BT.2408's
// reference white (203 cd/m²) at 1; the sRGB, BT.709 and power curves have their white at 1; linear
// values stay as stored.
constexpr double referenceWhiteNits = 203;

// Turns RGB samples of a colour encoding into linear light with Rec.709 primaries and D65 white
// (Bradford-adapted when the encoding's white differs), as RGBX floats (the fourth value unused).
// Colours outside the Rec.709 gamut come out with negative components. Safe to use from several
// threads at once.
class LinearRec709Converter {
public:
    // Integer samples run from 0 to largestCode (the light of every code is tabulated); 0 for float
    // signals, which run from 0 to 1.
    LinearRec709Converter(const ColourEncoding& encoding, int largestCode);

    // `count` pixels of `channels` values each (red, green, blue first; the rest, such as alpha, are
    // skipped). Return how many components came out negative.
    std::size_t fromCodes(const std::uint16_t* codes, int channels, std::size_t count, float* rgbx) const;
    std::size_t fromSignals(const float* signals, int channels, std::size_t count, float* rgbx) const;

    // The source-to-Rec.709 matrix, row by row.
    const double* matrix() const { return toRec709; }

private:
    float light(float signal) const;
    std::size_t finish(float* rgbx, std::size_t count) const;

    TransferCurve transfer;
    double exponent;
    double toRec709[9];
    bool identity;
    // The luminance of the source primaries, for HLG's system gamma.
    double luminance[3];
    std::vector<float> codeLight;
};
