#include "JpegDecoder.h"

#include "ExifOrientation.h"
#include "FormatString.h"
#include "GPanoXmp.h"
#include "GainMapApplication.h"
#include "IccProfile.h"
#include "ImageOrientation.h"
#include "JpegGainMap.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// libjpeg's standard error manager, except that a fatal error returns control through a long jump
// instead of ending the process.
struct ErrorManager {
    jpeg_error_mgr standard; // first member: libjpeg only sees this part
    std::jmp_buf escape;
    char message[JMSG_LENGTH_MAX];
    void (*standardEmit)(j_common_ptr, int) = nullptr;
    // libjpeg met the end of the data before the end of the picture and filled the rest in grey.
    bool endedEarly = false;
};

void noteWarning(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    if (level < 0 && errors->standard.msg_code == JWRN_JPEG_EOF) errors->endedEarly = true;
    errors->standardEmit(info, level);
}

[[noreturn]] void escapeFromFatalError(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    errors->standard.format_message(info, errors->message);
    std::longjmp(errors->escape, 1);
}

// libjpeg's progress hook, used to stop a decoding that was cancelled inside any libjpeg call (a
// progressive file is decoded whole within jpeg_start_decompress).
struct CancelWatch {
    jpeg_progress_mgr standard; // first member: libjpeg only sees this part
    const std::atomic<bool>* cancel = nullptr;
    bool cancelled = false;
};

void stopWhenCancelled(j_common_ptr info) {
    auto* watch = reinterpret_cast<CancelWatch*>(info->progress);
    if (!watch->cancel->load(std::memory_order_relaxed)) return;
    watch->cancelled = true;
    ERREXIT(info, JERR_NOTIMPL);
}

// Owns one decompressor. Every libjpeg call runs inside `guarded`, which turns a fatal error into a
// runtime error thrown from this frame; the calls must not create objects with destructors, because
// the long jump skips them.
class Decompressor {
public:
    explicit Decompressor(const std::string& name) : fileName(name) {
        info.err = jpeg_std_error(&errors.standard);
        errors.standard.error_exit = escapeFromFatalError;
        errors.standardEmit = errors.standard.emit_message;
        errors.standard.emit_message = noteWarning;
        guarded([this] { jpeg_create_decompress(&info); });
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); } // also safe after a failed creation
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // Makes every later libjpeg call look at the flag now and then and throw DecodeCancelled once set.
    void stopWhen(const std::atomic<bool>* cancel) {
        if (!cancel) return;
        watch.cancel = cancel;
        watch.standard.progress_monitor = stopWhenCancelled;
        info.progress = &watch.standard;
    }

    template <typename Calls> void guarded(Calls&& calls) {
        if (setjmp(errors.escape)) {
            if (watch.cancelled) throw DecodeCancelled();
            throw std::runtime_error(
                formatString("Failed to decode JPEG file '%s': %s", fileName, errors.message));
        }
        calls();
    }

    bool endedEarly() const { return errors.endedEarly; }

    jpeg_decompress_struct info{};

private:
    ErrorManager errors{};
    CancelWatch watch{};
    const std::string& fileName;
};

// Adobe applications write CMYK (and YCCK) with inverted values, 255 meaning no ink; other writers
// store plain ink amounts.
void convertCmykRow(const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t width, bool inverted) {
    for (std::size_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const unsigned flip = inverted ? 0 : 255;
        const unsigned key = cmyk[3] ^ flip;
        for (int c = 0; c < 3; ++c)
            rgb[c] = static_cast<std::uint8_t>(((cmyk[c] ^ flip) * key + 127) / 255);
    }
}

// The EXIF orientation (1 to 8, 1 as stored) of the first saved APP1 marker with Exif data; 1 without.
int orientationOfMarkers(const jpeg_saved_marker_ptr markers) {
    for (jpeg_saved_marker_ptr marker = markers; marker; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1)
            if (const std::optional<int> orientation = exifOrientation(marker->data, marker->data_length))
                return *orientation;
    return 1;
}

std::vector<std::string> xmpPackets(const jpeg_decompress_struct& info, std::size_t fileBytes) {
    JpegXmpCollector xmp(fileBytes);
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1) xmp.addSegment(marker->data, marker->data_length);
    return xmp.packets();
}

// The sphere placement of the file's GPano metadata; values it had to ignore are named on standard error.
// The area's shape is checked against the picture as shown, after the EXIF turn.
void placeFromXmp(const std::vector<std::string>& packets, const std::string& fileName, int shownWidth,
                  int shownHeight, const DecodeControl& control, DecodedImage& image) {
    GPanoReading gpano = readGPano(packets, shownWidth, shownHeight, control.cancel);
    for (const std::string& problem : gpano.problems)
        std::cerr << formatString("%s: %s\n", fileName, problem);
    image.placement = gpano.placement;
    image.notes.insert(image.notes.end(), gpano.notes.begin(), gpano.notes.end());
}

} // namespace

namespace {

std::vector<std::uint8_t> readJpegFile(const std::string& fileName, const DecodeControl& control) {
    const File file(std::fopen(fileName.c_str(), "rb"));
    if (!file)
        throw std::runtime_error(
            formatString("Failed to open file '%s': %s", fileName, std::strerror(errno)));
    // Read whole: libjpeg's stdio source pays a library call for each two-byte end marker it invents
    // past the end of a truncated file, and a damaged marker length can ask for thousands of them.
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[1 << 16];
    while (const std::size_t count = std::fread(chunk, 1, sizeof chunk, file.get())) {
        bytes.insert(bytes.end(), chunk, chunk + count);
        // Only the cancel flag: no progress is reported before the size check.
        if (control.cancel && control.cancel->load(std::memory_order_relaxed)) throw DecodeCancelled();
    }
    return bytes;
}

} // namespace

DecodedImage decodeJpegImage(const std::string& fileName, const DecodeControl& control) {
    const std::vector<std::uint8_t> bytes = readJpegFile(fileName, control);
    return decodeJpegImage(bytes.data(), bytes.size(), fileName, control);
}

namespace {

// The conversion of the embedded ICC profile when it is an RGB one that does not encode as sRGB does;
// a profile that cannot be applied (CMYK, damaged) is named in the notes.
std::unique_ptr<IccToLinearRec709> embeddedProfile(Decompressor& decompressor, bool cmyk,
                                                   DecodedImage& image) {
    JOCTET* bytes = nullptr;
    unsigned int size = 0;
    decompressor.guarded([&] {
        if (!jpeg_read_icc_profile(&decompressor.info, &bytes, &size)) bytes = nullptr;
    });
    if (!bytes) return nullptr;
    std::unique_ptr<IccToLinearRec709> icc = cmyk ? nullptr : IccToLinearRec709::fromProfile(bytes, size);
    std::free(bytes);
    if (!icc) image.notes.push_back(ignoredIccProfileNote());
    return icc && !icc->actsAsSrgb() ? std::move(icc) : nullptr;
}

// The file's gain map applied to the decoded base, or the note of why it was not; the base stays as it is
// when control asks for it alone.
void applyGainMapOfFile(const std::uint8_t* data, std::size_t size, const std::vector<std::string>& xmp,
                        const IccToLinearRec709* profile, const DecodeControl& control, DecodedImage& image) {
    JpegGainMapSearch search =
        findJpegGainMap(data, size, xmp, image.width, image.height, !control.gainMapBaseOnly, control.cancel);
    if (!search.unusable.empty()) {
        image.notes.push_back("gain map ignored (" + search.unusable + "): the SDR base is shown");
        return;
    }
    if (!search.found) return;
    const GainMapMetadata& metadata = search.found->metadata;
    if (metadata.baseRenditionIsHdr) {
        image.notes.push_back("gain map not applied: the base is the HDR rendition");
        return;
    }
    image.hasGainMap = true;
    if (control.gainMapBaseOnly) {
        image.notes.push_back(
            formatString("gain map: SDR base shown (HDR headroom %.3g stops)", metadata.hdrCapacityMax));
        return;
    }
    // The progress reached its end with the base; the combination only looks at the cancel flag.
    DecodeControl cancelOnly;
    cancelOnly.cancel = control.cancel;
    DecodedImage hdr = applyGainMap(image, search.found->map, metadata, profile, cancelOnly);
    image.pixels = std::move(hdr.pixels);
    image.layout = PixelLayout::RGBE;
    image.notes.push_back(formatString("gain map: HDR, headroom %.3g stops (%d x %d map)",
                                       metadata.hdrCapacityMax, search.found->map.width,
                                       search.found->map.height));
    if (profile) image.notes.push_back(appliedIccProfileNote(*profile));
}

enum class JpegExtras { all, none };

// Decodes at the largest of 1/1, 1/2, 1/4 and 1/8 of the full size that keeps the longer side at least
// minSide; fullSize, when given, receives the full size as shown.
DecodedImage decodeJpeg(const std::uint8_t* data, std::size_t size, const std::string& fileName,
                        const DecodeControl& control, JpegExtras extras, int minSide = std::numeric_limits<int>::max(),
                        std::pair<int, int>* fullSize = nullptr) {
    Decompressor decompressor(fileName);
    decompressor.stopWhen(control.cancel);
    jpeg_decompress_struct& info = decompressor.info;
    decompressor.guarded([&] {
        jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
        // Kept for the EXIF orientation and the GPano XMP (a partial panorama's place on the sphere).
        jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
        // Kept for the ICC profile, which may span several APP2 markers.
        jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(&info, TRUE);
    });
    const int orientation = orientationOfMarkers(info.marker_list);
    const bool turned = orientation >= 5;
    // libjpeg turns grayscale into RGB itself; CMYK and YCCK come out as CMYK and are converted here.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    if (info.jpeg_color_space == JCS_GRAYSCALE) info.out_color_space = JCS_RGB;
    if (cmyk) info.out_color_space = JCS_CMYK;
    if (fullSize)
        *fullSize = turned ? std::pair<int, int>(info.image_height, info.image_width)
                           : std::pair<int, int>(info.image_width, info.image_height);
    info.scale_num = 1;
    info.scale_denom = 1;
    const JDIMENSION longerSide = std::max(info.image_width, info.image_height);
    while (info.scale_denom < 8 && longerSide / (info.scale_denom * 2) >= static_cast<JDIMENSION>(minSide))
        info.scale_denom *= 2;
    decompressor.guarded([&] { jpeg_calc_output_dimensions(&info); });

    const int expectedComponents = cmyk ? 4 : 3;
    if (info.output_components != expectedComponents)
        throw std::runtime_error(formatString("Unsupported colour space of JPEG file '%s': %d components",
                                              fileName, info.num_components));
    const std::size_t width = info.output_width;
    const std::size_t height = info.output_height;
    const std::size_t rowBytes = width * 3;
    // Checked before decompression starts: a progressive file makes libjpeg buffer the whole image, and
    // a few hundred bytes can claim 65500 x 65500 pixels.
    if (rowBytes * height > std::size_t(std::numeric_limits<std::int32_t>::max()))
        throw std::runtime_error(
            formatString("Invalid size of JPEG file '%s': %d x %d", fileName, width, height));
    // The size as shown: a quarter turn swaps width and height.
    control.sizeKnown(static_cast<int>(turned ? height : width), static_cast<int>(turned ? width : height));
    decompressor.guarded([&] { jpeg_start_decompress(&info); });

    DecodedImage image;
    image.width = static_cast<std::int32_t>(width);
    image.height = static_cast<std::int32_t>(height);
    image.layout = PixelLayout::RGB;
    image.pixels = PixelBuffer(rowBytes * height);
    std::uint8_t* const pixels = image.pixels.data();
    std::vector<std::uint8_t> cmykRow(cmyk ? width * 4 : 0);
    const bool inverted = info.saw_Adobe_marker;
    // Bands of rows, with the caller asked between them whether to go on.
    constexpr JDIMENSION bandRows = 64;
    while (info.output_scanline < info.output_height) {
        control.rowsDone(info.output_scanline, info.output_height);
        const JDIMENSION bandEnd = std::min(info.output_height, info.output_scanline + bandRows);
        decompressor.guarded([&] {
            while (info.output_scanline < bandEnd) {
                std::uint8_t* const rgb = pixels + info.output_scanline * rowBytes;
                JSAMPROW row = cmyk ? cmykRow.data() : rgb;
                jpeg_read_scanlines(&info, &row, 1);
                if (cmyk) convertCmykRow(cmykRow.data(), rgb, width, inverted);
            }
        });
    }
    control.rowsDone(info.output_height, info.output_height);
    if (extras == JpegExtras::none) {
        decompressor.guarded([&] { jpeg_finish_decompress(&info); });
        if (decompressor.endedEarly()) throw std::runtime_error("the gain map image is cut short");
        return image;
    }
    const std::vector<std::string> xmp = xmpPackets(info, size);
    placeFromXmp(xmp, fileName, turned ? image.height : image.width, turned ? image.width : image.height,
                 control, image);
    std::unique_ptr<IccToLinearRec709> icc = embeddedProfile(decompressor, cmyk, image);
    decompressor.guarded([&] { jpeg_finish_decompress(&info); });
    if (decompressor.endedEarly())
        image.damage = "the file is cut short: the part of the picture it lacks is grey.";
    else if (!cmyk)
        applyGainMapOfFile(data, size, xmp, icc.get(), control, image);
    applyOrientation(image, orientation);
    if (icc && image.layout == PixelLayout::RGB) convertRgbImage(image, *icc, "8-bit JPEG");
    return image;
}

} // namespace

DecodedImage decodeJpegImage(const std::uint8_t* data, std::size_t size, const std::string& fileName,
                             const DecodeControl& control) {
    return decodeJpeg(data, size, fileName, control, JpegExtras::all);
}

DecodedImage decodeJpegSamples(const std::uint8_t* data, std::size_t size, const std::string& fileName,
                               const DecodeControl& control) {
    return decodeJpeg(data, size, fileName, control, JpegExtras::none);
}

JpegPreview decodeJpegPreview(const std::string& fileName, int minSide, const DecodeControl& control) {
    const std::vector<std::uint8_t> bytes = readJpegFile(fileName, control);
    // A thumbnail shows the SDR base of a gain map: the map is neither decoded nor applied.
    DecodeControl baseOnly = control;
    baseOnly.gainMapBaseOnly = true;
    JpegPreview preview;
    std::pair<int, int> fullSize;
    preview.image = decodeJpeg(bytes.data(), bytes.size(), fileName, baseOnly, JpegExtras::all, std::max(1, minSide),
                               &fullSize);
    preview.fullWidth = fullSize.first;
    preview.fullHeight = fullSize.second;
    return preview;
}
