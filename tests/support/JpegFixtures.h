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
    std::string app1; // an APP1 segment's content (Exif data), written when not empty
    std::vector<std::uint8_t> iccProfile; // written in APP2 segments when not empty
};

// The content of an Exif APP1 segment whose first directory holds only the orientation tag (0x0112,
// one SHORT), in little- or big-endian TIFF byte order.
inline std::string exifOrientationSegment(int orientation, bool littleEndian) {
    auto u16 = [&](unsigned v) {
        return littleEndian ? std::string{char(v & 0xFF), char(v >> 8)}
                            : std::string{char(v >> 8), char(v & 0xFF)};
    };
    auto u32 = [&](unsigned v) {
        return littleEndian ? u16(v & 0xFFFF) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xFFFF);
    };
    std::string segment("Exif\0\0", 6);
    segment += littleEndian ? "II" : "MM";
    segment += u16(42) + u32(8); // header, directory at 8
    segment += u16(1) + u16(0x0112) + u16(3) + u32(1) + u16(unsigned(orientation)) + u16(0); // one entry
    segment += u32(0); // no next directory
    return segment;
}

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
    if (!encoding.app1.empty())
        jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(encoding.app1.data()),
                          static_cast<unsigned>(encoding.app1.size()));
    if (!encoding.iccProfile.empty())
        jpeg_write_icc_profile(&info, encoding.iccProfile.data(), unsigned(encoding.iccProfile.size()));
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
