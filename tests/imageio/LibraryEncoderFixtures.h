#pragma once

// Files written by the formats' own encoders (libjxl, libavif with aom, libheif with x265, libwebp)
// from known sample arrays, in their lossless modes, and the light the viewer should read back.

#include <avif/avif.h>
#include <jxl/encode.h>
#include <libheif/heif.h>
#include <webp/encode.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fixtures {

// Signal values from 0 to 1 for each component of each pixel, interleaved, with `channels` (3, or 4
// with alpha) a pixel.
struct Signals {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<double> values;
};

inline std::vector<std::uint16_t> quantised(const Signals& signals, int bits) {
    std::vector<std::uint16_t> codes;
    const double largest = double((1 << bits) - 1);
    for (const double v : signals.values)
        codes.push_back(std::uint16_t(std::lround(std::min(std::max(v, 0.0), 1.0) * largest)));
    return codes;
}

// Encoding curves, the direction the readers do not take: from light to signal. Light is relative to
// SDR reference white, 203 cd/m² for PQ and HLG.
inline double pqSignal(double light) {
    const double y = light * 203 / 10000;
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128;
    const double c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
    const double p = std::pow(y, m1);
    return std::pow((c1 + c2 * p) / (1 + c3 * p), m2);
}
inline double hlgSignal(double sceneLight) {
    const double a = 0.17883277, b = 1 - 4 * a, c = 0.55991073;
    return sceneLight <= 1.0 / 12 ? std::sqrt(3 * sceneLight) : a * std::log(12 * sceneLight - b) + c;
}
inline double srgbSignal(double light) {
    return light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
}

// libjxl, lossless: `bits` 8 or 16 integer samples, or 32 for floats.
struct JxlSettings {
    int bits = 8;
    JxlPrimaries primaries = JXL_PRIMARIES_SRGB;
    JxlTransferFunction transfer = JXL_TRANSFER_FUNCTION_SRGB;
    JxlOrientation orientation = JXL_ORIENT_IDENTITY;
};

// An ICC profile given is written in place of the encoded colour space.
inline std::string encodeJpegXl(const Signals& signals, const JxlSettings& settings,
                                const std::vector<std::uint8_t>& iccProfile) {
    struct Deleter {
        void operator()(JxlEncoder* e) const { JxlEncoderDestroy(e); }
    };
    const std::unique_ptr<JxlEncoder, Deleter> encoder(JxlEncoderCreate(nullptr));
    const bool alpha = signals.channels == 4;
    const bool isFloat = settings.bits == 32;
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = std::uint32_t(signals.width);
    info.ysize = std::uint32_t(signals.height);
    info.bits_per_sample = std::uint32_t(settings.bits);
    info.exponent_bits_per_sample = isFloat ? 8 : 0;
    info.uses_original_profile = JXL_TRUE;
    info.orientation = settings.orientation;
    info.num_extra_channels = alpha ? 1 : 0;
    info.alpha_bits = alpha ? info.bits_per_sample : 0;
    info.alpha_exponent_bits = alpha ? info.exponent_bits_per_sample : 0;
    JxlColorEncoding colour;
    JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
    colour.primaries = settings.primaries;
    colour.transfer_function = settings.transfer;
    const bool icc = !iccProfile.empty();
    if (JxlEncoderSetBasicInfo(encoder.get(), &info) != JXL_ENC_SUCCESS ||
        (icc ? JxlEncoderSetICCProfile(encoder.get(), iccProfile.data(), iccProfile.size())
             : JxlEncoderSetColorEncoding(encoder.get(), &colour)) != JXL_ENC_SUCCESS)
        throw std::runtime_error("libjxl refused the header");
    JxlEncoderFrameSettings* frame = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
    JxlEncoderSetFrameLossless(frame, JXL_TRUE);
    JxlEncoderFrameSettingsSetOption(frame, JXL_ENC_FRAME_SETTING_EFFORT, 1);
    const JxlDataType type = isFloat ? JXL_TYPE_FLOAT : settings.bits == 8 ? JXL_TYPE_UINT8 : JXL_TYPE_UINT16;
    const JxlPixelFormat format{std::uint32_t(signals.channels), type, JXL_NATIVE_ENDIAN, 0};
    std::vector<std::uint8_t> samples;
    if (isFloat) {
        const std::vector<float> floats(signals.values.begin(), signals.values.end());
        samples.assign(reinterpret_cast<const std::uint8_t*>(floats.data()),
                       reinterpret_cast<const std::uint8_t*>(floats.data() + floats.size()));
    } else if (settings.bits == 8) {
        for (const std::uint16_t code : quantised(signals, 8))
            samples.push_back(std::uint8_t(code));
    } else {
        const std::vector<std::uint16_t> codes = quantised(signals, 16);
        samples.assign(reinterpret_cast<const std::uint8_t*>(codes.data()),
                       reinterpret_cast<const std::uint8_t*>(codes.data() + codes.size()));
    }
    if (JxlEncoderAddImageFrame(frame, &format, samples.data(), samples.size()) != JXL_ENC_SUCCESS)
        throw std::runtime_error("libjxl refused the pixels");
    JxlEncoderCloseInput(encoder.get());
    std::string out(4096, '\0');
    std::size_t used = 0;
    for (;;) {
        auto* next = reinterpret_cast<std::uint8_t*>(out.data() + used);
        std::size_t available = out.size() - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder.get(), &next, &available);
        used = out.size() - available;
        if (status == JXL_ENC_SUCCESS) break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) throw std::runtime_error("libjxl failed to encode");
        out.resize(out.size() * 2);
    }
    out.resize(used);
    return out;
}

// The bit depth and CICP code points of an AVIF or HEIF fixture.
struct CicpSettings {
    int depth = 8;
    int primaries = 1;
    int transfer = 13;
};

inline std::string encodeJpegXl(const Signals& signals, const JxlSettings& settings) {
    return encodeJpegXl(signals, settings, {});
}

// libavif with aom, lossless (4:4:4, identity matrix, quantizer 0) at `depth` bits. An ICC profile given
// is written in place of the CICP primaries and transfer.
inline std::string encodeAvif(const Signals& signals, const CicpSettings& settings,
                              const std::vector<std::uint8_t>& iccProfile) {
    struct ImageDeleter {
        void operator()(avifImage* i) const { avifImageDestroy(i); }
    };
    struct EncoderDeleter {
        void operator()(avifEncoder* e) const { avifEncoderDestroy(e); }
    };
    const std::unique_ptr<avifImage, ImageDeleter> image(
        avifImageCreate(std::uint32_t(signals.width), std::uint32_t(signals.height),
                        std::uint32_t(settings.depth), AVIF_PIXEL_FORMAT_YUV444));
    image->colorPrimaries = avifColorPrimaries(settings.primaries);
    image->transferCharacteristics = avifTransferCharacteristics(settings.transfer);
    image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_IDENTITY;
    image->yuvRange = AVIF_RANGE_FULL;
    if (!iccProfile.empty()) {
        image->colorPrimaries = AVIF_COLOR_PRIMARIES_UNSPECIFIED;
        image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_UNSPECIFIED;
        avifImageSetProfileICC(image.get(), iccProfile.data(), iccProfile.size());
    }
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = signals.channels == 4 ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    std::vector<std::uint16_t> codes = quantised(signals, settings.depth);
    std::vector<std::uint8_t> bytes(codes.begin(), codes.end());
    rgb.pixels = settings.depth > 8 ? reinterpret_cast<std::uint8_t*>(codes.data()) : bytes.data();
    rgb.rowBytes = std::uint32_t(signals.width * signals.channels * (settings.depth > 8 ? 2 : 1));
    if (avifImageRGBToYUV(image.get(), &rgb) != AVIF_RESULT_OK)
        throw std::runtime_error("libavif: RGB to YUV");
    const std::unique_ptr<avifEncoder, EncoderDeleter> encoder(avifEncoderCreate());
    encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
    encoder->speed = AVIF_SPEED_FASTEST;
    encoder->minQuantizer = encoder->maxQuantizer = AVIF_QUANTIZER_LOSSLESS;
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
    avifRWData output = AVIF_DATA_EMPTY;
    const avifResult result = avifEncoderWrite(encoder.get(), image.get(), &output);
    if (result != AVIF_RESULT_OK)
        throw std::runtime_error(std::string("libavif: ") + avifResultToString(result));
    std::string file(reinterpret_cast<const char*>(output.data), output.size);
    avifRWDataFree(&output);
    return file;
}

inline std::string encodeAvif(const Signals& signals, const CicpSettings& settings) {
    return encodeAvif(signals, settings, {});
}

// libheif with x265, lossless 4:4:4 with the identity matrix (GBR), at `depth` bits. An ICC profile
// given is written in place of the CICP code points.
inline std::string encodeHeic(const Signals& signals, const CicpSettings& settings,
                              const std::vector<std::uint8_t>& iccProfile) {
    struct ContextDeleter {
        void operator()(heif_context* c) const { heif_context_free(c); }
    };
    struct EncoderDeleter {
        void operator()(heif_encoder* e) const { heif_encoder_release(e); }
    };
    struct ImageDeleter {
        void operator()(heif_image* i) const { heif_image_release(i); }
    };
    struct NclxDeleter {
        void operator()(heif_color_profile_nclx* n) const { heif_nclx_color_profile_free(n); }
    };
    struct OptionsDeleter {
        void operator()(heif_encoding_options* o) const { heif_encoding_options_free(o); }
    };
    // x265 frees its global tables only when libheif unloads its plugins, at the last deinit.
    struct Initialised {
        Initialised() { heif_init(nullptr); }
        ~Initialised() { heif_deinit(); }
    } initialised;
    const auto check = [](heif_error error) {
        if (error.code != heif_error_Ok) throw std::runtime_error(std::string("libheif: ") + error.message);
    };
    const std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    check(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder));
    const std::unique_ptr<heif_encoder, EncoderDeleter> encoder(rawEncoder);
    check(heif_encoder_set_lossless(rawEncoder, 1));
    check(heif_encoder_set_parameter_string(rawEncoder, "chroma", "444"));
    const bool alpha = signals.channels == 4;
    const bool deep = settings.depth > 8;
    const heif_chroma chroma =
        deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
             : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image* rawImage = nullptr;
    check(heif_image_create(signals.width, signals.height, heif_colorspace_RGB, chroma, &rawImage));
    const std::unique_ptr<heif_image, ImageDeleter> image(rawImage);
    check(heif_image_add_plane(rawImage, heif_channel_interleaved, signals.width, signals.height,
                               settings.depth));
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(rawImage, heif_channel_interleaved, &stride);
    const std::vector<std::uint16_t> codes = quantised(signals, settings.depth);
    const std::size_t rowSamples = std::size_t(signals.width * signals.channels);
    for (int y = 0; y < signals.height; ++y)
        for (std::size_t i = 0; i < rowSamples; ++i) {
            const std::uint16_t code = codes[std::size_t(y) * rowSamples + i];
            if (deep) {
                plane[y * stride + 2 * i] = std::uint8_t(code & 0xFF);
                plane[y * stride + 2 * i + 1] = std::uint8_t(code >> 8);
            } else {
                plane[y * stride + i] = std::uint8_t(code);
            }
        }
    const std::unique_ptr<heif_color_profile_nclx, NclxDeleter> nclx(heif_nclx_color_profile_alloc());
    check(heif_nclx_color_profile_set_color_primaries(nclx.get(), std::uint16_t(settings.primaries)));
    check(heif_nclx_color_profile_set_transfer_characteristics(nclx.get(), std::uint16_t(settings.transfer)));
    check(heif_nclx_color_profile_set_matrix_coefficients(nclx.get(), 0));
    nclx->full_range_flag = 1;
    // A profile goes beside the nclx box, which still gives the identity matrix that keeps RGB lossless.
    if (!iccProfile.empty())
        check(heif_image_set_raw_color_profile(rawImage, "prof", iccProfile.data(), iccProfile.size()));
    check(heif_image_set_nclx_color_profile(rawImage, nclx.get()));
    const std::unique_ptr<heif_encoding_options, OptionsDeleter> options(heif_encoding_options_alloc());
    options->output_nclx_profile = nclx.get();
    options->macOS_compatibility_workaround_no_nclx_profile = 0;
    check(heif_context_encode_image(context.get(), rawImage, rawEncoder, options.get(), nullptr));
    std::string file;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
        static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
    };
    check(heif_context_write(context.get(), &writer, &file));
    return file;
}

inline std::string encodeHeic(const Signals& signals, const CicpSettings& settings) {
    return encodeHeic(signals, settings, {});
}

// libwebp, lossless, 8 bits; the colour of transparent pixels is kept ("exact").
inline std::string encodeWebp(const Signals& signals) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint16_t code : quantised(signals, 8))
        bytes.push_back(std::uint8_t(code));
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) throw std::runtime_error("libwebp version");
    config.lossless = 1;
    config.exact = 1;
    picture.use_argb = 1;
    picture.width = signals.width;
    picture.height = signals.height;
    const int stride = signals.width * signals.channels;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool imported = signals.channels == 4 ? WebPPictureImportRGBA(&picture, bytes.data(), stride)
                                                : WebPPictureImportRGB(&picture, bytes.data(), stride);
    const bool encoded = imported && WebPEncode(&config, &picture);
    WebPPictureFree(&picture);
    std::string file(reinterpret_cast<const char*>(writer.mem), writer.size);
    WebPMemoryWriterClear(&writer);
    if (!encoded) throw std::runtime_error("libwebp failed to encode");
    return file;
}

// A still WebP file with an ICCP chunk: the file's image chunk behind an extended header (VP8X) that
// announces the profile.
inline std::string withWebpIccProfile(const std::string& file, int width, int height,
                                      const std::vector<std::uint8_t>& profile) {
    const auto le = [](std::uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i)
            out += char((v >> (8 * i)) & 0xFF);
        return out;
    };
    std::string chunks = "VP8X" + le(10, 4) + std::string(1, char(0x20)) + std::string(3, '\0') +
                         le(std::uint32_t(width - 1), 3) + le(std::uint32_t(height - 1), 3);
    chunks += "ICCP" + le(std::uint32_t(profile.size()), 4) + std::string(profile.begin(), profile.end());
    if (profile.size() % 2) chunks += '\0';
    chunks += file.substr(12);
    return "RIFF" + le(std::uint32_t(chunks.size() + 4), 4) + "WEBP" + chunks;
}

// The 8-bit samples of RGB pixels as signals.
inline Signals signalsOfBytes(const std::vector<std::uint8_t>& rgb, int width, int height) {
    Signals signals{width, height, 3, {}};
    for (const std::uint8_t v : rgb)
        signals.values.push_back(v / 255.0);
    return signals;
}

// An ISO media file (AVIF, HEIF) whose every 'ispe' box, which gives an image's size, says
// width x height instead.
inline std::string withImageSpatialExtents(std::string file, std::uint32_t width, std::uint32_t height) {
    const auto put = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            file[at + std::size_t(i)] = char(value >> (24 - 8 * i));
    };
    for (std::size_t at = file.find("ispe"); at != std::string::npos; at = file.find("ispe", at + 4)) {
        put(at + 8, width);
        put(at + 12, height);
    }
    return file;
}

// A lossless WebP file (VP8L) whose header says width x height (at most 16384 each) instead.
inline std::string withWebpSize(std::string file, std::uint32_t width, std::uint32_t height) {
    // After "RIFF", the size, "WEBPVP8L", the chunk size and the signature byte 0x2F: 14 bits of
    // width - 1, 14 of height - 1, then the alpha bit and the version.
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= std::uint32_t(std::uint8_t(file[21 + std::size_t(i)])) << (8 * i);
    bits = (bits & ~0xFFFFFFFu) | (width - 1) | (height - 1) << 14;
    for (int i = 0; i < 4; ++i)
        file[21 + std::size_t(i)] = char(bits >> (8 * i));
    return file;
}

// The first bytes of a JPEG XL codestream claiming width x height (each from 8193 to 2^18): the
// signature, a size header with 18-bit sides, and default image metadata. Bits run from the least
// significant bit of each byte.
inline std::string jpegXlClaiming(std::uint32_t width, std::uint32_t height) {
    std::string bytes = "\xFF\x0A";
    std::uint64_t bits = 0;
    int count = 0;
    const auto write = [&](std::uint64_t value, int n) {
        bits |= value << count;
        count += n;
    };
    write(0, 1); // not a small size
    write(2, 2); // the height in 18 bits
    write(height - 1, 18);
    write(0, 3); // no fixed aspect ratio: the width follows
    write(2, 2);
    write(width - 1, 18);
    write(1, 1); // all metadata default
    for (int i = 0; i < (count + 7) / 8; ++i)
        bytes += char(bits >> (8 * i));
    return bytes + std::string(64, '\0');
}

} // namespace fixtures
