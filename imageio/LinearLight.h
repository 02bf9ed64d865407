#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// What readers of integer and float samples need to hand linear Rec.709 light to the viewer: undoing a
// transfer curve, converting primaries, and rows of linear floats stored as RGBE.

// The sRGB transfer curve undone (IEC 61966-2-1): encoded 0..1 to linear 0..1.
float srgbToLinear(float encoded);

// How integer samples encode light.
struct Transfer {
    enum class Kind { Srgb, Power } kind = Kind::Srgb;
    // For Power: linear = encoded ^ exponent (a PNG gAMA of 0.5 gives exponent 2).
    double exponent = 1;
};

// linear light for every value of an unsigned integer sample of `bits` bits (1 to 16): value / (2^bits - 1)
// through the transfer.
std::vector<float> linearTable(int bits, Transfer transfer);

// CIE xy chromaticities of a file's red, green and blue primaries and of its white.
struct Chromaticities {
    std::array<float, 2> red, green, blue, white;
};

// Takes linear RGB (or CIE XYZ) to linear Rec.709: out[i] = sum over j of m[i][j] in[j].
struct ColourMatrix {
    std::array<std::array<float, 3>, 3> m;
    void apply(float* rgb) const {
        const float r = rgb[0], g = rgb[1], b = rgb[2];
        for (int i = 0; i < 3; ++i)
            rgb[i] = m[i][0] * r + m[i][1] * g + m[i][2] * b;
    }
};

// The conversion from the chromaticities to Rec.709, the same as the OpenEXR reader's (through XYZ,
// each white mapped to the other); none when they are Rec.709's within 0.001. Throws
// std::invalid_argument when they describe no RGB space (a degenerate triangle).
std::optional<ColourMatrix> rec709From(const Chromaticities& primaries);

// CIE XYZ (D65 white at Y = 1) to linear Rec.709.
ColourMatrix rec709FromXyz();

// count pixels of four floats (red, green, blue, ignored), each converted in place.
void applyToRows(const ColourMatrix& matrix, float* rgbx, std::size_t count);
