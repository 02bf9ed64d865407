#pragma once

// The tables and sums the sphere statistics are gathered with, shared by the pass over the pixels
// (LoadStatistics.cpp) and the finishing of the statistics (SphereStatistics.cpp).

#include "DecodedImage.h"
#include "PixelSphere.h"
#include "SphereStatistics.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace sphere_sums {

constexpr double pi = 3.14159265358979323846;
// Eighths of a stop over the float range: a float's exponent and, looked up from its top seven mantissa
// bits, the eighth of the octave they lie in.
constexpr int binsPerStop = LuminanceHistogram::binsPerStop;
constexpr int binCount = 256 * binsPerStop;

// Luminance weights of the linear channels, in single precision.
constexpr float luminanceRed = 0.2126f, luminanceGreen = 0.7152f, luminanceBlue = 0.0722f;

// Luminance of an RGBE pixel in single precision from four table look-ups: each channel's (m + 0.5) times
// its weight (0 for m = 0), summed red, green, blue in that order, times 2^(E - 136) (0 for E = 0). The
// entries are the float operations the eight-pixel path does, so both give the same bits.
struct LuminanceTables {
    std::array<float, 256> red{}, green{}, blue{}, scale{};
    LuminanceTables() {
        for (int m = 1; m < 256; ++m) {
            const float value = static_cast<float>(m) + 0.5f;
            red[std::size_t(m)] = value * luminanceRed;
            green[std::size_t(m)] = value * luminanceGreen;
            blue[std::size_t(m)] = value * luminanceBlue;
        }
        for (int e = 1; e < 256; ++e)
            scale[std::size_t(e)] = static_cast<float>(std::ldexp(1.0, e - 136));
    }
    float operator()(const std::uint8_t* p) const {
        return (red[p[0]] + green[p[1]] + blue[p[2]]) * scale[p[3]];
    }
};

struct OctaveEighths {
    std::array<std::uint8_t, 128> of{};
    OctaveEighths() {
        for (int j = 0; j < 128; ++j)
            of[std::size_t(j)] =
                static_cast<std::uint8_t>(std::floor(binsPerStop * std::log2(1 + (j + 0.5) / 128)));
    }
    // The bin of a non-negative float from its bits.
    int binOfBits(std::uint32_t bits) const {
        return static_cast<int>((bits >> 23) * binsPerStop + of[(bits >> 16) & 127]);
    }
    int binOf(float luminance) const {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &luminance, sizeof bits);
        return binOfBits(bits);
    }
};

// Solid angle of one pixel of each row and the weight cos(theta) d(omega) of its part in the upper
// hemisphere, for images whose rows weigh alike (PixelSphere::rowsUniform).
struct RowWeights {
    std::vector<double> solidAngle, upward;
    explicit RowWeights(const PixelSphere& sphere, int height)
        : solidAngle(std::size_t(height)), upward(std::size_t(height)) {
        for (int y = 0; y < height; ++y) {
            const PixelWeight weight = sphere.weight(0, y);
            solidAngle[std::size_t(y)] = weight.solidAngle;
            upward[std::size_t(y)] = weight.upward;
        }
    }
};

} // namespace sphere_sums

// What the pass over the pixels hands the finishing: per histogram bin the solid angle of its pixels
// (the black pixels outside the data rectangle and the sphere no pixel covers included) and their
// upward-weighted luminance; the solid-angle and upward-weighted luminance sums; the largest luminance, its
// first pixel in row order and how many pixels share it (peak -1 when no pixel was read).
struct SphereSums {
    std::vector<double> solidAngleBins = std::vector<double>(sphere_sums::binCount);
    std::vector<double> upwardBins = std::vector<double>(sphere_sums::binCount);
    double weightedSum = 0;
    double illuminance = 0;
    float peak = -1;
    std::int64_t peakPixels = 0;
    int peakX = 0, peakY = 0;
};

// The statistics of an RGBE image from its sums (the brightest light's region is grown from its pixels).
SphereStatistics finishSphereStatistics(const DecodedImage& rgbeImage, const PixelSphere& sphere,
                                        const SphereSums& sums);
