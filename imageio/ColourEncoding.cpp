/*
 * Turns a pair of CICP code points into a colour encoding by looking each up in its own table, and
 * answers questions about the result. A code without a row falls back to a default row, and the
 * fallback is recorded in words in the encoding's assumption. The comparison with sRGB works on
 * the chromaticities and the curve, not on names or codes, so an encoding filled in by fallback is
 * judged like a declared one.
 */
#include "ColourEncoding.h"

#include "FormatString.h"

#include <cmath>

namespace {

constexpr double d65[2] = {0.3127, 0.3290};

Chromaticities chromaticities(double rx, double ry, double gx, double gy, double bx, double by,
                              const double (&white)[2]) {
    return {{rx, ry}, {gx, gy}, {bx, by}, {white[0], white[1]}};
}

// Both coordinates must differ by less than 0.0001, which absorbs rounding: 0.31271 matches
// 0.3127, while 0.3130 does not.
bool same(const double (&a)[2], const double (&b)[2]) {
    return std::abs(a[0] - b[0]) < 1e-4 && std::abs(a[1] - b[1]) < 1e-4;
}

} // namespace

namespace {

constexpr double illuminantC[2] = {0.310, 0.316};
constexpr double dciWhite[2] = {0.314, 0.351};
constexpr double equalEnergy[2] = {1.0 / 3, 1.0 / 3};

// H.273's colour_primaries table.
struct CicpPrimaries {
    int code;
    Chromaticities chromaticities;
    const char* name;
};
// The first row doubles as the fallback and as the Rec.709 reference, so BT.709 must stay first;
// the other rows are found by code.
const CicpPrimaries cicpPrimaries[] = {
    {1, chromaticities(0.640, 0.330, 0.300, 0.600, 0.150, 0.060, d65), "BT.709"},
    {4, chromaticities(0.67, 0.33, 0.21, 0.71, 0.14, 0.08, illuminantC), "BT.470 System M"},
    {5, chromaticities(0.64, 0.33, 0.29, 0.60, 0.15, 0.06, d65), "BT.601 625-line"},
    {6, chromaticities(0.630, 0.340, 0.310, 0.595, 0.155, 0.070, d65), "BT.601 525-line"},
    {7, chromaticities(0.630, 0.340, 0.310, 0.595, 0.155, 0.070, d65), "SMPTE 240M"},
    {8, chromaticities(0.681, 0.319, 0.243, 0.692, 0.145, 0.049, illuminantC), "generic film"},
    {9, chromaticities(0.708, 0.292, 0.170, 0.797, 0.131, 0.046, d65), "BT.2020"},
    {10, chromaticities(1, 0, 0, 1, 0, 0, equalEnergy), "CIE XYZ"},
    {11, chromaticities(0.680, 0.320, 0.265, 0.690, 0.150, 0.060, dciWhite), "DCI-P3"},
    {12, chromaticities(0.680, 0.320, 0.265, 0.690, 0.150, 0.060, d65), "Display P3"},
    {22, chromaticities(0.630, 0.340, 0.295, 0.605, 0.155, 0.077, d65), "EBU 3213"},
};

// H.273's transfer_characteristics that the viewer decodes.
struct CicpTransfer {
    int code;
    TransferCurve curve;
    // Stays 1 in the rows whose curve is not Power.
    double exponent;
    const char* name;
};
// The fallback is picked by position, index 5, so a row added or removed above sRGB changes it.
// Codes 1, 6, 14 and 15 share one curve and differ in the name shown.
const CicpTransfer cicpTransfers[] = {
    {1, TransferCurve::Bt709, 1, "BT.709"},
    {4, TransferCurve::Power, 2.2, "gamma 2.2"},
    {5, TransferCurve::Power, 2.8, "gamma 2.8"},
    {6, TransferCurve::Bt709, 1, "BT.601"},
    {8, TransferCurve::Linear, 1, "linear"},
    {13, TransferCurve::Srgb, 1, "sRGB"},
    {14, TransferCurve::Bt709, 1, "BT.2020"},
    {15, TransferCurve::Bt709, 1, "BT.2020"},
    {16, TransferCurve::Pq, 1, "PQ"},
    {18, TransferCurve::Hlg, 1, "HLG"},
};

} // namespace

Chromaticities rec709Chromaticities() {
    return cicpPrimaries[0].chromaticities;
}

ColourEncoding cicpColourEncoding(int primaries, int transfer) {
    ColourEncoding encoding;
    std::string assumed;
    // Starting at the fallback keeps the pointer valid when no row matches. Comparing its code
    // with the requested one afterwards tells a match from a fallback.
    const CicpPrimaries* knownPrimaries = &cicpPrimaries[0];
    for (const CicpPrimaries& candidate : cicpPrimaries)
        if (candidate.code == primaries) knownPrimaries = &candidate;
    if (knownPrimaries->code != primaries)
        assumed = primaries == 2 ? "primaries unspecified" : formatString("primaries %d unknown", primaries);
    encoding.primaries = knownPrimaries->chromaticities;
    encoding.primariesName = knownPrimaries->name;

    const CicpTransfer* knownTransfer = &cicpTransfers[5]; // sRGB
    for (const CicpTransfer& candidate : cicpTransfers)
        if (candidate.code == transfer) knownTransfer = &candidate;
    // Primaries and transfer fall back independently. Codes 2 and 3 give "primaries unspecified,
    // transfer 3 unknown: taken as BT.709 primaries and sRGB transfer"; codes 9 and 2 keep BT.2020
    // and report the transfer alone.
    if (knownTransfer->code != transfer)
        assumed +=
            (assumed.empty() ? "" : ", ") + (transfer == 2 ? std::string("transfer unspecified")
                                                           : formatString("transfer %d unknown", transfer));
    encoding.transfer = knownTransfer->curve;
    encoding.exponent = knownTransfer->exponent;
    encoding.transferName = knownTransfer->name;
    if (!assumed.empty())
        encoding.assumption = assumed + formatString(": taken as %s primaries and %s transfer",
                                                     encoding.primariesName, encoding.transferName);
    return encoding;
}

bool isSrgbLike(const ColourEncoding& encoding) {
    const Chromaticities rec709 = rec709Chromaticities();
    const Chromaticities& p = encoding.primaries;
    // All four points must match: the BT.601 625-line primaries share red, blue and white with
    // BT.709, but their green x of 0.29 against 0.30 makes this false.
    return same(p.red, rec709.red) && same(p.green, rec709.green) && same(p.blue, rec709.blue) &&
           same(p.white, rec709.white) &&
           (encoding.transfer == TransferCurve::Srgb || encoding.transfer == TransferCurve::Bt709);
}

std::string describeEncoding(const ColourEncoding& encoding) {
    std::string text =
        formatString("%s primaries, %s transfer", encoding.primariesName, encoding.transferName);
    if (!encoding.assumption.empty()) text += " (" + encoding.assumption + ")";
    return text;
}
