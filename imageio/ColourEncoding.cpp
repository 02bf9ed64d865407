#include "ColourEncoding.h"

#include "FormatString.h"

#include <cmath>

namespace {

constexpr double d65[2] = {0.3127, 0.3290};

Chromaticities chromaticities(double rx, double ry, double gx, double gy, double bx, double by,
                              const double (&white)[2]) {
    return {{rx, ry}, {gx, gy}, {bx, by}, {white[0], white[1]}};
}

bool same(const double (&a)[2], const double (&b)[2]) {
    return std::abs(a[0] - b[0]) < 1e-4 && std::abs(a[1] - b[1]) < 1e-4;
}

} // namespace

Chromaticities rec709Chromaticities() {
    return chromaticities(0.640, 0.330, 0.300, 0.600, 0.150, 0.060, d65);
}

ColourEncoding cicpColourEncoding(int primaries, int transfer) {
    // Chromaticities of H.273's colour_primaries table.
    constexpr double illuminantC[2] = {0.310, 0.316};
    constexpr double dciWhite[2] = {0.314, 0.351};
    constexpr double equalEnergy[2] = {1.0 / 3, 1.0 / 3};
    ColourEncoding encoding;
    std::string assumed;
    switch (primaries) {
    case 1:
        encoding.primaries = rec709Chromaticities();
        encoding.primariesName = "BT.709";
        break;
    case 4:
        encoding.primaries = chromaticities(0.67, 0.33, 0.21, 0.71, 0.14, 0.08, illuminantC);
        encoding.primariesName = "BT.470 System M";
        break;
    case 5:
        encoding.primaries = chromaticities(0.64, 0.33, 0.29, 0.60, 0.15, 0.06, d65);
        encoding.primariesName = "BT.601 625-line";
        break;
    case 6:
    case 7:
        encoding.primaries = chromaticities(0.630, 0.340, 0.310, 0.595, 0.155, 0.070, d65);
        encoding.primariesName = "BT.601 525-line";
        break;
    case 8:
        encoding.primaries = chromaticities(0.681, 0.319, 0.243, 0.692, 0.145, 0.049, illuminantC);
        encoding.primariesName = "generic film";
        break;
    case 9:
        encoding.primaries = chromaticities(0.708, 0.292, 0.170, 0.797, 0.131, 0.046, d65);
        encoding.primariesName = "BT.2020";
        break;
    case 10:
        encoding.primaries = chromaticities(1, 0, 0, 1, 0, 0, equalEnergy);
        encoding.primariesName = "CIE XYZ";
        break;
    case 11:
        encoding.primaries = chromaticities(0.680, 0.320, 0.265, 0.690, 0.150, 0.060, dciWhite);
        encoding.primariesName = "DCI-P3";
        break;
    case 12:
        encoding.primaries = chromaticities(0.680, 0.320, 0.265, 0.690, 0.150, 0.060, d65);
        encoding.primariesName = "Display P3";
        break;
    case 22:
        encoding.primaries = chromaticities(0.630, 0.340, 0.295, 0.605, 0.155, 0.077, d65);
        encoding.primariesName = "EBU 3213";
        break;
    default:
        encoding.primaries = rec709Chromaticities();
        encoding.primariesName = "BT.709";
        assumed = primaries == 2 ? "primaries unspecified" : formatString("primaries %d unknown", primaries);
    }
    switch (transfer) {
    case 1:
    case 6:
    case 14:
    case 15:
        encoding.transfer = TransferCurve::Bt709;
        encoding.transferName = "BT.709";
        break;
    case 4:
        encoding.transfer = TransferCurve::Power;
        encoding.exponent = 2.2;
        encoding.transferName = "gamma 2.2";
        break;
    case 5:
        encoding.transfer = TransferCurve::Power;
        encoding.exponent = 2.8;
        encoding.transferName = "gamma 2.8";
        break;
    case 8:
        encoding.transfer = TransferCurve::Linear;
        encoding.transferName = "linear";
        break;
    case 13:
        encoding.transfer = TransferCurve::Srgb;
        encoding.transferName = "sRGB";
        break;
    case 16:
        encoding.transfer = TransferCurve::Pq;
        encoding.transferName = "PQ";
        break;
    case 18:
        encoding.transfer = TransferCurve::Hlg;
        encoding.transferName = "HLG";
        break;
    default:
        encoding.transfer = TransferCurve::Srgb;
        encoding.transferName = "sRGB";
        const std::string what =
            transfer == 2 ? "transfer unspecified" : formatString("transfer %d unknown", transfer);
        assumed += (assumed.empty() ? "" : ", ") + what;
    }
    if (!assumed.empty())
        encoding.assumption = assumed + formatString(": taken as %s primaries and %s transfer",
                                                     encoding.primariesName, encoding.transferName);
    return encoding;
}

bool isSrgbLike(const ColourEncoding& encoding) {
    const Chromaticities rec709 = rec709Chromaticities();
    const Chromaticities& p = encoding.primaries;
    return same(p.red, rec709.red) && same(p.green, rec709.green) && same(p.blue, rec709.blue) &&
           same(p.white, rec709.white) &&
           (encoding.transfer == TransferCurve::Srgb || encoding.transfer == TransferCurve::Bt709);
}

std::string describeEncoding(const ColourEncoding& encoding) {
    std::string text = formatString("%s primaries, %s transfer", encoding.primariesName, encoding.transferName);
    if (!encoding.assumption.empty()) text += " (" + encoding.assumption + ")";
    return text;
}
