/*
 * Turns sample arrays held in memory into complete image files on disk, with the encoding left to
 * libtiff and libpng. A parameters struct describes the layout and the optional metadata, and goes
 * with a byte vector of interleaved rows. For TIFF, each page is first regrouped into rows per
 * plane, then cut into strips or tiles, and its directory is written before the next page starts.
 * For PNG, the rows are handed over as pointers into the caller's samples. Failures of the
 * libraries' open and write steps that are checked here surface as std::runtime_error.
 */
#pragma once

// TIFF and PNG files written by libtiff and libpng themselves from given samples, for the tests of the
// viewer's readers. Header-only.

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fixtures {

// Copies the values' memory as it stands, so multi-byte samples keep the machine's byte order and
// T must be trivially copyable. Three floats give 12 bytes.
template <typename T> std::vector<std::uint8_t> bytesOf(const std::vector<T>& values) {
    std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// A copy of a fixture's parameters with one member changed, for tables of cases.
template <typename Parameters, typename T>
Parameters with(Parameters parameters, T Parameters::*member, T value) {
    // T is deduced from both the member and the value, so their types must agree exactly: a
    // uint16_t member needs std::uint16_t(16), as a plain 16 would not compile.
    parameters.*member = value;
    return parameters;
}

// Width and height have no usable default and must be set. A non-zero tileSize makes rowsPerStrip
// irrelevant, and libtiff accepts only multiples of 16 for it when writing.
struct TiffParameters {
    std::uint32_t width = 0, height = 0;
    std::uint16_t samplesPerPixel = 3, bits = 8;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t predictor = PREDICTOR_NONE;
    std::uint32_t tileSize = 0; // 0: strips of rowsPerStrip rows
    // The last strip may be shorter: 12 rows at 5 per strip make strips of 5, 5 and 2.
    std::uint32_t rowsPerStrip = 5;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    // These are counted within samplesPerPixel, so RGBA has samplesPerPixel 4 and alphaSamples 1.
    std::uint16_t alphaSamples = 0; // the last samples of each pixel are unassociated alpha
    // This applies to the whole file, and writeTiff reads it from the first page alone.
    bool bigTiff = false;
    std::vector<std::uint16_t> colourMap; // red, green, blue maps of 2^bits entries each
    std::vector<std::uint8_t> iccProfile;
};

// One page: `samples` holds the rows top to bottom, each (width x samplesPerPixel x bits + 7) / 8 bytes,
// pixels interleaved; the writer splits them into planes and tiles as the parameters says.
struct TiffPage {
    TiffParameters parameters;
    std::vector<std::uint8_t> samples;
};

// Writes one page at the file's current directory. The tags go first because libtiff needs the
// layout and the codec before it takes pixel data.
inline void writeTiffPage(TIFF* tiff, const TiffParameters& s, const std::vector<std::uint8_t>& samples) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, s.samplesPerPixel);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, s.sampleFormat);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, s.planar);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, s.compression);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, s.orientation);
    // The predictor tag belongs to the codecs that support it, so it can be set only after the
    // compression has been chosen.
    if (s.predictor != PREDICTOR_NONE) TIFFSetField(tiff, TIFFTAG_PREDICTOR, s.predictor);
    // The log codec then takes float samples and does the conversion to its stored form itself.
    if (s.photometric == PHOTOMETRIC_LOGLUV || s.photometric == PHOTOMETRIC_LOGL)
        TIFFSetField(tiff, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
    if (s.alphaSamples > 0) {
        const std::vector<std::uint16_t> kinds(s.alphaSamples, EXTRASAMPLE_UNASSALPHA);
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, s.alphaSamples, kinds.data());
    }
    // libtiff wants three pointers, while the maps lie end to end in one vector. With 8 bits there
    // are 768 entries, and the maps start at 0, 256 and 512.
    if (!s.colourMap.empty())
        TIFFSetField(tiff, TIFFTAG_COLORMAP, s.colourMap.data(), s.colourMap.data() + s.colourMap.size() / 3,
                     s.colourMap.data() + 2 * s.colourMap.size() / 3);
    if (!s.iccProfile.empty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, std::uint32_t(s.iccProfile.size()), s.iccProfile.data());
    const bool separate = s.planar == PLANARCONFIG_SEPARATE;
    const std::size_t planes = separate ? s.samplesPerPixel : 1;
    // Rows are padded to whole bytes: 10 one-bit pixels take (10 + 7) / 8 = 2 bytes.
    const std::size_t rowBytes = (std::size_t(s.width) * s.samplesPerPixel * s.bits + 7) / 8;
    const std::size_t sampleBytes = std::max<std::size_t>(1, s.bits / 8);
    const std::size_t planeRowBytes = separate ? s.width * sampleBytes : rowBytes;
    // The rows of each plane.
    std::vector<std::vector<std::uint8_t>> planeRows(planes,
                                                     std::vector<std::uint8_t>(planeRowBytes * s.height));
    for (std::size_t y = 0; y < s.height; ++y)
        for (std::size_t p = 0; p < planes; ++p) {
            if (!separate) {
                std::memcpy(planeRows[p].data() + y * planeRowBytes, samples.data() + y * rowBytes, rowBytes);
                continue;
            }
            // Picks plane p out of the interleaved row. For 8-bit RGB, x = 2 and p = 1 read byte 2
            // * 3 + 1 = 7 of the row and write byte 2 of the green plane.
            for (std::size_t x = 0; x < s.width; ++x)
                std::memcpy(planeRows[p].data() + y * planeRowBytes + x * sampleBytes,
                            samples.data() + y * rowBytes + (x * s.samplesPerPixel + p) * sampleBytes,
                            sampleBytes);
        }
    // Scanlines go out top to bottom, one whole plane after another, because a compressed strip
    // can only be written in sequence.
    if (s.tileSize == 0) {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
        for (std::size_t p = 0; p < planes; ++p)
            for (std::uint32_t y = 0; y < s.height; ++y)
                if (TIFFWriteScanline(tiff, planeRows[p].data() + y * planeRowBytes, y, std::uint16_t(p)) < 0)
                    throw std::runtime_error("TIFFWriteScanline failed");
    } else {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, s.tileSize);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, s.tileSize);
        // Bytes per pixel times the tile's width: 8-bit RGB that is 20 pixels wide has 60 / 20 = 3
        // bytes per pixel, so a 16-pixel tile row takes 48.
        const std::size_t tileRowBytes = planeRowBytes / s.width * s.tileSize;
        std::vector<std::uint8_t> tile(tileRowBytes * s.tileSize);
        for (std::size_t p = 0; p < planes; ++p)
            for (std::uint32_t y = 0; y < s.height; y += s.tileSize)
                for (std::uint32_t x = 0; x < s.width; x += s.tileSize) {
                    // Tiles are written at full size even at the right and bottom edges. Clearing
                    // leaves zeros outside the image instead of pixels from the previous tile.
                    std::fill(tile.begin(), tile.end(), 0);
                    // With width 20 and tiles of 16, the tile at x = 16 has only 4 columns to
                    // copy.
                    const std::size_t columns = std::min(s.tileSize, s.width - x);
                    for (std::uint32_t row = 0; row < std::min(s.tileSize, s.height - y); ++row)
                        std::memcpy(tile.data() + row * tileRowBytes,
                                    planeRows[p].data() + (y + row) * planeRowBytes +
                                        x * planeRowBytes / s.width,
                                    columns * planeRowBytes / s.width);
                    if (TIFFWriteEncodedTile(tiff, TIFFComputeTile(tiff, x, y, 0, std::uint16_t(p)),
                                             tile.data(), tmsize_t(tile.size())) < 0)
                        throw std::runtime_error("TIFFWriteEncodedTile failed");
                }
    }
    // Ends this page and starts an empty directory, so no tag carries over to the next one.
    if (!TIFFWriteDirectory(tiff)) throw std::runtime_error("TIFFWriteDirectory failed");
}

// An empty page list throws std::out_of_range from at(0) before a file is created.
inline void writeTiff(const std::string& path, const std::vector<TiffPage>& pages) {
    TIFF* tiff = TIFFOpen(path.c_str(), pages.at(0).parameters.bigTiff ? "w8" : "w");
    if (!tiff) throw std::runtime_error("TIFFOpen failed: " + path);
    try {
        for (const TiffPage& page : pages)
            writeTiffPage(tiff, page.parameters, page.samples);
    } catch (...) {
        // The handle is closed on failure too, before the exception travels on.
        TIFFClose(tiff);
        throw;
    }
    TIFFClose(tiff);
}

// Unset optionals and empty vectors leave their chunk out of the file.
struct PngParameters {
    std::uint32_t width = 0, height = 0;
    int bitDepth = 8;
    int colourType = PNG_COLOR_TYPE_RGB;
    bool interlaced = false;
    // The value goes to libpng as the file's encoding exponent, so samples encoded for a 2.2
    // display have about 0.45455.
    std::optional<double> gamma;               // gAMA
    std::optional<std::array<double, 8>> chrm; // cHRM: white x, y, red x, y, green x, y, blue x, y
    bool srgb = false;                         // sRGB chunk (perceptual intent)
    std::vector<png_color> palette;
    // One alpha value per palette entry from the first on; entries beyond the end of the list are
    // opaque.
    std::vector<std::uint8_t> transparency; // tRNS for a palette
    std::vector<std::uint8_t> iccProfile;   // iCCP
};

namespace detail {
// Returns false when libpng reports an error. libpng does so by a longjmp back into this function,
// which therefore keeps no locals with destructors; the vectors belong to writePng.
inline bool writePngRows(png_structp png, png_infop info, std::FILE* file, const PngParameters* s,
                         png_bytep* rows) {
    // This has to precede the libpng calls below, since an error in them jumps here and makes
    // setjmp return non-zero.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, s->width, s->height, s->bitDepth, s->colourType,
                 s->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (s->gamma) png_set_gAMA(png, info, *s->gamma);
    if (s->chrm) {
        const std::array<double, 8>& c = *s->chrm;
        png_set_cHRM(png, info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    }
    if (s->srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (!s->iccProfile.empty())
        png_set_iCCP(png, info, "embedded", PNG_COMPRESSION_TYPE_BASE, s->iccProfile.data(),
                     png_uint_32(s->iccProfile.size()));
    if (!s->palette.empty()) png_set_PLTE(png, info, s->palette.data(), int(s->palette.size()));
    if (!s->transparency.empty())
        png_set_tRNS(png, info, s->transparency.data(), int(s->transparency.size()), nullptr);
    // The metadata must be set before this call, and sample transformations such as the byte swap
    // after it.
    png_write_info(png, info);
    // PNG stores 16-bit samples big-endian; the given rows are in the machine's order.
    if (s->bitDepth == 16) png_set_swap(png);
    // Runs all seven Adam7 passes itself when interlacing is on, so full rows are enough in both
    // cases.
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}
} // namespace detail

// `samples` holds the rows top to bottom, each (width x channels x bitDepth + 7) / 8 bytes, 16-bit
// samples in the machine's byte order.
inline void writePng(const std::string& path, const PngParameters& parameters,
                     std::vector<std::uint8_t> samples) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The row size follows from the data, so height must not be zero and samples must hold whole
    // rows: 24 bytes over 2 rows give 12 each.
    const std::size_t rowBytes = samples.size() / parameters.height;
    std::vector<png_bytep> rows(parameters.height);
    for (std::size_t y = 0; y < parameters.height; ++y)
        rows[y] = samples.data() + y * rowBytes;
    const bool written = detail::writePngRows(png, info, file, &parameters, rows.data());
    // The libpng structures and the file are released before the result is looked at, so a failed
    // write leaks neither.
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    if (!written) throw std::runtime_error("libpng could not write " + path);
}

} // namespace fixtures
