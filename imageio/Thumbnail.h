#pragma once

#include "DecodeControl.h"
#include "DecodedImage.h"

#include <cstdint>
#include <string>
#include <vector>

// A small picture of an image for the list of open images, in 8-bit sRGB, with the image's own size.
struct Thumbnail {
    int width = 0; // of `rgb`; 0 when there is no picture (only the size is known)
    int height = 0;
    std::vector<std::uint8_t> rgb; // rows top to bottom, 3 bytes a pixel
    int imageWidth = 0;
    int imageHeight = 0;
};

// The longest side of the list's thumbnails, in pixels.
constexpr int thumbnailSide = 64;

// The image scaled down so that its longest side is at most maxSide: each pixel averages a grid of up
// to 8 x 8 samples of the area it covers, so that a large image costs a bounded time. RGBE pixels are
// averaged in linear light and shown through x / (1 + x), which keeps the highlights of an HDR image.
Thumbnail thumbnailOf(const DecodedImage& image, int maxSide);

// What a thumbnail can be had for without decoding the whole image: a JPEG decoded at a reduced scale
// (libjpeg scales by up to 1/8 in its inverse transform), any other format only its size, from the
// header (the decoding stops there). Throws what loadImageFile throws for a file it cannot read.
Thumbnail readThumbnail(const std::string& fileName, int maxSide, const DecodeControl& control = {});
