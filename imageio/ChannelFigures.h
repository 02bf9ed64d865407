#pragma once

#include "DecodedImage.h"

#include <array>
#include <atomic>
#include <cstdint>

// The smallest, the largest and the mean value of one channel over an area.
struct ChannelRange {
    double min = 0;
    double max = 0;
    double mean = 0;
};

// Figures per channel of an area of an image, of its values as the viewer decodes them: RGBE pixels as
// (m + 0.5) 2^(E - 136) (a mantissa of 0 as 0), 8-bit pixels as their stored bytes (0 to 255).
// Luminance is 0.2126 R + 0.7152 G + 0.0722 B of the same values.
struct ChannelFigures {
    std::array<ChannelRange, 3> rgb;
    ChannelRange luminance;
    PixelRect area;              // the area the figures are of, inside the image
    std::int64_t pixelCount = 0; // 0: the area holds no pixel of the image, the ranges are all 0
};

// The figures over `area` clipped to the image; `cancel`, when set, stops the pass between rows and the
// function then throws DecodeCancelled.
ChannelFigures channelFigures(const DecodedImage& image, const PixelRect& area,
                              const std::atomic<bool>* cancel = nullptr);
