#pragma once

#include "DecodeControl.h"
#include "DecodedImage.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Decodes a JPEG file into RGB bytes at full size; grayscale, CMYK and YCCK files are converted to RGB.
// The picture is turned and mirrored as its EXIF orientation tag says (a file without one is as stored).
// A file with a gain map (Ultra HDR, ISO 21496-1 metadata in XMP) gives the HDR rendition at the map's
// full headroom as linear light in RGBE, or its SDR base when control.gainMapBaseOnly asks for it; a
// map that cannot be used leaves the SDR base, with a note that says why.
// Throws std::runtime_error when the file cannot be opened, libjpeg reports a fatal error (its message
// is part of the text), the colour space is none of those, or the image exceeds 2^31 - 1 bytes.
// Warnings about recoverable damage go to libjpeg's standard message output and decoding goes on.
// `control` checks the size before pixels are allocated, may cancel between bands of rows, and hears
// the progress.
DecodedImage decodeJpegImage(const std::string& fileName, const DecodeControl& control = {});

// The same decoding from the file's bytes in memory; `fileName` only names the data in messages.
DecodedImage decodeJpegImage(const std::uint8_t* data, std::size_t size, const std::string& fileName,
                             const DecodeControl& control = {});

// A JPEG decoded at a reduced scale, for a thumbnail: by the largest of 1/1, 1/2, 1/4 and 1/8 that keeps
// the longer side at least minSide (the inverse transform skips what the scale drops). The full size is
// the image's as decodeJpegImage would give it, turned as the EXIF orientation says.
struct JpegPreview {
    DecodedImage image;
    int fullWidth = 0;
    int fullHeight = 0;
};
JpegPreview decodeJpegPreview(const std::string& fileName, int minSide, const DecodeControl& control = {});
// The picture as stored, and nothing else: no orientation, profile, gain map or placement (a gain map's
// own picture).
DecodedImage decodeJpegSamples(const std::uint8_t* data, std::size_t size, const std::string& fileName,
                               const DecodeControl& control = {});
