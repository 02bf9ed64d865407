// Writes the seed corpora of the PNG and TIFF fuzz targets with libpng and libtiff themselves: small
// images of each kind the readers take apart (bit depths, palettes, interlacing, colour chunks, strips
// and tiles, planes, compressions, BigTIFF, LogLuv, several pages).
#include "IccProfileBytes.h"
#include "LibraryImageWriters.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace fixtures;

namespace {

// The bytes depend only on their position, so a rerun writes the same samples: bits 11 to 18 of i
// times the multiplier, which starts 0, 239, 222.
std::vector<std::uint8_t> pattern(std::size_t bytes) {
    std::vector<std::uint8_t> values(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        values[i] = std::uint8_t(i * 2654435761u >> 11);
    return values;
}

PngParameters pngSpec(int bitDepth, int colourType) {
    PngParameters s;
    // An odd width makes rows with less than 8 bits a pixel end inside a byte: 9 pixels of 1 bit
    // take 2 bytes, the second with a single bit used.
    s.width = 9;
    s.height = 7;
    s.bitDepth = bitDepth;
    s.colourType = colourType;
    return s;
}

TiffParameters tiffSpec(std::uint16_t samples, std::uint16_t bits, std::uint16_t photometric,
                        std::uint16_t format) {
    TiffParameters s;
    s.width = 20;
    s.height = 18;
    s.samplesPerPixel = samples;
    s.bits = bits;
    s.photometric = photometric;
    s.sampleFormat = format;
    return s;
}

// Size of one page's samples as handed to the writer, before compression, with each row rounded up
// to whole bytes: 20 pixels of 4 bits make 10 bytes a row and 180 a page, three 8-bit samples 60
// and 1080.
std::size_t bytesOf(const TiffParameters& s) {
    return (std::size_t(s.width) * s.samplesPerPixel * s.bits + 7) / 8 * s.height;
}

// An Adobe RGB-like profile, for the readers' Little CMS route.
std::vector<std::uint8_t> iccProfile() {
    return iccProfileBytes({{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}}, 2.2);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: image_seeds PNG-FOLDER TIFF-FOLDER\n");
        return 2;
    }
    const std::filesystem::path pngFolder = argv[1], tiffFolder = argv[2];
    std::filesystem::create_directories(pngFolder);
    std::filesystem::create_directories(tiffFolder);

    PngParameters interlaced = pngSpec(16, PNG_COLOR_TYPE_RGB);
    interlaced.interlaced = true;
    PngParameters paletted = pngSpec(4, PNG_COLOR_TYPE_PALETTE);
    // Four-bit indices reach 15 and the pattern keeps to no lower limit, so the palette has all
    // sixteen entries; the last is 240, 45, 240.
    for (int i = 0; i < 16; ++i)
        paletted.palette.push_back({png_byte(i * 16), png_byte(i * 3), png_byte(255 - i)});
    // Only the first two entries get an alpha; PNG lets this table be shorter than the palette and
    // takes the rest as opaque.
    paletted.transparency = {0, 128};
    PngParameters coloured = pngSpec(8, PNG_COLOR_TYPE_RGB_ALPHA);
    coloured.gamma = 1.0;
    // In the order of the cHRM chunk: white point, red, green, blue, x before y.
    coloured.chrm = std::array<double, 8>{0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046};
    PngParameters profiled = pngSpec(16, PNG_COLOR_TYPE_RGB);
    profiled.iccProfile = iccProfile();
    const std::pair<const char*, PngParameters> pngs[] = {
        {"iccp16.png", profiled},
        {"rgb8.png", pngSpec(8, PNG_COLOR_TYPE_RGB)},
        {"rgb16_interlaced.png", interlaced},
        {"palette4.png", paletted},
        {"grey1.png", pngSpec(1, PNG_COLOR_TYPE_GRAY)},
        {"grey_alpha16.png", pngSpec(16, PNG_COLOR_TYPE_GRAY_ALPHA)},
        {"gama_chrm.png", coloured},
    };
    for (const auto& [name, parameters] : pngs) {
        // A palette image stores one index per pixel, so it falls to 1 like plain grey.
        const int channels = parameters.colourType == PNG_COLOR_TYPE_RGB          ? 3
                             : parameters.colourType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                             : parameters.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                                  : 1;
        // Rows are packed and rounded up to whole bytes: palette4 has 9 x 4 = 36 bits, so 5 bytes
        // a row and 35 in all. A further colour type with several samples has to be added to the
        // choice above, or its buffer comes out too small.
        writePng((pngFolder / name).string(), parameters,
                 pattern((std::size_t(parameters.width) * channels * parameters.bitDepth + 7) / 8 *
                         parameters.height));
    }

    TiffParameters lzw = tiffSpec(3, 8, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT);
    lzw.compression = COMPRESSION_LZW;
    TiffParameters floatTiles = tiffSpec(3, 32, PHOTOMETRIC_RGB, SAMPLEFORMAT_IEEEFP);
    // TIFF requires tile sides in multiples of 16; over 20 x 18 pixels that gives 2 x 2 tiles,
    // three of them reaching beyond the image.
    floatTiles.tileSize = 16;
    floatTiles.compression = COMPRESSION_ADOBE_DEFLATE;
    // This predictor needs floating-point samples and LZW or deflate compression, so it depends on
    // the format and compression set above.
    floatTiles.predictor = PREDICTOR_FLOATINGPOINT;
    TiffParameters half = tiffSpec(4, 16, PHOTOMETRIC_RGB, SAMPLEFORMAT_IEEEFP);
    half.alphaSamples = 1;
    half.planar = PLANARCONFIG_SEPARATE;
    // Both LogLuv files are given three floats per pixel; the codec packs them into 32 bits for
    // SGILOG and 24 for SGILOG24.
    TiffParameters logLuv = tiffSpec(3, 32, PHOTOMETRIC_LOGLUV, SAMPLEFORMAT_IEEEFP);
    logLuv.compression = COMPRESSION_SGILOG;
    TiffParameters logLuv24 = logLuv;
    logLuv24.compression = COMPRESSION_SGILOG24;
    TiffParameters paletteTiff = tiffSpec(1, 4, PHOTOMETRIC_PALETTE, SAMPLEFORMAT_UINT);
    // Three runs of 2^4 entries: reds, then greens, then blues. With one value throughout, any
    // index shows the same grey.
    paletteTiff.colourMap.assign(48, 0x8000);
    TiffParameters big = tiffSpec(1, 16, PHOTOMETRIC_MINISWHITE, SAMPLEFORMAT_UINT);
    big.bigTiff = true;
    // The first stored row is the picture's left side, starting at the bottom, so honouring it
    // turns 20 x 18 samples into an 18 x 20 picture.
    big.orientation = ORIENTATION_LEFTBOT;
    TiffParameters profiledTiff = lzw;
    profiledTiff.iccProfile = iccProfile();
    // One list element per page; two_pages joins pages that differ in sample count, depth and
    // format.
    const std::pair<const char*, std::vector<TiffParameters>> tiffs[] = {
        {"icc_rgb8.tif", {profiledTiff}},
        {"rgb8_lzw.tif", {lzw}},
        {"float_tiles_deflate.tif", {floatTiles}},
        {"half_planes_alpha.tif", {half}},
        {"logluv.tif", {logLuv}},
        {"logluv24.tif", {logLuv24}},
        {"palette4.tif", {paletteTiff}},
        {"bigtiff_grey16_turned.tif", {big}},
        {"two_pages.tif", {lzw, half}},
    };
    for (const auto& [name, pageParameters] : tiffs) {
        std::vector<TiffPage> pages;
        for (const TiffParameters& parameters : pageParameters) {
            std::vector<std::uint8_t> samples = pattern(bytesOf(parameters));
            // LogLuv takes floats; small positive ones.
            if (parameters.photometric == PHOTOMETRIC_LOGLUV)
                for (std::size_t i = 0; i + 4 <= samples.size(); i += 4) {
                    // Reads the first byte of each four, then overwrites all four: 0 becomes 0.01
                    // and 255 about 3.99. The offset keeps the luminance above zero, where it has
                    // a logarithm.
                    const float value = float(samples[i]) / 64.0f + 0.01f;
                    std::memcpy(samples.data() + i, &value, 4);
                }
            pages.push_back({parameters, samples});
        }
        writeTiff((tiffFolder / name).string(), pages);
    }
    return 0;
}
