#pragma once

#include "ColourEncoding.h"
#include "DecodeControl.h"
#include "DecodedImage.h"
#include "LinearRec709.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Where the library readers put HDR pixels: rows of linear Rec.709 light (RGBX floats), held in the
// pipeline's HDR layout, RGBE. RGBE has no negative values: components below 0 become 0.
class IccToLinearRec709;

class LinearLightImage {
public:
    LinearLightImage(int width, int height);

    // Stores `count` pixels from (x, y) on, along the row; `negative` is how many of their components
    // were below 0. Different pixels may be stored from different threads at once.
    void store(const float* rgbx, int x, int y, std::size_t count, std::size_t negative);
    // The image, with notes saying what was decoded (`decoded`, e.g. "10-bit AVIF"), from which colour
    // encoding, and what was clamped.
    DecodedImage finish(const std::string& decoded, const ColourEncoding& encoding);
    // The same for pixels converted through an embedded ICC profile.
    DecodedImage finish(const std::string& decoded, const IccToLinearRec709& profile);

    int width() const { return image.width; }
    int height() const { return image.height; }

private:
    DecodedImage finishWith(std::string note);
    DecodedImage image;
    std::atomic<std::size_t> negativeComponents{0};
};

// Converts rows of integer samples (`channels` values of `sampleBytes` bytes, 1 or 2, a pixel;
// `rowStride` bytes from one row to the next) into `image` in bands, asking `control` between bands.
void storeCodeRows(const std::uint8_t* rows, std::size_t rowStride, int channels, int sampleBytes,
                   const LinearRec709Converter& converter, LinearLightImage& image,
                   const DecodeControl& control);
// The same through an embedded ICC profile, with codes from 0 to largestCode.
void storeCodeRows(const std::uint8_t* rows, std::size_t rowStride, int channels, int sampleBytes,
                   int largestCode, const IccToLinearRec709& profile, LinearLightImage& image,
                   const DecodeControl& control);

// The note of an 8-bit image shown as stored: "8-bit WebP, BT.709 primaries, sRGB transfer".
std::string storedAsIsNote(const std::string& decoded, const ColourEncoding& encoding);
