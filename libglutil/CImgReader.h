#pragma once

#include "DecodedImage.h"

#include <cstdio>
#include <string>

// The generic reader for 8-bit images, built on CImg's in-process decoders (JPEG, PNG, TIFF, PNM,
// BMP), chosen by the name's extension or else by the file's leading bytes. CImg's routes through
// external converters (ImageMagick, GraphicsMagick, dcraw, Ghostscript, ffmpeg...) are never used:
// a file name can never reach a command line. Throws CImg's exceptions, prefixed with the name.
DecodedImage readImageFile(const std::string& fileName);

// A PNM image read from an open stream (a pipe or standard input); the stream is not closed.
// Errors are prefixed with sourceName.
DecodedImage readPnmStream(std::FILE* stream, const std::string& sourceName);

// Interleaves planar 8-bit channels (all of channel 0, then all of channel 1, ...) into RGB pixels:
// one channel (grey) and two (grey, alpha) repeat the grey value, four or more drop the rest. Each
// channel holds `depth` slices of width x height (the pages of a multi-page file); only the first
// slice is taken.
DecodedImage interleaveAsRgb(const unsigned char* planes, int width, int height, int channels, int depth = 1);
