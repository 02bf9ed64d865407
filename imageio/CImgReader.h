#pragma once

#include "DecodeControl.h"
#include "DecodedImage.h"

#include <cstdio>
#include <string>

// The formats read through CImg's in-process decoders.
enum class CImgFormat { Bmp, Pnm };

// The generic reader for the 8-bit formats no dedicated reader covers (BMP, PNM), built on CImg's
// in-process decoders; the caller says which format the file holds (the format table decides). CImg's routes through external converters
// (ImageMagick, GraphicsMagick, dcraw, Ghostscript, ffmpeg...) are never used: a file name can never
// reach a command line. The size in the file's header goes to `control` before CImg allocates
// anything. Throws CImg's exceptions, prefixed with the name.
DecodedImage readImageFile(const std::string& fileName, CImgFormat format, const DecodeControl& control = {});

// A PNM image read from an open stream (a pipe or standard input); the stream is not closed.
// Errors are prefixed with sourceName. The size reaches `control` once the image is read (a stream's
// header cannot be read twice); such images are camera previews at an eighth of their size.
DecodedImage readPnmStream(std::FILE* stream, const std::string& sourceName,
                           const DecodeControl& control = {});

// Interleaves planar 8-bit channels (all of channel 0, then all of channel 1, ...) into RGB pixels:
// one channel (grey) and two (grey, alpha) repeat the grey value, four or more drop the rest. Each
// channel holds `depth` slices of width x height (the pages of a multi-page file); only the first
// slice is taken.
DecodedImage interleaveAsRgb(const unsigned char* planes, int width, int height, int channels, int depth = 1);
