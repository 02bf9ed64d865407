/*
 * Decodes the primary image of a HEIF file with libheif and brings its colours into a form the
 * viewer can show. The order is fixed: library, context and limits first, then the file's
 * structure, the primary image's size, its pixels, and last its colours. An 8-bit image whose
 * colours act as sRGB is copied as it is; anything deeper or in another encoding goes through
 * LinearLightImage. The libheif objects are held by owners that release them on every exit,
 * exceptions included.
 */
#include "HeicReader.h"

#include "ColourEncoding.h"
#include "FormatString.h"
#include "IccProfile.h"
#include "LibraryReaderSupport.h"
#include "LinearLightImage.h"
#include "LinearRec709.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// The deleters let unique_ptr own libheif's C objects, each of which has its own release function.
struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct NclxDeleter {
    void operator()(heif_color_profile_nclx* profile) const { heif_nclx_color_profile_free(profile); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

// libheif registers its decoder plugins at the first heif_init and removes them at the last heif_deinit:
// held while a file is read, so that whatever else in the process uses libheif cannot unload them.
struct LibraryInitialised {
    LibraryInitialised() { heif_init(nullptr); }
    ~LibraryInitialised() { heif_deinit(); }
    LibraryInitialised(const LibraryInitialised&) = delete;
    LibraryInitialised& operator=(const LibraryInitialised&) = delete;
};

// Running out of memory is thrown as bad_alloc, so that it is not reported as damage to the file.
void check(const heif_error& error, const char* what, const std::string& fileName) {
    if (error.code == heif_error_Ok) return;
    if (error.code == heif_error_Memory_allocation_error) throw std::bad_alloc();
    throw std::runtime_error(formatString("Damaged HEIF file '%s': %s (%s)", fileName, what, error.message));
}

// The file's colour encoding: its own 'nclx' box, else the one the HEVC stream carries, else none.
ColourEncoding encodingOf(const heif_image_handle* handle, const heif_image* decoded) {
    heif_color_profile_nclx* nclx = nullptr;
    // The second call's result can be ignored: if it finds nothing either, nclx stays null, which
    // is handled below.
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok)
        heif_image_get_nclx_color_profile(decoded, &nclx);
    // Takes ownership only after both calls, since either may have set the pointer.
    const std::unique_ptr<heif_color_profile_nclx, NclxDeleter> owner(nclx);
    // 2 is the CICP code point for "unspecified", for primaries and transfer alike.
    if (!nclx) return cicpColourEncoding(2, 2);
    return cicpColourEncoding(int(nclx->color_primaries), int(nclx->transfer_characteristics));
}

} // namespace

DecodedImage readHeicImage(const std::uint8_t* data, std::size_t size, const std::string& fileName,
                           const DecodeControl& control) {
    // Declared first, so it is destroyed last: the handles, image and context below are released
    // before heif_deinit runs.
    const LibraryInitialised initialised;
    const std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context) throw std::bad_alloc();
    // libheif 1.15 bounds each side only, and allocates an overlay's canvas from the file's claim before
    // the primary image's size reaches the viewer's checks: 16384 a side keeps that canvas under 1.6 GB.
    heif_context_set_maximum_image_size_limit(context.get(), 16384);
    // libheif keeps referring to data instead of copying it, so the caller's bytes must stay valid
    // until this function returns. The size limit above has to be set before this call to apply to
    // the parsing.
    check(heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr),
          "its structure cannot be read", fileName);
    heif_image_handle* primary = nullptr;
    check(heif_context_get_primary_image_handle(context.get(), &primary), "it names no primary image",
          fileName);
    const std::unique_ptr<heif_image_handle, HandleDeleter> handle(primary);
    const int width = heif_image_handle_get_width(primary), height = heif_image_handle_get_height(primary);
    // Checked before decoding, so that an unacceptable size is refused before the pixels are
    // allocated.
    checkImageSize("HEIF", fileName, width, height);
    control.sizeKnown(width, height);
    control.rowsDone(0, height);

    const int bits = heif_image_handle_get_luma_bits_per_pixel(primary);
    const bool deep = bits > 8;
    const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options) throw std::bad_alloc();
    // Without this libheif may reduce deeper images to 8 bits, and the extra precision would be
    // lost.
    options->convert_hdr_to_8bit = 0;
    heif_image* decodedImage = nullptr;
    // Samples of more than 8 bits arrive as two little-endian bytes each, others as one. Neither
    // format has an alpha channel, so transparency is dropped here and only noted at the end.
    check(heif_decode_image(primary, &decodedImage, heif_colorspace_RGB,
                            deep ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB,
                            options.get()),
          "its image cannot be decoded", fileName);
    const std::unique_ptr<heif_image, ImageDeleter> decoded(decodedImage);
    // The rows are read below by the header's width and height, so a smaller decoded image would
    // be read past its end.
    if (heif_image_get_width(decodedImage, heif_channel_interleaved) != width ||
        heif_image_get_height(decodedImage, heif_channel_interleaved) != height)
        throw std::runtime_error(
            formatString("Damaged HEIF file '%s': its header says %d x %d, its image is %d x %d", fileName,
                         width, height, heif_image_get_width(decodedImage, heif_channel_interleaved),
                         heif_image_get_height(decodedImage, heif_channel_interleaved)));
    int stride = 0;
    // The rows belong to decoded and are valid only as long as it lives. stride is the distance in
    // bytes between rows and may include padding.
    const std::uint8_t* rows = heif_image_get_plane_readonly(decodedImage, heif_channel_interleaved, &stride);
    if (!rows)
        throw std::runtime_error(
            formatString("Damaged HEIF file '%s': no RGB pixels were decoded", fileName));
    // The range is the number of bits that carry the value, not the 16 they are stored in. For 10
    // bits the largest code below is (1 << 10) - 1 = 1023; taking 65535 instead would make the
    // image nearly black.
    const int depth = deep ? heif_image_get_bits_per_pixel_range(decodedImage, heif_channel_interleaved) : 8;

    const ColourEncoding encoding = encodingOf(primary, decodedImage);
    const std::string description = formatString("%d-bit HEIC", depth);
    const heif_color_profile_type profileType = heif_image_handle_get_color_profile_type(primary);
    const bool hasProfile =
        profileType == heif_color_profile_type_prof || profileType == heif_color_profile_type_rICC;
    // An embedded profile describes the colours in place of the CICP code points.
    std::unique_ptr<IccToLinearRec709> profile;
    // A profile that is empty, cannot be read or is not usable leaves profile null. The colours
    // then follow the CICP encoding, and a note at the end says that the profile was ignored.
    if (hasProfile) {
        const std::size_t profileSize = heif_image_handle_get_raw_color_profile_size(primary);
        const std::unique_ptr<std::uint8_t[]> bytes(profileSize > 0 ? new std::uint8_t[profileSize]
                                                                    : nullptr);
        if (bytes && heif_image_handle_get_raw_color_profile(primary, bytes.get()).code == heif_error_Ok)
            profile = IccToLinearRec709::fromProfile(bytes.get(), profileSize);
    }
    // When there is a usable profile it alone decides, even if the code points say otherwise.
    const bool asStored = profile ? profile->actsAsSrgb() : isSrgbLike(encoding);
    DecodedImage image;
    if (!deep && asStored) {
        image.width = width;
        image.height = height;
        image.layout = PixelLayout::RGB;
        const std::size_t rowBytes = std::size_t(width) * 3;
        image.pixels = PixelBuffer(rowBytes * std::size_t(height));
        // Copied row by row because the target is packed while the source may be padded: a width
        // of 1001 takes 3003 bytes a row, whatever the stride.
        for (int y = 0; y < height; ++y)
            std::memcpy(image.pixels.data() + std::size_t(y) * rowBytes,
                        rows + std::size_t(y) * std::size_t(stride), rowBytes);
        control.rowsDone(height, height);
        image.notes.push_back(profile ? description + ", " + storedIccProfileNote(*profile)
                                      : storedAsIsNote(description, encoding));
    } else {
        LinearLightImage linear(width, height);
        // Both branches scale by the largest code of the real depth and differ only in what
        // converts the colours, the profile or the code points.
        if (profile) {
            storeCodeRows(rows, std::size_t(stride), 3, deep ? 2 : 1, (1 << depth) - 1, *profile, linear,
                          control);
            image = linear.finish(description, *profile);
        } else {
            storeCodeRows(rows, std::size_t(stride), 3, deep ? 2 : 1,
                          LinearRec709Converter(encoding, (1 << depth) - 1), linear, control);
            image = linear.finish(description, encoding);
        }
    }
    // The notes from here on are added to whichever image was made above, so they must follow both
    // branches, which assign or fill image.
    if (hasProfile && !profile) image.notes.push_back(ignoredIccProfileNote());
    if (heif_context_get_number_of_top_level_images(context.get()) > 1)
        image.notes.push_back(formatString("The primary of %d images",
                                           heif_context_get_number_of_top_level_images(context.get())));
    if (heif_image_handle_has_alpha_channel(primary)) image.notes.push_back("Alpha channel not shown");
    return image;
}

// bytes outlives the call, as the reading without a copy requires.
DecodedImage readHeicImage(const std::string& fileName, const DecodeControl& control) {
    const std::vector<std::uint8_t> bytes = readFileBytes(fileName);
    return readHeicImage(bytes.data(), bytes.size(), fileName, control);
}
