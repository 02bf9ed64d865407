// TIFF 6.0 and BigTIFF through libtiff. The first directory is the shown page; the bytes of each strip
// (or of each row of tiles) are decoded into a band of full-width rows, one band per plane, and turned
// row by row into 8-bit RGB or into linear float rows that are stored as RGBE.
#include "TiffReader.h"

#include "FloatToRgbe.h"
#include "FormatString.h"
#include "IccProfile.h"
#include "ImageOrientation.h"
#include "LinearLight.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// The first error libtiff reports on one file (libtiff 4.5's handlers per open file, so that files
// read on different threads keep their messages apart).
struct TiffMessages {
    std::string firstError;
};

// Keeps only the first message, since later ones tend to follow from it. Text beyond the buffer is
// cut off by vsnprintf, and `module` may be null or empty, in which case the message stands alone.
int onTiffError(TIFF*, void* userData, const char* module, const char* format, va_list arguments) {
    auto* messages = static_cast<TiffMessages*>(userData);
    if (messages->firstError.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        messages->firstError = module && *module ? formatString("%s: %s", module, text) : std::string(text);
    }
    // A non-zero result tells libtiff that the message is handled, so that its global handler does
    // not report it as well.
    return 1;
}

// Drops warnings: the non-zero result keeps them from libtiff's global handler, and nothing is
// stored.
int onTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// The options come from libtiff's own allocator and must go back to it; they are needed only until
// TIFFOpenExt returns.
struct FreeOptions {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct CloseTiff {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffFile = std::unique_ptr<TIFF, CloseTiff>;

enum class SampleKind { Unsigned, Float };

// What the first directory says about the pixels.
struct TiffLayout {
    // libtiff writes tag values through untyped variable arguments, so the width of each field
    // handed to TIFFGetField must match its tag: 32 bits for the image and tile sizes, 16 bits for
    // the others. A wider or narrower type here would compile and corrupt values.
    std::uint32_t width = 0, height = 0;
    std::uint16_t samplesPerPixel = 1, bits = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
    std::uint16_t orientation = ORIENTATION_TOPLEFT, compression = COMPRESSION_NONE;
    SampleKind kind = SampleKind::Unsigned;
    int colourSamples = 1; // 3: red, green, blue (or X, Y, Z); 1: grey or palette index
    bool whiteIsZero = false, xyz = false, tiled = false;
    // bandRows is the height of a strip or of a tile, the unit readBand decodes at once; tileWidth
    // stays 0 for files in strips.
    std::uint32_t bandRows = 1, tileWidth = 0;
    std::uint16_t extraSamples = 0;
    // An embedded RGB profile other than sRGB: the samples (integers scaled to 0..1) go through it.
    bool colourManaged = false;

    // Together with samplesPerPlane this hides the planar setting: 8-bit RGB of 100 pixels is one
    // plane with rows of 300 bytes, or three planes with rows of 100 bytes each.
    int planes() const { return planar == PLANARCONFIG_SEPARATE ? samplesPerPixel : 1; }
    int samplesPerPlane() const { return planar == PLANARCONFIG_SEPARATE ? 1 : samplesPerPixel; }
    // Rows are padded to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes. The first
    // factor is a size_t, so that the product is not computed in 32 bits on 64-bit platforms.
    std::size_t planeRowBytes() const {
        return (std::size_t(width) * std::size_t(samplesPerPlane()) * bits + 7) / 8;
    }
    // Chooses between the two ways through convertRow, and with them the pixel layout: true gives
    // RGB bytes without any float step, false gives RGBE. read() and convertRow must agree on it,
    // so both ask here once readLayout has settled the fields.
    bool asStored() const { return kind == SampleKind::Unsigned && bits <= 8 && !colourManaged; }
};

// One pass over one file. read() opens it, fills `layout`, then alternates readBand and convertRow
// until the last row, and turns the finished image at the end. The members carry the tables and
// row buffers between these steps, so an object serves for a single read().
class TiffReading {
public:
    TiffReading(const std::string& name, const DecodeControl& decodeControl)
        : fileName(name), control(decodeControl) {}

    DecodedImage read();

private:
    // Prefers libtiff's own first message, which names the actual cause; `what` is used when
    // libtiff reported nothing.
    [[noreturn]] void damaged(const char* what) const {
        throw std::runtime_error(formatString("Damaged TIFF file '%s': %s", fileName,
                                              messages.firstError.empty() ? what : messages.firstError));
    }
    [[noreturn]] void unsupported(const std::string& what) const {
        throw std::runtime_error(formatString("Unsupported TIFF file '%s': %s", fileName, what));
    }
    void open();
    void readLayout();
    void readBand(std::uint32_t firstRow, std::uint32_t rows, std::uint8_t* band);
    void convertRow(const std::uint8_t* samples, std::uint8_t* out);
    std::string note() const;

    // References to the caller's arguments, so a TiffReading must not outlive the call that made
    // it.
    const std::string& fileName;
    const DecodeControl& control;
    // Declared before `tiff` and so destroyed after it: the open file holds a pointer to this
    // object and may still report an error while it is being closed.
    TiffMessages messages;
    TiffFile tiff;
    TiffLayout layout;
    std::vector<float> integerToLinear; // 8- and 16-bit samples through the sRGB curve, or scaled to 0..1
    // After readLayout this is set exactly when a profile has to be applied, and the later steps
    // test it for that.
    std::unique_ptr<IccToLinearRec709> icc;
    // The file has a profile that was not usable for these samples; read() turns this into a note.
    bool iccIgnored = false;
    // One row of four floats a pixel, reused for each row; left empty when the samples are shown
    // as stored.
    std::vector<float> rgbx;
    // One decoded tile, reused from tile to tile, before its rows are copied into the band.
    std::vector<std::uint8_t> tileBytes;
    std::array<std::vector<std::uint8_t>, 3> palette;
    std::optional<ColourMatrix> toRec709;
};

// Connects the handlers before the file is opened, so that errors in the header already reach
// `messages` and can be named by damaged().
void TiffReading::open() {
    std::unique_ptr<TIFFOpenOptions, FreeOptions> options(TIFFOpenOptionsAlloc());
    if (!options) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), onTiffError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), onTiffWarning, nullptr);
    tiff.reset(TIFFOpenExt(fileName.c_str(), "r", options.get()));
    if (!tiff) damaged("the first directory cannot be read");
}

// Fills `layout` from the tags and refuses what the later steps cannot handle. The order matters:
// the photometric case may change the decoded sample type, the checks after it judge the changed
// values, and the row size is compared once the codec's output format is set.
void TiffReading::readLayout() {
    TIFF* const t = tiff.get();
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &layout.width) ||
        !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &layout.height))
        damaged("no image size");
    // The sizes are handed on as signed 32-bit numbers, so anything larger is refused before it
    // could turn negative.
    if (layout.width == 0 || layout.height == 0 ||
        layout.width > std::uint32_t(std::numeric_limits<std::int32_t>::max()) ||
        layout.height > std::uint32_t(std::numeric_limits<std::int32_t>::max()))
        throw std::runtime_error(
            formatString("Invalid size of TIFF file '%s': %d x %d", fileName, layout.width, layout.height));
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &layout.samplesPerPixel);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &layout.bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &layout.planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &layout.compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &layout.orientation);
    // The tag is returned as a count and an array, so the call needs both pointers although only
    // the count is used.
    std::uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &layout.extraSamples, &extraTypes);
    // Without the tag the sample count decides: three or more are taken as RGB, fewer as grey with
    // black at zero.
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &layout.photometric))
        layout.photometric = layout.samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;

    switch (layout.photometric) {
    case PHOTOMETRIC_MINISWHITE:
        layout.whiteIsZero = true;
        break;
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_PALETTE:
        break;
    case PHOTOMETRIC_RGB:
        layout.colourSamples = 3;
        break;
    case PHOTOMETRIC_YCBCR:
        // libtiff's JPEG codec converts to RGB itself; other YCbCr storage is not read.
        if (layout.compression != COMPRESSION_JPEG) unsupported("YCbCr samples that are not JPEG-compressed");
        // Has to be set before the row size check below and before the first strip is read,
        // because it changes what the codec delivers.
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        layout.colourSamples = 3;
        break;
    case PHOTOMETRIC_LOGLUV:
    case PHOTOMETRIC_LOGL:
        if (layout.compression != COMPRESSION_SGILOG && layout.compression != COMPRESSION_SGILOG24)
            unsupported("LogLuv samples without SGILOG compression");
        // The codec hands out CIE XYZ (or Y) as 32-bit floats.
        TIFFSetField(t, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
        // The tags describe the encoded samples, while the bands will hold the codec's floats.
        // Count, bits and format are therefore replaced, and the checks and row sizes below work
        // on the decoded form.
        layout.colourSamples = layout.photometric == PHOTOMETRIC_LOGLUV ? 3 : 1;
        layout.samplesPerPixel = std::uint16_t(layout.colourSamples);
        layout.bits = 32;
        sampleFormat = SAMPLEFORMAT_IEEEFP;
        layout.xyz = true;
        break;
    default:
        unsupported(formatString("photometric interpretation %d (CMYK, CIE L*a*b* and others are not read)",
                                 layout.photometric));
    }
    // convertRow reads colourSamples values from each pixel; with fewer in the file it would run
    // into the next pixel and past the end of the last row.
    if (layout.samplesPerPixel < layout.colourSamples)
        damaged(formatString("%d samples per pixel", layout.samplesPerPixel).c_str());
    if (sampleFormat == SAMPLEFORMAT_IEEEFP) {
        layout.kind = SampleKind::Float;
        if (layout.bits != 16 && layout.bits != 32 && layout.bits != 64)
            unsupported(formatString("%d-bit floating-point samples", layout.bits));
        if (layout.whiteIsZero) unsupported("floating-point samples with white as zero");
    } else if (sampleFormat == SAMPLEFORMAT_UINT || sampleFormat == SAMPLEFORMAT_VOID) {
        // Packed samples are accepted only one to a pixel, because convertRow uses the pixel's
        // column as the sample index when it unpacks them.
        const bool packed = layout.bits == 1 || layout.bits == 2 || layout.bits == 4;
        if (!(packed || layout.bits == 8 || layout.bits == 16 || layout.bits == 32) ||
            (packed && (layout.samplesPerPixel != 1 || layout.colourSamples != 1)))
            unsupported(formatString("%d-bit samples with %d samples per pixel", layout.bits,
                                     layout.samplesPerPixel));
    } else {
        unsupported("signed integer or complex samples");
    }
    if (layout.photometric == PHOTOMETRIC_PALETTE) {
        if (layout.kind != SampleKind::Unsigned || layout.bits > 8)
            unsupported("a palette of more than 256 colours");
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue))
            damaged("a palette image without a colour map");
        // A palette of 4-bit samples has 16 entries. The lookup tables below have 256 whatever the
        // depth, with zeros after the last entry.
        const std::size_t entries = std::size_t(1) << layout.bits;
        // Colour maps hold 16-bit values; some writers put 8-bit ones there, which a map with no value
        // above 255 shows.
        const bool eightBit = std::all_of(red, red + entries, [](std::uint16_t v) { return v < 256; }) &&
                              std::all_of(green, green + entries, [](std::uint16_t v) { return v < 256; }) &&
                              std::all_of(blue, blue + entries, [](std::uint16_t v) { return v < 256; });
        const std::uint16_t* maps[3] = {red, green, blue};
        for (int c = 0; c < 3; ++c) {
            palette[c].resize(256, 0);
            // A 16-bit entry of 65535 becomes 255 by the shift. In a map of 8-bit values an entry
            // of 200 is kept, as the shift would make it 0 and the whole picture black.
            for (std::size_t i = 0; i < entries; ++i)
                palette[c][i] = std::uint8_t(eightBit ? maps[c][i] : maps[c][i] >> 8);
        }
    }
    // read() interleaves planes by whole bytes, and bits / 8 is 0 for a packed sample.
    if (layout.planar == PLANARCONFIG_SEPARATE && layout.bits < 8 && layout.samplesPerPixel > 1)
        unsupported("separate planes of packed samples");
    // The band and its row offsets are laid out by planeRowBytes. If libtiff counted a row
    // differently, rows would be taken from the wrong places, so a mismatch ends the reading here.
    if (std::uint64_t(TIFFScanlineSize64(t)) != layout.planeRowBytes())
        unsupported(formatString("rows of %d bytes where %d were expected", TIFFScanlineSize64(t),
                                 layout.planeRowBytes()));

    std::uint32_t iccSize = 0;
    void* iccBytes = nullptr;
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccSize, &iccBytes)) {
        icc = IccToLinearRec709::fromProfile(static_cast<const std::uint8_t*>(iccBytes), iccSize);
        // Profiles are applied to three-sample colour alone. With grey, palette or CIE samples, or
        // a profile that could not be used, iccIgnored is set instead.
        const bool applicable = icc && layout.colourSamples == 3 && !layout.xyz;
        iccIgnored = !applicable;
        // A profile that acts as sRGB needs no conversion of its own: it is dropped without a
        // note, and 8-bit samples can then still be shown as stored.
        layout.colourManaged = applicable && !icc->actsAsSrgb();
        if (!layout.colourManaged) icc.reset();
    }

    layout.tiled = TIFFIsTiled(t);
    if (layout.tiled) {
        std::uint32_t tileLength = 0;
        if (!TIFFGetField(t, TIFFTAG_TILEWIDTH, &layout.tileWidth) ||
            !TIFFGetField(t, TIFFTAG_TILELENGTH, &tileLength) || layout.tileWidth == 0 || tileLength == 0 ||
            layout.tileWidth % 16 != 0 || tileLength % 16 != 0)
            damaged("invalid tile size");
        // A damaged header may claim any tile size: a tile is never much larger than the image.
        if (layout.tileWidth > std::max<std::uint32_t>(layout.width, 1024) * 2 ||
            tileLength > std::max<std::uint32_t>(layout.height, 1024) * 2)
            damaged(formatString("tiles of %d x %d for %d x %d pixels", layout.tileWidth, tileLength,
                                 layout.width, layout.height)
                        .c_str());
        layout.bandRows = tileLength;
    } else {
        // A file without strip heights is one single strip, which the clamp brings to the image
        // height. The lower bound of 1 matters as well: read() steps by bandRows and would not
        // advance with 0.
        std::uint32_t rowsPerStrip = layout.height;
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        layout.bandRows = std::clamp<std::uint32_t>(rowsPerStrip, 1, layout.height);
    }
}

// Rows firstRow to firstRow + rows - 1 of every plane, plane after plane, each row planeRowBytes long.
void TiffReading::readBand(std::uint32_t firstRow, std::uint32_t rows, std::uint8_t* band) {
    TIFF* const t = tiff.get();
    const std::size_t rowBytes = layout.planeRowBytes();
    for (int plane = 0; plane < layout.planes(); ++plane) {
        // Planes start bandRows apart even when the last band has fewer rows; read() finds them by
        // the same distance.
        std::uint8_t* const planeRows = band + std::size_t(plane) * layout.bandRows * rowBytes;
        if (!layout.tiled) {
            // The last strip may hold fewer rows than the others, so only the bytes of the rows
            // that exist are asked for and required.
            const tmsize_t wanted = tmsize_t(rows * rowBytes);
            const tmsize_t got = TIFFReadEncodedStrip(t, TIFFComputeStrip(t, firstRow, std::uint16_t(plane)),
                                                      planeRows, wanted);
            if (got < wanted) damaged("a strip is truncated");
            continue;
        }
        const std::size_t tileRowBytes = std::size_t(TIFFTileRowSize64(t));
        // Tiles at the right and bottom edges are stored at full size with padding, so a complete
        // tile is read and expected each time.
        tileBytes.resize(std::size_t(TIFFTileSize64(t)));
        for (std::uint32_t x = 0; x < layout.width; x += layout.tileWidth) {
            const tmsize_t got =
                TIFFReadEncodedTile(t, TIFFComputeTile(t, x, firstRow, 0, std::uint16_t(plane)),
                                    tileBytes.data(), tmsize_t(tileBytes.size()));
            if (got < tmsize_t(tileBytes.size())) damaged("a tile is truncated");
            // An image 100 wide in tiles of 64 takes 64 columns from the first tile and 36 from
            // the second; the rest of that tile is padding and would overrun the band's row.
            const std::size_t columns = std::min(layout.tileWidth, layout.width - x);
            // Falls on a whole byte even for 1-bit samples, as x is a multiple of the tile width
            // and that was checked to be a multiple of 16.
            const std::size_t offset = std::size_t(x) * layout.samplesPerPlane() * layout.bits / 8;
            const std::size_t bytes = (columns * layout.samplesPerPlane() * layout.bits + 7) / 8;
            for (std::uint32_t row = 0; row < rows; ++row)
                std::memcpy(planeRows + row * rowBytes + offset, tileBytes.data() + row * tileRowBytes,
                            bytes);
        }
    }
}

// Copies the bytes out because a byte buffer promises no alignment for Sample. libtiff has already
// put the samples into the machine's byte order.
template <typename Sample> Sample sampleAt(const std::uint8_t* samples, std::size_t index) {
    Sample value;
    std::memcpy(&value, samples + index * sizeof(Sample), sizeof(Sample));
    return value;
}

// A packed sample of 1, 2 or 4 bits, the first in the high bits of its byte.
unsigned packedSampleAt(const std::uint8_t* samples, std::size_t index, int bits) {
    // Sample 5 of 2 bits starts at bit 10: byte 1, shifted right by 8 - 2 - 2 = 4, then masked
    // with 3.
    const std::size_t bit = index * std::size_t(bits);
    return (samples[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// Red, green and blue floats (and an unused fourth) of `width` pixels of `stride` samples, from the first
// three samples of each or its one grey sample; `value` gives a sample's linear light by its index.
template <typename Value>
void fillRgbx(float* rgbx, std::size_t width, std::size_t stride, int colourSamples, Value value) {
    // The stride steps over extra samples: with alpha it is 4, so the red of pixel 2 is sample 8
    // and the alpha at index 11 is never asked for. The fourth float of each pixel is left as it
    // was.
    if (colourSamples == 3) {
        for (std::size_t x = 0; x < width; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                rgbx[4 * x + c] = value(x * stride + c);
        return;
    }
    for (std::size_t x = 0; x < width; ++x)
        rgbx[4 * x] = rgbx[4 * x + 1] = rgbx[4 * x + 2] = value(x * stride);
}

// One row's samples (pixel after pixel, samplesPerPixel each) to RGB bytes or RGBE.
void TiffReading::convertRow(const std::uint8_t* samples, std::uint8_t* out) {
    const std::size_t width = layout.width, stride = layout.samplesPerPixel;
    const int colour = layout.colourSamples;
    // Grey, palette and RGB samples of up to 8 bits end here. 8-bit samples get past this block
    // only when a profile has to be applied to them.
    if (layout.asStored()) {
        const unsigned largest = (1u << layout.bits) - 1;
        for (std::size_t x = 0; x < width; ++x, out += 3) {
            if (colour == 3) {
                // Three-sample colour is 8 bits deep here, since packed samples are accepted for
                // grey and palette images alone; each byte is one sample.
                for (int c = 0; c < 3; ++c)
                    out[c] = samples[x * stride + std::size_t(c)];
                continue;
            }
            unsigned value = layout.bits == 8 ? samples[x * stride] : packedSampleAt(samples, x, layout.bits);
            if (layout.photometric == PHOTOMETRIC_PALETTE) {
                for (int c = 0; c < 3; ++c)
                    out[c] = palette[std::size_t(c)][value];
                continue;
            }
            // Turned round before scaling, within the sample's own range: a 4-bit 0 becomes 15 and
            // then 255.
            if (layout.whiteIsZero) value = largest - value;
            // Stretches the range to full bytes: a 4-bit 7 becomes 7 * 255 / 15 = 119, and the
            // largest value becomes exactly 255.
            out[0] = out[1] = out[2] = std::uint8_t(value * 255 / largest);
        }
        return;
    }
    // Linear float rows first: the step a float pixel layout would keep.
    float* const values = rgbx.data();
    // Matters for the integer branches only, since readLayout refuses floating-point samples with
    // white as zero.
    const bool inverted = layout.whiteIsZero;
    if (layout.kind == SampleKind::Float && layout.bits == 16)
        fillRgbx(values, width, stride, colour,
                 [&](std::size_t i) { return halfToFloat(sampleAt<std::uint16_t>(samples, i)); });
    else if (layout.kind == SampleKind::Float && layout.bits == 32)
        fillRgbx(values, width, stride, colour, [&](std::size_t i) { return sampleAt<float>(samples, i); });
    else if (layout.kind == SampleKind::Float)
        fillRgbx(values, width, stride, colour,
                 [&](std::size_t i) { return float(sampleAt<double>(samples, i)); });
    else if (layout.bits == 8)
        fillRgbx(values, width, stride, colour,
                 [&](std::size_t i) { return integerToLinear[inverted ? 0xFFu - samples[i] : samples[i]]; });
    else if (layout.bits == 16)
        fillRgbx(values, width, stride, colour, [&](std::size_t i) {
            const std::uint16_t value = sampleAt<std::uint16_t>(samples, i);
            // The table is indexed by the sample itself. With white as zero the index is mirrored,
            // so a stored 0 reads entry 65535, the brightest.
            return integerToLinear[inverted ? 0xFFFFu - value : value];
        });
    else
        fillRgbx(values, width, stride, colour, [&](std::size_t i) {
            const std::uint32_t value = sampleAt<std::uint32_t>(samples, i);
            // Computed for each sample, as a table for 32 bits would need 2^32 entries. The
            // division is done in double because a float cannot hold every 32-bit integer.
            const float encoded = float(double(inverted ? 0xFFFFFFFFu - value : value) / 4294967295.0);
            // With a profile the value is only scaled, because the profile brings its own curve;
            // undoing the sRGB curve as well would apply two curves.
            return icc ? encoded : srgbToLinear(encoded);
        });
    // At most one of these two steps runs, since readLayout keeps no profile for CIE samples. Both
    // work in place on the float row, before RGBE cuts the precision.
    if (toRec709) applyToRows(*toRec709, rgbx.data(), width);
    if (icc) icc->apply(rgbx.data(), width);
    floatToRgbe(rgbx.data(), width, out);
}

// Describes the conversion to linear light, so read() asks for it only when the image is not shown
// as stored. `icc` is still set here if a profile was applied.
std::string TiffReading::note() const {
    std::string text;
    if (layout.xyz)
        text = formatString("LogLuv TIFF (%s), CIE XYZ converted to Rec.709",
                            layout.compression == COMPRESSION_SGILOG24 ? "SGILOG24" : "SGILOG");
    else if (layout.kind == SampleKind::Float)
        text = layout.bits == 16 ? "16-bit half TIFF" : formatString("%d-bit float TIFF", layout.bits);
    else
        text = formatString("%d-bit integer TIFF", layout.bits) + (icc ? "" : ", sRGB curve undone");
    if (icc) text += ", " + appliedIccProfileNote(*icc);
    return text + ": linear light stored as RGBE";
}

DecodedImage TiffReading::read() {
    open();
    readLayout();
    const bool turned = orientationSwapsSides(layout.orientation);
    // Reported before the large buffers are allocated, and with the sides as they will be shown: a
    // stored 400 x 300 image with a quarter turn is announced as 300 x 400.
    control.sizeKnown(int(turned ? layout.height : layout.width), int(turned ? layout.width : layout.height));

    DecodedImage image;
    image.width = std::int32_t(layout.width);
    image.height = std::int32_t(layout.height);
    image.layout = layout.asStored() ? PixelLayout::RGB : PixelLayout::RGBE;
    const std::size_t outRowBytes = std::size_t(layout.width) * std::size_t(bytesPerPixel(image.layout));
    image.pixels = PixelBuffer(outRowBytes * layout.height);
    if (!layout.asStored()) rgbx.resize(std::size_t(layout.width) * 4);
    // The profile has its own curve, so with one the table only scales the integers (power 1);
    // otherwise it undoes the sRGB curve. This has to follow readLayout, which decides whether
    // `icc` stays.
    if (layout.kind == SampleKind::Unsigned && (layout.bits == 8 || layout.bits == 16))
        integerToLinear = linearTable(layout.bits, icc ? Transfer{Transfer::Kind::Power, 1} : Transfer{});
    if (layout.xyz) toRec709 = rec709FromXyz();

    const std::size_t rowBytes = layout.planeRowBytes();
    // Sized for a full band of every plane, so the same buffer serves the whole image, including a
    // shorter last band.
    std::vector<std::uint8_t> band(std::size_t(layout.planes()) * layout.bandRows * rowBytes);
    // Separate planes are interleaved into one row of whole pixels before converting.
    const std::size_t sampleBytes = layout.bits / 8;
    // planeRowBytes covers one sample a pixel when planes are separate, so a row of whole pixels
    // is samplesPerPixel times as long.
    std::vector<std::uint8_t> interleaved(layout.planes() > 1 ? rowBytes * layout.samplesPerPixel : 0);
    for (std::uint32_t first = 0; first < layout.height; first += layout.bandRows) {
        control.rowsDone(first, layout.height);
        // With 100 rows in bands of 64 the second band has 36; without the min, rows past the end
        // of the image would be written.
        const std::uint32_t rows = std::min(layout.bandRows, layout.height - first);
        readBand(first, rows, band.data());
        for (std::uint32_t row = 0; row < rows; ++row) {
            const std::uint8_t* samples = band.data() + std::size_t(row) * rowBytes;
            if (layout.planes() > 1) {
                // For 16-bit RGB, sample x = 5 of plane 2 goes to byte (5 * 3 + 2) * 2 = 34 of the
                // interleaved row, and comes from byte 10 of that plane's row.
                for (std::size_t x = 0; x < layout.width; ++x)
                    for (int plane = 0; plane < layout.planes(); ++plane)
                        std::memcpy(interleaved.data() +
                                        (x * layout.samplesPerPixel + std::size_t(plane)) * sampleBytes,
                                    samples + std::size_t(plane) * layout.bandRows * rowBytes +
                                        x * sampleBytes,
                                    sampleBytes);
                samples = interleaved.data();
            }
            convertRow(samples, image.pixels.data() + std::size_t(first + row) * outRowBytes);
        }
    }
    control.rowsDone(layout.height, layout.height);

    if (!layout.asStored()) image.notes.push_back(note());
    if (iccIgnored) image.notes.push_back(ignoredIccProfileNote());
    if (layout.extraSamples > 0) image.notes.push_back("alpha (extra samples) not shown");
    if (!TIFFLastDirectory(tiff.get())) image.notes.push_back("first page of several shown");
    // Done last, because the rows above are written in stored order with the stored width; turning
    // the image earlier would break their offsets.
    applyOrientation(image, layout.orientation);
    return image;
}

} // namespace

// The reading lives for this one expression; its destructor closes the file, also when read()
// throws.
DecodedImage readTiffImage(const std::string& fileName, const DecodeControl& control) {
    return TiffReading(fileName, control).read();
}
