#pragma once

#include "Overlay.h"
#include "StoredPixelReader.h"
#include "TexelProbe.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <vector>

// RADIANCE decoding of stored RGBE bytes exactly as the viewer shader does it:
// (mantissa + 0.5) * 2^(E - 136), 0 for a mantissa of 0, and black for E = 0.
std::array<double, 3> decodeRGBE(const std::array<unsigned char, 4>& rgbe);

// Whether an image's luminance mean comes from lit pixels: an image whose pixels are all black has
// none, and its mean is then not a positive finite number (NaN, or 0).
bool holdsLitPixels(double luminanceMean);

// Rec. 709 luminance of linear R, G, B.
double luminance709(const std::array<double, 3>& rgb);

// What the readout knows of the pixel under the pointer.
struct ReadoutInput {
    TexelSample sample;
    bool isRGBE = false;
    double luminanceMean = 0;
    // The file's own values there, for the formats whose texture only approximates them.
    std::optional<StoredPixel> stored;
    // The image's size: a 2:1 image is a panorama, and the direction of the pixel is given too.
    int imageWidth = 0;
    int imageHeight = 0;
};

// The readout's fields, each "name=value": x and y (0-based from the top-left pixel); for a 2:1 image
// lon and lat, the direction of the pixel's centre in degrees with two decimals (longitude 0 at the
// image's centre column, growing to the right up to 180 at its right edge; latitude 90 at the top
// edge); then the values: the file's own channels when stored values are given ("R=0.001" as stored,
// "diffuse.R=..." for a layer), else the bytes of 8-bit images or the decoded RGBE values with 6
// significant digits. For HDR images "L=<luminance>" (Rec. 709, 6 significant digits) and
// "EV=<log2(L / luminanceMean)>" with one decimal; a black pixel reads "EV=-inf (black)", NaN and
// infinite values "nan", "inf", "-inf"; without lit pixels the L field ends in "(the image holds no lit
// pixels)" and there is no EV. When the file cannot give its values (changed, gone, outside its data
// window) a field in parentheses says so in their place.
QStringList readoutFields(const ReadoutInput& input);

// The pixel's stored values alone, as readoutFields gives them, without the names: one per channel
// ("0.25", "128"), or the field that says why there are none; for the text drawn inside each pixel.
QStringList storedValueTexts(const ReadoutInput& input);

// The copied line: the fields separated by tabs, so that they paste into separate cells.
QString copiedReadout(const ReadoutInput& input);

// The pixel's colour as the readout gives it, in numbers: the file's R, G, B values (its luminance in
// all three when it has no such channels), the decoded RGBE values, or for 8-bit images the bytes
// decoded to linear light (0 to 1, through the sRGB curve).
std::array<double, 3> readoutColour(const ReadoutInput& input);

// The readout of the shown image against the reference at the same direction: the shown image's fields,
// the reference's prefixed "ref." ("ref=(outside the image)" where the reference shows nothing), then
// shown minus reference as "diff.R", "diff.G", "diff.B" and "diff.L" (Rec. 709 luminance of the three).
// Between two HDR images the difference is in the files' units; with an 8-bit image in the pair, in
// linear light as the view compares them: each HDR value times hdrScale (the exposure both are shown
// with), 8-bit values through the sRGB curve.
struct ComparedReadoutInput {
    ReadoutInput shown;
    ReadoutInput reference;
    bool shownIsHDR = false;
    bool referenceIsHDR = false;
    double hdrScale = 1;
};
QStringList comparedReadoutFields(const ComparedReadoutInput& input);

// The fields separated by spaces: the readout as one line of text.
QString readoutLine(const ReadoutInput& input);

// The readout as drawn: its line, or "outside the image" over the black margins.
QString readoutText(const ReadoutInput& input);

// The older form, for an image without stored values or size: readoutLine and readoutText of it.
QString texelValuesLine(const TexelSample& sample, bool isRGBE, double luminanceMean);
QString readoutText(const TexelSample& sample, bool isRGBE, double luminanceMean);

// A line of text broken at spaces into lines no wider than maxWidth as textWidth measures them (a
// single word wider than that keeps a line of its own).
QStringList wrapText(const QString& text, int maxWidth, const std::function<int(const QString&)>& textWidth);

// A drawn line with the width of its text.
struct MeasuredLine {
    OverlayLine line;
    int width = 0;
};

// Where the readout line goes: right-aligned 10 pixels from the right edge on the baseline of the
// overlay's bottom line, moved up one line height at a time while it would cover the box of an overlay
// line (lines one below the other share a box as wide as the widest of them).
OverlayLine readoutPlacement(const QString& text, int textWidth, int widgetWidth, int widgetHeight,
                             const std::vector<MeasuredLine>& overlay);

// The same for several lines, each right-aligned, one line height apart, the last on the bottom line;
// the block moves up while any of its lines would cover an overlay line. bottomSpace keeps that many
// pixels at the bottom free (the false-colour legend).
std::vector<OverlayLine> readoutBlockPlacement(const std::vector<MeasuredLine>& lines, int widgetWidth,
                                               int widgetHeight, const std::vector<MeasuredLine>& overlay,
                                               int bottomSpace = 0);
