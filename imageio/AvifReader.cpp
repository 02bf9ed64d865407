/*
 * Turns AVIF bytes into a DecodedImage, with libavif doing the parsing, the AV1 decoding and the
 * conversion to RGB. The overload taking a file name loads the whole file and calls the one for
 * memory. That one parses the header, has the size checked and reported, decodes the first frame
 * and then picks a path: 8-bit samples that act as sRGB are converted straight into the result,
 * others pass through 16-bit codes, storeCodeRows and LinearLightImage. The frame belongs to the
 * decoder, which therefore lives until the function ends.
 */
#include "AvifReader.h"

#include "ColourEncoding.h"
#include "FormatString.h"
#include "IccProfile.h"
#include "LibraryReaderSupport.h"
#include "LinearLightImage.h"
#include "LinearRec709.h"

#include <avif/avif.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Lets unique_ptr free the decoder on the throwing exits as well as on return.
struct DecoderDeleter {
    void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};

// The library's own words for a failure: its result and, when it has one, its diagnostic.
std::string libraryReason(avifResult result, const avifDecoder& decoder) {
    std::string reason = avifResultToString(result);
    // The diagnostic is stored inside the decoder, so its text is copied before an exception
    // leaves and the decoder is destroyed.
    if (decoder.diag.error[0] != '\0') reason += std::string(": ") + decoder.diag.error;
    return reason;
}

} // namespace

DecodedImage readAvifImage(const std::uint8_t* data, std::size_t size, const std::string& fileName,
                           const DecodeControl& control) {
    const std::unique_ptr<avifDecoder, DecoderDeleter> owner(avifDecoderCreate());
    if (!owner) throw std::bad_alloc();
    avifDecoder& decoder = *owner;
    // hardware_concurrency may return 0 when the count is unknown; at least one thread is asked
    // for.
    decoder.maxThreads = int(std::max(1u, std::thread::hardware_concurrency()));
    // The library's pixel limit (16384 x 16384) stays, as it cannot be raised; no limit on a side.
    decoder.imageDimensionLimit = 0;
    decoder.ignoreExif = AVIF_TRUE;
    decoder.ignoreXMP = AVIF_TRUE;
    // libavif keeps the pointer and does not copy, so the caller's bytes must stay valid until
    // decoding is over.
    avifResult result = avifDecoderSetIOMemory(&decoder, data, size);
    if (result == AVIF_RESULT_OK) result = avifDecoderParse(&decoder);
    if (result != AVIF_RESULT_OK)
        throw std::runtime_error(formatString("Damaged AVIF file '%s': its structure cannot be read (%s)",
                                              fileName, libraryReason(result, decoder)));
    // Copied out, since decoding the frame can change decoder.image; the comparison below needs
    // the header's values.
    const std::int64_t width = decoder.image->width, height = decoder.image->height;
    checkImageSize("AVIF", fileName, width, height);
    control.sizeKnown(int(width), int(height));
    // No rows are done yet; the call gives cancellation a chance before the decoding, which runs
    // through in one call.
    control.rowsDone(0, height);

    result = avifDecoderNextImage(&decoder);
    if (result != AVIF_RESULT_OK)
        throw std::runtime_error(formatString("Damaged AVIF file '%s': its image cannot be decoded (%s)",
                                              fileName, libraryReason(result, decoder)));
    const avifImage& frame = *decoder.image;
    // The conversion writes as many pixels as the frame has, into buffers sized from the header,
    // so a larger frame would run past their end.
    if (std::int64_t(frame.width) != width || std::int64_t(frame.height) != height)
        throw std::runtime_error(
            formatString("Damaged AVIF file '%s': its header says %d x %d, its image is %d x %d", fileName,
                         width, height, frame.width, frame.height));
    control.rowsDone(0, height);

    const ColourEncoding encoding = cicpColourEncoding(frame.colorPrimaries, frame.transferCharacteristics);
    const std::string decoded = formatString("%d-bit AVIF", frame.depth);
    // An embedded profile describes the colours in place of the CICP code points.
    const std::unique_ptr<IccToLinearRec709> profile =
        frame.icc.size > 0 ? IccToLinearRec709::fromProfile(frame.icc.data, frame.icc.size) : nullptr;
    const bool asStored = profile ? profile->actsAsSrgb() : isSrgbLike(encoding);
    // libavif converts to RGB without alpha by multiplying the colour with it; alpha is not shown, so
    // the conversion sees a view of the image without its alpha plane.
    avifImage colour = frame;
    // The copied struct shares its planes with the decoder's frame and must not be freed. Clearing
    // the pointer here leaves frame.alphaPlane set for the note at the end.
    colour.alphaPlane = nullptr;
    colour.alphaRowBytes = 0;
    avifRGBImage rgb;
    // The defaults overwrite format and depth, so both are set afterwards.
    avifRGBImageSetDefaults(&rgb, &colour);
    rgb.format = AVIF_RGB_FORMAT_RGB;
    DecodedImage image;
    // A 10-bit sRGB image or an 8-bit one with other primaries takes the second path.
    if (frame.depth == 8 && asStored) {
        image.width = int(width);
        image.height = int(height);
        image.layout = PixelLayout::RGB;
        image.pixels = PixelBuffer(std::size_t(width) * std::size_t(height) * 3);
        rgb.depth = 8;
        rgb.pixels = image.pixels.data();
        // Rows follow each other without padding, matching the buffer's size: 100 pixels take 300
        // bytes.
        rgb.rowBytes = std::uint32_t(width * 3);
        result = avifImageYUVToRGB(&colour, &rgb);
        if (result != AVIF_RESULT_OK)
            throw std::runtime_error(formatString("Cannot convert the AVIF file '%s' to RGB: %s", fileName,
                                                  avifResultToString(result)));
        control.rowsDone(height, height);
        image.notes.push_back(profile ? decoded + ", " + storedIccProfileNote(*profile)
                                      : storedAsIsNote(decoded, encoding));
    } else {
        // The samples at the file's own depth (8 bits taken as 16-bit codes too), then linear light.
        rgb.depth = frame.depth > 8 ? frame.depth : 16;
        std::vector<std::uint16_t> codes(std::size_t(width) * std::size_t(height) * 3);
        rgb.pixels = reinterpret_cast<std::uint8_t*>(codes.data());
        // Three samples of two bytes each.
        rgb.rowBytes = std::uint32_t(width * 6);
        result = avifImageYUVToRGB(&colour, &rgb);
        if (result != AVIF_RESULT_OK)
            throw std::runtime_error(formatString("Cannot convert the AVIF file '%s' to RGB: %s", fileName,
                                                  avifResultToString(result)));
        LinearLightImage linear{int(width), int(height)};
        if (profile) {
            // The largest code follows the converted depth: 1023 for 10 bits, 65535 for 8-bit
            // files widened to 16.
            storeCodeRows(rgb.pixels, rgb.rowBytes, 3, 2, (1 << rgb.depth) - 1, *profile, linear, control);
            image = linear.finish(decoded, *profile);
        } else {
            storeCodeRows(rgb.pixels, rgb.rowBytes, 3, 2,
                          LinearRec709Converter(encoding, (1 << rgb.depth) - 1), linear, control);
            image = linear.finish(decoded, encoding);
        }
    }
    // Here fromProfile returned null, so the CICP code points were used instead.
    if (frame.icc.size > 0 && !profile) image.notes.push_back(ignoredIccProfileNote());
    if (decoder.imageCount > 1)
        image.notes.push_back(formatString("The first of %d frames", decoder.imageCount));
    if (frame.alphaPlane) image.notes.push_back("Alpha channel not shown");
    return image;
}

DecodedImage readAvifImage(const std::string& fileName, const DecodeControl& control) {
    // This buffer has to outlive the call below, which decodes from it in place.
    const std::vector<std::uint8_t> bytes = readFileBytes(fileName);
    return readAvifImage(bytes.data(), bytes.size(), fileName, control);
}
