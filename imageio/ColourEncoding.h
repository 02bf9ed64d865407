#pragma once

#include <string>

// CIE 1931 xy chromaticities of three primaries and their white point.
struct Chromaticities {
    double red[2];
    double green[2];
    double blue[2];
    double white[2];
};

// How stored signal values (0 to 1) map to light.
enum class TransferCurve {
    Srgb,   // IEC 61966-2-1
    Bt709,  // the camera curve of BT.709, BT.601 and BT.2020
    Linear, // values are light as they are
    Pq,     // SMPTE ST 2084: absolute, 1 is 10000 cd/m²
    Hlg,    // BT.2100 hybrid log-gamma, shown as on a 1000 cd/m² display
    Power,  // light = signal ^ exponent
};

// The colour space a decoder's RGB samples are in, as the file declares it.
struct ColourEncoding {
    Chromaticities primaries;
    std::string primariesName; // "BT.709", "BT.2020", "Display P3", ...
    TransferCurve transfer = TransferCurve::Srgb;
    double exponent = 1;      // of TransferCurve::Power
    std::string transferName; // "sRGB", "PQ", "HLG", "linear", ...
    // What the file left open or declared in a way the viewer does not know, and what was taken instead;
    // empty when everything was declared and known.
    std::string assumption;
};

// BT.709 (sRGB) primaries with the D65 white point.
Chromaticities rec709Chromaticities();

// The encoding that CICP code points (ITU-T H.273) colour_primaries and transfer_characteristics name.
// Unspecified or unknown codes are taken as BT.709 primaries and the sRGB curve, said in `assumption`.
ColourEncoding cicpColourEncoding(int primaries, int transfer);

// True for BT.709 primaries with D65 white and the sRGB or BT.709 curve: 8-bit samples in it are shown
// as they are stored.
bool isSrgbLike(const ColourEncoding& encoding);

// "BT.2020 primaries, PQ transfer", with the assumption when there is one.
std::string describeEncoding(const ColourEncoding& encoding);
