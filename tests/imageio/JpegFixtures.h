#pragma once

// Encodes JPEG files in memory with libjpeg's compressor, for the decoder tests.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace fixtures {

struct JpegEncoding {
    J_COLOR_SPACE input = JCS_RGB;    // layout of the samples handed over
    J_COLOR_SPACE stored = JCS_YCbCr; // colour space written to the file
    bool progressive = false;
    bool adobeMarker = true; // libjpeg writes one for RGB, CMYK and YCCK files unless told not to
    int quality = 95;
};

inline int componentsOf(J_COLOR_SPACE space) {
    return space == JCS_GRAYSCALE ? 1 : space == JCS_CMYK || space == JCS_YCCK ? 4 : 3;
}

// `samples` holds width x height pixels of componentsOf(encoding.input) bytes, or `components` bytes
// for JCS_UNKNOWN.
inline std::string encodeJpeg(const std::vector<std::uint8_t>& samples, int width, int height,
                              const JpegEncoding& encoding, int components = 0) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components ? components : componentsOf(encoding.input);
    info.in_color_space = encoding.input;
    jpeg_set_defaults(&info);
    if (encoding.input != JCS_UNKNOWN) jpeg_set_colorspace(&info, encoding.stored);
    info.write_Adobe_marker = encoding.adobeMarker ? info.write_Adobe_marker : FALSE;
    jpeg_set_quality(&info, encoding.quality, TRUE);
    if (encoding.progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    const std::size_t rowBytes = std::size_t(width) * info.input_components;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<std::uint8_t*>(samples.data() + info.next_scanline * rowBytes);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

// The same file with the size in its baseline frame header replaced: a few hundred bytes that claim
// any size up to 65535 x 65535.
inline std::string withFrameSize(std::string jpeg, int width, int height) {
    const auto frame = jpeg.find("\xff\xc0");
    if (frame == std::string::npos) throw std::runtime_error("no baseline frame header");
    jpeg[frame + 5] = char(height >> 8);
    jpeg[frame + 6] = char(height & 0xFF);
    jpeg[frame + 7] = char(width >> 8);
    jpeg[frame + 8] = char(width & 0xFF);
    return jpeg;
}

} // namespace fixtures
