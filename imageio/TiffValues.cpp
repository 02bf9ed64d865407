// Stored samples of a TIFF file's first page at single pixels, for the readout: integers as stored, floats
// (half, single, double) with the fewest digits that read back, LogLuv as the CIE XYZ floats libtiff
// decodes it to. One strip or tile is read at a time and the last one kept. Pixels are those of the
// image as shown, after the orientation tag.
#include "FormatString.h"
#include "ShortestText.h"
#include "StoredPixelReader.h"

#include <Imath/half.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

int onError(TIFF*, void* userData, const char*, const char* format, va_list arguments) {
    auto* first = static_cast<std::string*>(userData);
    if (first->empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        *first = text;
    }
    return 1;
}

int onWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct FreeOptions {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct CloseTiff {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// The file's (column, row) of pixel (x, y) of the image shown upright, for each orientation tag.
void storedPosition(int orientation, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                    std::int64_t& column, std::int64_t& row) {
    // width and height are the file's; for tags 5 to 8 the shown image has them swapped.
    switch (orientation) {
    case ORIENTATION_TOPRIGHT: column = width - 1 - x, row = y; break;
    case ORIENTATION_BOTRIGHT: column = width - 1 - x, row = height - 1 - y; break;
    case ORIENTATION_BOTLEFT: column = x, row = height - 1 - y; break;
    case ORIENTATION_LEFTTOP: column = y, row = x; break;
    case ORIENTATION_RIGHTTOP: column = y, row = height - 1 - x; break;
    case ORIENTATION_RIGHTBOT: column = width - 1 - y, row = height - 1 - x; break;
    case ORIENTATION_LEFTBOT: column = width - 1 - y, row = x; break;
    default: column = x, row = y; break;
    }
}

class TiffValues : public StoredValueSource {
public:
    explicit TiffValues(const std::string& fileName) : name(fileName) {
        std::unique_ptr<TIFFOpenOptions, FreeOptions> options(TIFFOpenOptionsAlloc());
        if (!options) throw std::bad_alloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), onError, &firstError);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), onWarning, nullptr);
        tiff.reset(TIFFOpenExt(fileName.c_str(), "r", options.get()));
        if (!tiff) failed("the first directory cannot be read");
        TIFF* t = tiff.get();
        std::uint16_t photometric = PHOTOMETRIC_MINISBLACK, sampleFormat = SAMPLEFORMAT_UINT;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
        TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
        TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
        isFloat = sampleFormat == SAMPLEFORMAT_IEEEFP;
        if (photometric == PHOTOMETRIC_LOGLUV || photometric == PHOTOMETRIC_LOGL) {
            // libtiff decodes LogLuv to CIE XYZ floats (LogL to Y), the values the picture is made from.
            TIFFSetField(t, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
            names = photometric == PHOTOMETRIC_LOGLUV ? std::vector<std::string>{"X", "Y", "Z"}
                                                      : std::vector<std::string>{"Y"};
            samplesPerPixel = std::uint16_t(names.size());
            bits = 32;
            isFloat = true;
            planar = PLANARCONFIG_CONTIG;
        } else if (photometric == PHOTOMETRIC_RGB && samplesPerPixel >= 3) {
            names = {"R", "G", "B"};
        } else if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) {
            names = {"Y"};
        }
        // Whole bytes of one to four per sample: the samples the reader holds as light rather than bytes.
        asDecoded = names.empty() || (isFloat ? bits != 16 && bits != 32 && bits != 64
                                              : bits != 8 && bits != 16 && bits != 32);
    }

    StoredPixel pixel(int x, int y) override {
        StoredPixel result;
        if (asDecoded) {
            result.state = StoredPixel::State::AsDecoded;
            return result;
        }
        std::int64_t column = 0, row = 0;
        storedPosition(orientation, x, y, width, height, column, row);
        if (column < 0 || row < 0 || column >= width || row >= height)
            throw std::runtime_error(formatString("Pixel %d, %d lies outside TIFF file '%s'", x, y, name));
        for (std::size_t c = 0; c < names.size(); ++c) {
            const std::uint8_t* sample = sampleAt(std::uint32_t(column), std::uint32_t(row), std::uint16_t(c));
            result.channels.push_back(channelOf(names[c], sample));
        }
        // The colour as shown (after the transfer, a profile or a conversion) comes from the picture.
        result.luminanceFromPicture = true;
        return result;
    }

private:
    [[noreturn]] void failed(const char* what) const {
        throw std::runtime_error(
            formatString("Damaged TIFF file '%s': %s", name, firstError.empty() ? what : firstError));
    }

    // The bytes of sample c at the file's (column, row), reading its strip or tile unless kept.
    const std::uint8_t* sampleAt(std::uint32_t column, std::uint32_t row, std::uint16_t c) {
        TIFF* t = tiff.get();
        const bool separate = planar == PLANARCONFIG_SEPARATE;
        const std::uint16_t plane = separate ? c : 0;
        const std::size_t sampleBytes = bits / 8, perPixel = separate ? 1 : samplesPerPixel;
        std::uint32_t block, left = 0, top, blockWidth = width;
        if (TIFFIsTiled(t)) {
            std::uint32_t tileWidth = 0, tileHeight = 0;
            TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth);
            TIFFGetField(t, TIFFTAG_TILELENGTH, &tileHeight);
            if (tileWidth == 0 || tileHeight == 0) failed("a tile of no size");
            block = TIFFComputeTile(t, column, row, 0, plane);
            left = column / tileWidth * tileWidth;
            top = row / tileHeight * tileHeight;
            blockWidth = tileWidth;
        } else {
            std::uint32_t rowsPerStrip = height;
            TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
            if (rowsPerStrip == 0 || rowsPerStrip > height) rowsPerStrip = height;
            block = TIFFComputeStrip(t, row, plane);
            top = row / rowsPerStrip * rowsPerStrip;
        }
        if (!kept || keptBlock != block) {
            kept = false;
            const tmsize_t size = TIFFIsTiled(t) ? TIFFTileSize(t) : TIFFStripSize(t);
            if (size <= 0) failed("a strip or tile of no size");
            blockBytes.assign(std::size_t(size), 0);
            const tmsize_t read = TIFFIsTiled(t) ? TIFFReadEncodedTile(t, block, blockBytes.data(), size)
                                                 : TIFFReadEncodedStrip(t, block, blockBytes.data(), size);
            if (read < 0) failed("a strip or tile cannot be decoded");
            blockBytes.resize(std::size_t(read));
            keptBlock = block;
            kept = true;
        }
        const std::size_t offset =
            ((std::size_t(row - top) * blockWidth + (column - left)) * perPixel + (separate ? 0 : c)) * sampleBytes;
        if (offset + sampleBytes > blockBytes.size()) failed("a strip or tile is cut short");
        return blockBytes.data() + offset;
    }

    StoredChannel channelOf(const std::string& channel, const std::uint8_t* sample) const {
        StoredChannel stored{channel, {}, 0};
        if (isFloat && bits == 16) {
            std::uint16_t halfBits = 0;
            std::memcpy(&halfBits, sample, 2);
            stored.text = shortestHalfText(halfBits);
            half value;
            value.setBits(halfBits);
            stored.value = float(value);
        } else if (isFloat && bits == 32) {
            float value = 0;
            std::memcpy(&value, sample, 4);
            stored.text = shortestFloatText(value);
            stored.value = value;
        } else if (isFloat) {
            double value = 0;
            std::memcpy(&value, sample, 8);
            stored.text = shortestDoubleText(value);
            stored.value = value;
        } else {
            // libtiff hands samples over in the machine's byte order.
            std::uint32_t value = sample[0];
            if (bits == 16) {
                std::uint16_t shortValue = 0;
                std::memcpy(&shortValue, sample, 2);
                value = shortValue;
            } else if (bits == 32) {
                std::memcpy(&value, sample, 4);
            }
            stored.text = std::to_string(value);
            stored.value = value;
        }
        return stored;
    }

    std::string name;
    std::string firstError;
    std::unique_ptr<TIFF, CloseTiff> tiff;
    std::uint32_t width = 0, height = 0;
    std::uint16_t samplesPerPixel = 1, bits = 1, planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
    bool isFloat = false;
    bool asDecoded = false;
    std::vector<std::string> names;
    std::vector<std::uint8_t> blockBytes;
    std::uint32_t keptBlock = 0;
    bool kept = false;
};

} // namespace

std::unique_ptr<StoredValueSource> openTiffValues(const std::string& fileName) {
    return std::make_unique<TiffValues>(fileName);
}
