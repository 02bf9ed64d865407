#pragma once

#include "Overlay.h"
#include "TexelProbe.h"

#include <QString>

#include <array>
#include <vector>

// RADIANCE decoding of stored RGBE bytes exactly as the viewer shader does it:
// (mantissa + 0.5) * 2^(E - 136), 0 for a mantissa of 0, and black for E = 0.
std::array<double, 3> decodeRGBE(const std::array<unsigned char, 4>& rgbe);

// Whether an image's luminance mean comes from lit pixels: an image whose pixels are all black has
// none, and its mean is then not a positive finite number (NaN, or 0).
bool holdsLitPixels(double luminanceMean);

// Rec. 709 luminance of linear R, G, B.
double luminance709(const std::array<double, 3>& rgb);

// The values of a texel as one line: "x=<x> y=<y> R=<r> G=<g> B=<b>", the values 0 to 255 for 8-bit
// images; for RGBE images the decoded linear values with 6 significant digits, followed by
// " L=<luminance> EV=<ev>", where EV is log2(luminance / luminanceMean) with one decimal, or by
// " L=0 (the image holds no lit pixels)" when it has none (see holdsLitPixels). This is what Ctrl+C
// copies, so its form stays fixed.
QString texelValuesLine(const TexelSample& sample, bool isRGBE, double luminanceMean);

// The readout as drawn: the values line, or "outside the image" over the black margins.
QString readoutText(const TexelSample& sample, bool isRGBE, double luminanceMean);

// A drawn line with the width of its text.
struct MeasuredLine {
    OverlayLine line;
    int width = 0;
};

// Where the readout line goes: right-aligned 10 pixels from the right edge on the baseline of the
// overlay's bottom line, moved up one line height at a time while it would cover an overlay line.
OverlayLine readoutPlacement(const QString& text, int textWidth, int widgetWidth, int widgetHeight,
                             const std::vector<MeasuredLine>& overlay);
