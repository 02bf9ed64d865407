#pragma once

#include "DecodedImage.h"

#include <cstdint>
#include <vector>

// What an RGBE panorama says about the light it casts, gathered in one pass over its pixels.
// Luminance is 0.2126 R + 0.7152 G + 0.0722 B of the decoded values, in the file's units. An image on the
// sphere (see PixelSphere: a 2:1 or placed equirectangular panorama, a cube map, a cross, an angular
// map) weighs each pixel by the solid angle it covers, and the sphere no pixel covers counts as black;
// directions are the panorama's own (azimuth 0 at the centre of an equirectangular image, growing to the
// right; elevation 90 straight up). Any other image weighs each pixel alike and has no illuminance.

// Luminance histogram over log2 luminance, weights as shares of the sphere (or of the pixels).
struct LuminanceHistogram {
    static constexpr int binsPerStop = 8;
    // log2 luminance at the lower edge of bins[0]; bins[i] covers binsPerStop-ths of a stop from there.
    double firstStop = 0;
    std::vector<double> bins;
    // The share of black pixels (and those too dark for a float, below 2^-126), not in any bin.
    double blackShare = 0;
};

// The brightest compact region: the pixels joined to the brightest one, no more than 3 stops darker and
// within 10 degrees of it.
struct BrightestLight {
    bool found = false;
    // Luminance-weighted centre of the region: direction, and the image position it falls on (pixels,
    // fractional).
    double column = 0;
    double row = 0;
    double azimuthDegrees = 0;
    double elevationDegrees = 0;
    double peakLuminance = 0;
    // Pixels whose luminance equals the peak; many of them mean a clipped highlight.
    std::int64_t peakPixels = 0;
    bool looksClipped = false;
    // The region's solid angle (sr; share of the pixels times 4 pi for an image not on the sphere), the
    // illuminance it alone gives an upward plane, and that as a share of the panorama's.
    double solidAngle = 0;
    double illuminance = 0;
    double illuminanceShare = 0;
};

struct SphereStatistics {
    bool computed = false;
    bool onSphere = false;
    // Solid-angle weighted mean luminance (plain mean for an image not on the sphere).
    double meanLuminance = 0;
    // Illuminance of an upward horizontal plane, E = integral of L cos(theta) over the upper hemisphere;
    // and the share of it from the brightest 1 % of the sphere. 0 for an image not on the sphere.
    double illuminance = 0;
    double brightestPercentShare = 0;
    LuminanceHistogram histogram;
    BrightestLight light;
};

// Pixels at this many or more sharing the largest luminance make the light look clipped.
constexpr std::int64_t clippedPeakPixels = 4;

// The statistics of an RGBE image (pixels outside its dataRect are black and not read), laid out on the
// sphere as its placement says (unset: equirectangular), or as `placement` says.
SphereStatistics computeSphereStatistics(const DecodedImage& rgbeImage);
SphereStatistics computeSphereStatistics(const DecodedImage& rgbeImage, const SpherePlacement& placement);

// The luminance of one RGBE pixel: (mantissa + 0.5) 2^(E - 136) per channel, a zero mantissa 0, E = 0 black.
double rgbeLuminance(const std::uint8_t* rgbe);
