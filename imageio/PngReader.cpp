// PNG (ISO/IEC 15948, W3C PNG third edition) through libpng. libpng reports a fatal error by a long
// jump: every libpng call below runs in one of the small functions that set the jump target, and those
// create no object with a destructor, so the jump skips nothing that needs cleaning up; the owners of
// the structures, the file and the buffers live in their callers.
#include "PngReader.h"

#include "FloatToRgbe.h"
#include "FormatString.h"
#include "IccProfile.h"
#include "LinearLight.h"
#include "PngReadSupport.h"

#include <png.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

// The header and the colour chunks before the first image data.
struct PngHeader {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    bool hasSrgb = false, hasGamma = false, hasChromaticities = false, hasIcc = false;
    double gamma = 0;
    double white[2] = {}, red[2] = {}, green[2] = {}, blue[2] = {};
    // The iCCP chunk's profile, held by libpng's information structure.
    png_bytep iccProfile = nullptr;
    png_uint_32 iccLength = 0;
};

bool readPngHeader(png_structp png, png_infop info, std::FILE* file, PngHeader* header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    // The caller's size check decides what is too large, not libpng's default limit of a million.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);
    png_get_IHDR(png, info, &header->width, &header->height, &header->bitDepth, &header->colourType,
                 &header->interlace, nullptr, nullptr);
    int intent = 0;
    header->hasSrgb = png_get_sRGB(png, info, &intent) != 0;
    header->hasGamma = png_get_gAMA(png, info, &header->gamma) != 0;
    header->hasChromaticities =
        png_get_cHRM(png, info, &header->white[0], &header->white[1], &header->red[0], &header->red[1],
                     &header->green[0], &header->green[1], &header->blue[0], &header->blue[1]) != 0;
    png_charp iccName = nullptr;
    int iccCompression = 0;
    header->hasIcc =
        png_get_iCCP(png, info, &iccName, &iccCompression, &header->iccProfile, &header->iccLength) != 0;
    return true;
}

// Every image as RGB of its own bit depth (8 or 16, 16 in the machine's byte order): palettes and small
// grey depths expanded, grey repeated, alpha and transparency dropped. Returns the number of passes.
bool setPngTransforms(png_structp png, png_infop info, const PngHeader* header, int* passes) {
    if (setjmp(png_jmpbuf(png))) return false;
    if (header->colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (header->colourType == PNG_COLOR_TYPE_GRAY && header->bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // Expanding a palette or small grey depths turns a tRNS chunk into alpha too.
    if ((header->colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_strip_alpha(png);
    if (!(header->colourType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (header->bitDepth == 16) png_set_swap(png);
#endif
    *passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

// How the samples encode light, from the colour chunks: an sRGB chunk wins over iCCP, and iCCP over gAMA
// and cHRM (as the format says); a gAMA within 1 % of 1/2.2 counts as sRGB, which is what writers mean by
// it.
struct PngColour {
    Transfer transfer;
    std::optional<ColourMatrix> toRec709;
    std::shared_ptr<const IccToLinearRec709> icc; // applied to the samples scaled to 0..1
    bool isSrgb = true;
    bool iccIgnored = false;
    std::string note;
};

PngColour pngColour(const PngHeader& header, const std::string& fileName) {
    PngColour colour;
    if (header.hasSrgb) return colour;
    if (header.hasIcc) {
        std::shared_ptr<IccToLinearRec709> icc =
            IccToLinearRec709::fromProfile(header.iccProfile, header.iccLength);
        if (icc && !icc->actsAsSrgb()) {
            colour.icc = std::move(icc);
            colour.transfer = {Transfer::Kind::Power, 1};
            colour.isSrgb = false;
            colour.note =
                formatString("ICC profile '%s' converted to linear Rec.709", colour.icc->description());
        }
        if (icc || colour.icc) return colour;
        colour.iccIgnored = true;
    }
    if (header.hasGamma && header.gamma > 0 && std::abs(header.gamma * 2.2 - 1) > 0.01) {
        colour.transfer = {Transfer::Kind::Power, 1 / header.gamma};
        colour.isSrgb = false;
        colour.note = formatString("gAMA %.5g", header.gamma);
    }
    if (header.hasChromaticities) {
        const auto xy = [](const double* p) { return std::array<float, 2>{float(p[0]), float(p[1])}; };
        try {
            colour.toRec709 =
                rec709From({xy(header.red), xy(header.green), xy(header.blue), xy(header.white)});
        } catch (const std::invalid_argument&) {
            throw std::runtime_error(formatString("Invalid cHRM chunk in PNG file '%s'", fileName));
        }
        if (colour.toRec709) {
            colour.isSrgb = false;
            colour.note +=
                std::string(colour.note.empty() ? "" : ", ") + "cHRM primaries converted to Rec.709";
        }
    }
    return colour;
}

[[noreturn]] void throwDamaged(const std::string& fileName, const PngFailure& failure) {
    throw std::runtime_error(formatString("Damaged PNG file '%s': %s", fileName, failure.message));
}

// RGB rows of 8 or 16 bits to linear RGBE through the transfer table and the primaries' matrix.
class LinearRowWriter {
public:
    LinearRowWriter(const PngColour& colour, int bitDepth, std::size_t width)
        : table(linearTable(bitDepth, colour.transfer)), toRec709(colour.toRec709), icc(colour.icc),
          rgbx(width * 4), deep(bitDepth == 16) {}

    void write(const std::uint8_t* row, std::uint8_t* rgbe) {
        const std::size_t width = rgbx.size() / 4;
        const auto* samples16 = reinterpret_cast<const std::uint16_t*>(row);
        for (std::size_t x = 0; x < width; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                rgbx[4 * x + c] = table[deep ? samples16[3 * x + c] : row[3 * x + c]];
        if (toRec709) applyToRows(*toRec709, rgbx.data(), width);
        if (icc) icc->apply(rgbx.data(), width);
        floatToRgbe(rgbx.data(), width, rgbe);
    }

private:
    std::vector<float> table;
    std::optional<ColourMatrix> toRec709;
    std::shared_ptr<const IccToLinearRec709> icc;
    std::vector<float> rgbx;
    bool deep;
};

} // namespace

DecodedImage readPngImage(const std::string& fileName, const DecodeControl& control) {
    PngFile file(std::fopen(fileName.c_str(), "rb"));
    if (!file)
        throw std::runtime_error(
            formatString("Failed to open file '%s': %s", fileName, std::strerror(errno)));
    PngFailure failure;
    PngReadStruct reader(failure);
    PngHeader header;
    if (!readPngHeader(reader.png, reader.info, file.get(), &header)) throwDamaged(fileName, failure);
    if (header.width > png_uint_32(std::numeric_limits<std::int32_t>::max()) ||
        header.height > png_uint_32(std::numeric_limits<std::int32_t>::max()))
        throw std::runtime_error(
            formatString("Invalid size of PNG file '%s': %d x %d", fileName, header.width, header.height));
    control.sizeKnown(int(header.width), int(header.height));

    const PngColour colour = pngColour(header, fileName);
    int passes = 1;
    if (!setPngTransforms(reader.png, reader.info, &header, &passes)) throwDamaged(fileName, failure);
    const std::size_t width = header.width, height = header.height;
    const std::size_t sampleBytes = header.bitDepth == 16 ? 2 : 1;
    const std::size_t rowBytes = width * 3 * sampleBytes;
    if (png_get_rowbytes(reader.png, reader.info) != rowBytes)
        throw std::runtime_error(formatString("Unsupported PNG file '%s': rows of %d bytes, %d expected",
                                              fileName, png_get_rowbytes(reader.png, reader.info), rowBytes));

    // Eight-bit sRGB rows are the image's own; everything else passes through linear float rows.
    const bool asStored = header.bitDepth <= 8 && colour.isSrgb;
    DecodedImage image;
    image.width = std::int32_t(width);
    image.height = std::int32_t(height);
    image.layout = asStored ? PixelLayout::RGB : PixelLayout::RGBE;
    image.pixels = PixelBuffer(width * height * std::size_t(bytesPerPixel(image.layout)));
    // An interlaced image's rows are completed over seven passes, so all of them are kept until the last.
    const bool wholeImageRaw = passes > 1 && !asStored;
    std::vector<std::uint8_t> raw(wholeImageRaw ? rowBytes * height : asStored ? 0 : rowBytes);
    std::optional<LinearRowWriter> linear;
    // Expanded palettes and small grey depths arrive as 8-bit samples.
    if (!asStored) linear.emplace(colour, header.bitDepth == 16 ? 16 : 8, width);

    const long long totalRows = (long long)(passes) * (long long)(height);
    for (int pass = 0; pass < passes; ++pass)
        for (std::size_t y = 0; y < height; ++y) {
            control.rowsDone(pass * (long long)(height) + (long long)(y), totalRows);
            std::uint8_t* const row = asStored        ? image.pixels.data() + y * rowBytes
                                      : wholeImageRaw ? raw.data() + y * rowBytes
                                                      : raw.data();
            if (!readPngRow(reader.png, row)) throwDamaged(fileName, failure);
            if (!asStored && pass == passes - 1) linear->write(row, image.pixels.data() + y * width * 4);
        }
    control.rowsDone(totalRows, totalRows);

    if (!asStored) {
        std::string note = formatString("%d-bit PNG", header.bitDepth);
        note += colour.note.empty() ? ", sRGB curve undone" : ", " + colour.note;
        image.notes.push_back(note + ": linear light stored as RGBE");
    }
    if (colour.iccIgnored) image.notes.push_back(ignoredIccProfileNote());
    return image;
}
