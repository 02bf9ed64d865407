// Stored samples of a PNG file at single pixels, for the readout: grey or red, green and blue as the
// integers the file holds (1 to 16 bits, unscaled; a palette's colour as its entry's bytes). PNG rows can
// only be read in order: a band of rows is kept, rows further down are read on, and a row above the band
// starts the file again. An interlaced file is read whole at the first pixel asked for.
#include "FormatString.h"
#include "PngReadSupport.h"
#include "StoredPixelReader.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Rows kept around the last one asked for.
constexpr png_uint_32 bandRows = 64;

struct PngShape {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0, passes = 1;
    std::size_t rowBytes = 0;
    int channels = 0;
};

// The samples unscaled, one or two bytes each (16 bits in the machine's byte order), alpha dropped.
bool startPng(png_structp png, png_infop info, std::FILE* file, PngShape* shape) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);
    png_get_IHDR(png, info, &shape->width, &shape->height, &shape->bitDepth, &shape->colourType,
                 &shape->interlace, nullptr, nullptr);
    if (shape->colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (shape->bitDepth < 8) png_set_packing(png);
    if (shape->colourType & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (shape->bitDepth == 16) png_set_swap(png);
#endif
    shape->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    shape->rowBytes = png_get_rowbytes(png, info);
    shape->channels = png_get_channels(png, info);
    return true;
}

class PngValues : public StoredValueSource {
public:
    explicit PngValues(const std::string& fileName) : name(fileName) { restart(); }

    StoredPixel pixel(int x, int y) override {
        if (x < 0 || y < 0 || png_uint_32(x) >= shape.width || png_uint_32(y) >= shape.height)
            throw std::runtime_error(formatString("Pixel %d, %d lies outside PNG file '%s'", x, y, name));
        const std::uint8_t* row = rowAt(png_uint_32(y));
        const int sampleBytes = shape.bitDepth == 16 ? 2 : 1;
        const bool colour = shape.colourType & PNG_COLOR_MASK_COLOR;
        StoredPixel result;
        for (int c = 0; c < (colour ? 3 : 1); ++c) {
            const std::uint8_t* sample = row + (std::size_t(x) * std::size_t(shape.channels) + std::size_t(c)) *
                                                   std::size_t(sampleBytes);
            std::uint16_t value = *sample;
            if (sampleBytes == 2) std::memcpy(&value, sample, 2);
            result.channels.push_back({colour ? std::string(1, "RGB"[c]) : "Y", std::to_string(value), double(value)});
        }
        // Light comes from the samples through the file's transfer or profile: the picture's own.
        result.luminanceFromPicture = true;
        return result;
    }

private:
    [[noreturn]] void damaged() const {
        throw std::runtime_error(formatString("Damaged PNG file '%s': %s", name, failure.message));
    }

    void restart() {
        reader.reset();
        file.reset(std::fopen(name.c_str(), "rb"));
        if (!file)
            throw std::runtime_error(formatString("Failed to open file '%s': %s", name, std::strerror(errno)));
        reader = std::make_unique<PngReadStruct>(failure);
        if (!startPng(reader->png, reader->info, file.get(), &shape)) damaged();
        nextRow = 0;
        rows.clear();
        bandTop = 0;
    }

    const std::uint8_t* rowAt(png_uint_32 y) {
        if (shape.interlace != PNG_INTERLACE_NONE) {
            // Every pass adds pixels to every row: all rows at once.
            if (rows.empty()) {
                rows.assign(std::size_t(shape.height) * shape.rowBytes, 0);
                for (int pass = 0; pass < shape.passes; ++pass)
                    for (png_uint_32 row = 0; row < shape.height; ++row)
                        if (!readPngRow(reader->png, rows.data() + std::size_t(row) * shape.rowBytes)) damaged();
            }
            return rows.data() + std::size_t(y) * shape.rowBytes;
        }
        const bool inBand = !rows.empty() && y >= bandTop && y < nextRow;
        if (!inBand) {
            if (y < nextRow) restart();
            const png_uint_32 top = y / bandRows * bandRows;
            const png_uint_32 count = std::min(bandRows, shape.height - top);
            std::vector<std::uint8_t> skipped(shape.rowBytes);
            for (; nextRow < top; ++nextRow)
                if (!readPngRow(reader->png, skipped.data())) damaged();
            rows.assign(std::size_t(count) * shape.rowBytes, 0);
            for (png_uint_32 row = 0; row < count; ++row, ++nextRow)
                if (!readPngRow(reader->png, rows.data() + std::size_t(row) * shape.rowBytes)) damaged();
            bandTop = top;
        }
        return rows.data() + std::size_t(y - bandTop) * shape.rowBytes;
    }

    std::string name;
    PngFailure failure;
    PngFile file;
    std::unique_ptr<PngReadStruct> reader;
    PngShape shape;
    std::vector<std::uint8_t> rows;
    png_uint_32 bandTop = 0;
    png_uint_32 nextRow = 0; // the next row libpng gives
};

} // namespace

std::unique_ptr<StoredValueSource> openPngValues(const std::string& fileName) {
    return std::make_unique<PngValues>(fileName);
}
