/*
 * Turns a WebP file held in memory into 8-bit RGB pixels plus notes on how they were obtained. The
 * header is parsed first, and its size is checked and reported before the pixel buffer is
 * allocated. Then one of two paths fills that buffer: stills go through libwebp's incremental
 * decoder, animations through its animation decoder. Colour is settled last, when the container is
 * searched separately for an ICC profile that may convert the finished pixels. The input bytes
 * must stay in place throughout, since the libwebp objects point into them.
 */
#include "WebpReader.h"

#include "ColourEncoding.h"
#include "FormatString.h"
#include "IccProfile.h"
#include "LibraryReaderSupport.h"
#include "LinearLightImage.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

// Deleting the decoder leaves the pixels alone, because decodeStill has it write into memory the
// image owns.
struct IncrementalDeleter {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};
struct AnimationDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};
struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

// The file's ICCP chunk as a conversion; null without one. `present` tells whether there was a chunk.
std::unique_ptr<IccToLinearRec709> embeddedProfile(const std::uint8_t* data, std::size_t size,
                                                   bool& present) {
    const WebPData input{data, size};
    const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&input));
    // A container that cannot be parsed gives a null demuxer and counts as having no profile, so
    // the image is still shown.
    present = demux && (WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG);
    WebPChunkIterator chunk;
    if (!present || !WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) return nullptr;
    // The chunk's bytes belong to the input and the iterator, so the profile is built before the
    // iterator is released. A null result with `present` true tells the caller that a profile was
    // there but could not be used.
    std::unique_ptr<IccToLinearRec709> profile =
        IccToLinearRec709::fromProfile(chunk.chunk.bytes, chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
    return profile;
}

// Input is handed to the decoder in pieces of this size, with the caller asked between them.
constexpr std::size_t inputPiece = std::size_t(256) << 10;

const char* statusText(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
        return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
        return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "unsupported feature";
    case VP8_STATUS_SUSPENDED:
        return "suspended";
    case VP8_STATUS_USER_ABORT:
        return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "not enough data";
    default:
        return "no error";
    }
}

std::runtime_error damaged(const std::string& fileName, const char* what, VP8StatusCode status) {
    return std::runtime_error(
        formatString("Damaged WebP file '%s': %s (libwebp: %s)", fileName, what, statusText(status)));
}

// A still image, decoded straight into `image` as its input arrives piece by piece.
void decodeStill(const std::uint8_t* data, std::size_t size, const std::string& fileName,
                 WebPDecoderConfig& config, DecodedImage& image, const DecodeControl& control) {
    // The output buffer is described before the decoder is created, as the decoder keeps using
    // this config; the caller owns it, so it outlives the decoder. Rows are packed without
    // padding: an image 100 pixels wide has a stride of 300 bytes.
    config.output.colorspace = MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.pixels.data();
    config.output.u.RGBA.stride = image.width * 3;
    config.output.u.RGBA.size = image.pixels.size();
    const std::unique_ptr<WebPIDecoder, IncrementalDeleter> decoder(WebPIDecode(nullptr, 0, &config));
    if (!decoder) throw std::bad_alloc();
    std::size_t given = 0;
    for (;;) {
        given = std::min(size, given + inputPiece);
        // WebPIUpdate expects the data from its beginning each time, so `given` is a running total
        // and not the size of the new piece. A 600 KiB file is offered as 256, 512 and then 600
        // KiB.
        const VP8StatusCode status = WebPIUpdate(decoder.get(), data, given);
        if (status == VP8_STATUS_OK) return;
        if (status == VP8_STATUS_OUT_OF_MEMORY) throw std::bad_alloc();
        if (status != VP8_STATUS_SUSPENDED) throw damaged(fileName, "its image cannot be decoded", status);
        // Suspended means the decoder wants more input; with everything already given, the file
        // must be cut short.
        if (given == size)
            throw std::runtime_error(formatString(
                "Truncated WebP file '%s': the image needs more than its %d bytes", fileName, size));
        // Stays 0 when no output is available yet, since the call then leaves it unset.
        int rowsDecoded = 0;
        WebPIDecGetRGB(decoder.get(), &rowsDecoded, nullptr, nullptr, nullptr);
        control.rowsDone(std::max(rowsDecoded, 0), image.height);
    }
}

// The first frame of an animation, composed on the canvas; the frame's alpha is dropped.
void decodeFirstFrame(const std::uint8_t* data, std::size_t size, const std::string& fileName,
                      DecodedImage& image) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) throw std::runtime_error("libwebp version mismatch");
    // The animation decoder offers only four-channel output, hence the copy below.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData input{data, size};
    const std::unique_ptr<WebPAnimDecoder, AnimationDeleter> decoder(WebPAnimDecoderNew(&input, &options));
    if (!decoder)
        throw std::runtime_error(
            formatString("Damaged WebP file '%s': its animation cannot be read", fileName));
    std::uint8_t* rgba = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &rgba, &timestamp))
        throw std::runtime_error(
            formatString("Damaged WebP file '%s': its first frame cannot be decoded", fileName));
    const std::size_t pixels = std::size_t(image.width) * std::size_t(image.height);
    // The canvas belongs to the decoder, so it is copied out before the decoder goes. Pixel 2
    // takes bytes 8 to 10 and writes them to 6 to 8, skipping the alpha in byte 11.
    for (std::size_t i = 0; i < pixels; ++i)
        std::copy(rgba + 4 * i, rgba + 4 * i + 3, image.pixels.data() + 3 * i);
}

} // namespace

DecodedImage readWebpImage(const std::uint8_t* data, std::size_t size, const std::string& fileName,
                           const DecodeControl& control) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) throw std::runtime_error("libwebp version mismatch");
    // Fills config.input, from which the size, the animation and alpha flags and the format are
    // read below.
    const VP8StatusCode status = WebPGetFeatures(data, size, &config.input);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA)
        throw std::runtime_error(
            formatString("Truncated WebP file '%s': its header is incomplete", fileName));
    if (status != VP8_STATUS_OK) throw damaged(fileName, "its header cannot be read", status);
    const int width = config.input.width, height = config.input.height;
    checkImageSize("WebP", fileName, width, height);
    control.sizeKnown(width, height);
    control.rowsDone(0, height);

    DecodedImage image;
    image.width = width;
    image.height = height;
    image.layout = PixelLayout::RGB;
    // Widened before multiplying, so that the product is not formed in int.
    image.pixels = PixelBuffer(std::size_t(width) * std::size_t(height) * 3);
    if (config.input.has_animation)
        decodeFirstFrame(data, size, fileName, image);
    else
        decodeStill(data, size, fileName, config, image, control);
    control.rowsDone(height, height);
    // Format 2 is lossless; lossy and mixed or undefined formats share the plainer name.
    const char* decoded = config.input.format == 2 ? "8-bit lossless WebP" : "8-bit WebP";
    bool hasProfile = false;
    const std::unique_ptr<IccToLinearRec709> profile = embeddedProfile(data, size, hasProfile);
    // A profile equivalent to sRGB leaves the bytes untouched and only adds a note.
    if (profile && !profile->actsAsSrgb())
        convertRgbImage(image, *profile, decoded);
    else if (profile)
        image.notes.push_back(std::string(decoded) + ", " + storedIccProfileNote(*profile));
    else
        image.notes.push_back(storedAsIsNote(decoded, cicpColourEncoding(1, 13)));
    if (hasProfile && !profile) image.notes.push_back(ignoredIccProfileNote());
    if (config.input.has_animation) image.notes.push_back("The first frame of the animation");
    if (config.input.has_alpha) image.notes.push_back("Alpha channel not shown");
    return image;
}

DecodedImage readWebpImage(const std::string& fileName, const DecodeControl& control) {
    // The whole file stays in memory until decoding ends, as the decoders read from it directly.
    const std::vector<std::uint8_t> bytes = readFileBytes(fileName);
    return readWebpImage(bytes.data(), bytes.size(), fileName, control);
}
