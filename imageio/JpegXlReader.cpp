/*
 * Decodes JPEG XL by handing libjxl the input piece by piece and answering each status it returns.
 * The header status fixes the size, the colour status then chooses between plain RGB bytes and
 * conversion to linear light, and the output request sets up the matching destination, so each
 * step relies on what the one before stored. In the linear case libjxl's worker threads call back
 * with float pixels, which are converted and stored straight into the shared image. The first
 * complete frame ends the loop, and the notes are added afterwards.
 */
#include "JpegXlReader.h"

#include "ColourEncoding.h"
#include "FormatString.h"
#include "IccProfile.h"
#include "LibraryReaderSupport.h"
#include "LinearLightImage.h"
#include "LinearRec709.h"

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

// Lets unique_ptr release libjxl's C handles, so that every throw in the reader frees the decoder
// and its threads.
struct DecoderDeleter {
    void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};
struct RunnerDeleter {
    void operator()(void* runner) const { JxlThreadParallelRunnerDestroy(runner); }
};

// Input is handed to the decoder in pieces of this size, with the caller asked between them.
constexpr std::size_t inputPiece = std::size_t(1) << 20;

// JPEG XL's enumerations are CICP's where they overlap; P3 comes with a white point of its own.
ColourEncoding encodingOf(const JxlColorEncoding& c) {
    // The steps below build on each other: a CICP lookup gives a base encoding, then custom
    // primaries, white point and power curves overwrite the parts that CICP numbers cannot
    // express.
    const bool grey = c.color_space == JXL_COLOR_SPACE_GRAY;
    // 2 is CICP's "unspecified"; it stays for custom primaries, whose coordinates are filled in
    // below.
    int primaries = 2;
    if (grey || c.primaries == JXL_PRIMARIES_SRGB) primaries = 1;
    if (c.primaries == JXL_PRIMARIES_2100) primaries = 9;
    // CICP has two P3 entries that differ in white point: 11 with the DCI white, 12 with D65.
    if (c.primaries == JXL_PRIMARIES_P3) primaries = c.white_point == JXL_WHITE_POINT_DCI ? 11 : 12;
    // DCI and pure gamma curves are looked up as linear (8) for the moment; the exponent is put in
    // further down.
    const int transfer =
        c.transfer_function == JXL_TRANSFER_FUNCTION_DCI || c.transfer_function == JXL_TRANSFER_FUNCTION_GAMMA
            ? 8
            : int(c.transfer_function);
    ColourEncoding encoding = cicpColourEncoding(primaries, transfer);
    if (grey) encoding.primariesName = "grey";
    if (!grey && c.primaries == JXL_PRIMARIES_CUSTOM) {
        // The white point is carried over from the lookup here, so this has to come before the
        // white point step, which may replace it.
        encoding.primaries = {{c.primaries_red_xy[0], c.primaries_red_xy[1]},
                              {c.primaries_green_xy[0], c.primaries_green_xy[1]},
                              {c.primaries_blue_xy[0], c.primaries_blue_xy[1]},
                              {encoding.primaries.white[0], encoding.primaries.white[1]}};
        encoding.primariesName = "custom";
        // The primaries now come from the file itself, so a remark about assumed ones would be
        // untrue.
        encoding.assumption.clear();
    }
    if (c.white_point == JXL_WHITE_POINT_CUSTOM || c.white_point == JXL_WHITE_POINT_E) {
        // Equal-energy white E lies at x = y = 1/3; for a custom white the file's own coordinates
        // are used.
        encoding.primaries.white[0] = c.white_point == JXL_WHITE_POINT_E ? 1.0 / 3 : c.white_point_xy[0];
        encoding.primaries.white[1] = c.white_point == JXL_WHITE_POINT_E ? 1.0 / 3 : c.white_point_xy[1];
        encoding.primariesName += " (own white point)";
    }
    if (c.transfer_function == JXL_TRANSFER_FUNCTION_DCI) {
        encoding.transfer = TransferCurve::Power;
        encoding.exponent = 2.6;
        encoding.transferName = "gamma 2.6";
    }
    // The test for a positive gamma keeps the division below from a zero divisor.
    if (c.transfer_function == JXL_TRANSFER_FUNCTION_GAMMA && c.gamma > 0) {
        // JPEG XL stores the encoding exponent, e.g. 1 / 2.2.
        encoding.transfer = TransferCurve::Power;
        // A stored 0.4545 gives 1 / 0.4545, about 2.2, and the name "gamma 2.2".
        encoding.exponent = 1 / c.gamma;
        encoding.transferName = formatString("gamma %.3g", encoding.exponent);
    }
    return encoding;
}

// Exponent bits mark a float format: 16 bits with 5 exponent bits reads "16-bit float", 16 with
// none "16-bit".
std::string depthText(const JxlBasicInfo& info) {
    if (info.exponent_bits_per_sample > 0) return formatString("%d-bit float", info.bits_per_sample);
    return formatString("%d-bit", info.bits_per_sample);
}

// What the pixel callback needs; it runs on libjxl's threads, several at once on different pixels.
struct LinearOutput {
    const LinearRec709Converter* converter; // one of these two
    // Null when the file's colours are described by an encoding; when set it takes precedence over
    // the converter.
    const IccToLinearRec709* profile;
    LinearLightImage* image;
};

// Called by libjxl with a run of `count` pixels of row y starting at column x, three floats each.
// The LinearOutput is only read here and the scratch buffer is on the stack, so parallel calls
// share nothing but the image they store into.
void storeLinearPixels(void* opaque, std::size_t x, std::size_t y, std::size_t count, const void* pixels) {
    const LinearOutput& output = *static_cast<const LinearOutput*>(opaque);
    const auto* signals = static_cast<const float*>(pixels);
    // Long runs are cut up so that the scratch buffer has a fixed size: 600 pixels go through as
    // 256, 256 and 88. Input advances by 3 floats a pixel, output by 4.
    constexpr std::size_t piece = 256;
    float rgbx[4 * piece];
    for (std::size_t done = 0; done < count; done += piece) {
        const std::size_t n = std::min(piece, count - done);
        const std::size_t negative = output.profile
                                         ? output.profile->fromSignals(signals + 3 * done, 3, n, rgbx)
                                         : output.converter->fromSignals(signals + 3 * done, 3, n, rgbx);
        output.image->store(rgbx, int(x + done), int(y), n, negative);
    }
}

// The file's ICC profile, when it has one rather than an encoded colour space.
std::unique_ptr<IccToLinearRec709> embeddedProfile(const JxlDecoder* decoder) {
    // libjxl wants the size first and then a buffer of exactly that many bytes. The profile asked
    // for is that of the decoded pixels (TARGET_DATA), since those are what gets converted. Null
    // tells the caller that no profile can be applied.
    std::size_t size = 0;
    if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
        JXL_DEC_SUCCESS)
        return nullptr;
    std::vector<std::uint8_t> bytes(size);
    if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, bytes.data(), size) !=
        JXL_DEC_SUCCESS)
        return nullptr;
    return IccToLinearRec709::fromProfile(bytes.data(), size);
}

} // namespace

DecodedImage readJpegXlImage(const std::uint8_t* data, std::size_t size, const std::string& fileName,
                             const DecodeControl& control) {
    const std::unique_ptr<JxlDecoder, DecoderDeleter> owner(JxlDecoderCreate(nullptr));
    const std::unique_ptr<void, RunnerDeleter> runner(
        JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads()));
    // Both creation functions report failure by returning null.
    if (!owner || !runner) throw std::bad_alloc();
    JxlDecoder* const decoder = owner.get();
    // The runner and the events must be set before the first call to process input. Only the
    // subscribed events are chosen here; requests for input or an output buffer, errors and the
    // final success are returned regardless.
    if (JxlDecoderSetParallelRunner(decoder, JxlThreadParallelRunner, runner.get()) != JXL_DEC_SUCCESS ||
        JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                               JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS)
        throw std::runtime_error(
            formatString("Cannot read JPEG XL file '%s': libjxl refused its settings", fileName));

    std::size_t given = 0; // the end of the input handed over so far
    const auto giveMore = [&](std::size_t unused) {
        // Bytes the decoder left unread must be presented again in front of the new ones. With
        // 1048576 given and 100 unused, the next input starts at 1048476 and, in a large enough
        // file, ends at 2097152.
        const std::size_t start = given - unused;
        given = std::min(size, given + inputPiece);
        JxlDecoderSetInput(decoder, data + start, given - start);
        // Tells libjxl that nothing follows, so it can tell a complete file from a truncated one.
        if (given == size) JxlDecoderCloseInput(decoder);
    };
    giveMore(0);

    JxlBasicInfo info{};
    bool sizeChecked = false;
    int width = 0, height = 0;
    ColourEncoding encoding;
    bool asStored = false;
    DecodedImage stored;
    // The converter and the linear image are created only once the colours and size are known.
    // They live outside the loop because the callback uses them during later calls to process
    // input.
    std::optional<LinearRec709Converter> converter;
    std::unique_ptr<IccToLinearRec709> profile;
    std::optional<LinearLightImage> linear;
    LinearOutput output{};
    // Three channels leave alpha out, and alignment 0 means rows follow each other without
    // padding.
    const JxlPixelFormat bytesFormat{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    const JxlPixelFormat floatFormat{3, JXL_TYPE_FLOAT, JXL_NATIVE_ENDIAN, 0};
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
        if (status == JXL_DEC_ERROR)
            throw std::runtime_error(
                formatString("Damaged JPEG XL file '%s': libjxl cannot decode it (%d bytes given of %d)",
                             fileName, given, size));
        if (status == JXL_DEC_NEED_MORE_INPUT) {
            // Everything has been handed over and the decoder still asks, so the file ends early;
            // without this test the loop would go on for ever.
            if (given == size)
                throw std::runtime_error(formatString(
                    "Truncated JPEG XL file '%s': the image needs more than its %d bytes", fileName, size));
            // Progress only once the size is accepted; before, the caller is only asked whether to go on.
            control.rowsDone(sizeChecked ? std::int64_t(given) : 0, sizeChecked ? std::int64_t(size) : 0);
            // Releasing the input returns the count of unread bytes, and libjxl requires it before
            // new input may be set.
            giveMore(JxlDecoderReleaseInput(decoder));
        } else if (status == JXL_DEC_BASIC_INFO) {
            if (JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS)
                throw std::runtime_error(
                    formatString("Damaged JPEG XL file '%s': no image header", fileName));
            // Orientations 5 to 8 turn the image a quarter: the decoder swaps the sides.
            const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
            // The size is checked while still in the header's unsigned form, before the casts to
            // int and before the caller hears of it. A 4000 x 3000 image with orientation 6 is
            // checked and reported as 3000 x 4000.
            checkImageSize("JPEG XL", fileName, turned ? info.ysize : info.xsize,
                           turned ? info.xsize : info.ysize);
            width = int(turned ? info.ysize : info.xsize);
            height = int(turned ? info.xsize : info.ysize);
            control.sizeKnown(width, height);
            sizeChecked = true;
            // From here progress is counted in bytes of the file, not in rows.
            control.rowsDone(0, std::int64_t(size));
        } else if (status == JXL_DEC_COLOR_ENCODING) {
            JxlColorEncoding pixels{};
            if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                                   &pixels) == JXL_DEC_SUCCESS) {
                encoding = encodingOf(pixels);
            } else {
                // No enumerated encoding exists, so the ICC profile decides. The sRGB values (CICP
                // 1 and 13) stand in for it and take effect only if the profile cannot be used.
                encoding = cicpColourEncoding(1, 13);
                profile = embeddedProfile(decoder);
                if (!profile) encoding.assumption = "ICC profile not applied: taken as sRGB";
            }
            // Bytes can be kept only if 8 integer bits hold all the precision and the colours
            // already behave as sRGB. A 10-bit sRGB file or an 8-bit P3 file goes through linear
            // light instead. `info` was filled by the earlier header status.
            asStored = info.bits_per_sample <= 8 && info.exponent_bits_per_sample == 0 &&
                       (profile ? profile->actsAsSrgb() : isSrgbLike(encoding));
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            if (asStored) {
                stored.width = width;
                stored.height = height;
                stored.layout = PixelLayout::RGB;
                // The factors are widened before multiplying so the product is not formed in int;
                // 100 x 50 pixels take 15000 bytes.
                stored.pixels = PixelBuffer(std::size_t(width) * std::size_t(height) * 3);
                if (JxlDecoderSetImageOutBuffer(decoder, &bytesFormat, stored.pixels.data(),
                                                stored.pixels.size()) != JXL_DEC_SUCCESS)
                    throw std::runtime_error(formatString(
                        "Cannot read JPEG XL file '%s': libjxl refused the RGB output", fileName));
            } else {
                converter.emplace(encoding, 0);
                linear.emplace(width, height);
                // `output` must be filled before it is registered, and must stay in place while
                // decoding runs, because libjxl keeps only its address.
                output = {&*converter, profile.get(), &*linear};
                if (JxlDecoderSetImageOutCallback(decoder, &floatFormat, storeLinearPixels, &output) !=
                    JXL_DEC_SUCCESS)
                    throw std::runtime_error(formatString(
                        "Cannot read JPEG XL file '%s': libjxl refused the float output", fileName));
            }
        } else if (status == JXL_DEC_FULL_IMAGE) {
            // The first frame is the picture; later frames of an animation are not decoded.
            break;
        } else if (status == JXL_DEC_SUCCESS) {
            // The loop leaves at the first full image, so success can arrive here only when no
            // frame came before it.
            throw std::runtime_error(formatString("Damaged JPEG XL file '%s': it holds no image", fileName));
        }
    }
    // Decoding may stop before the last piece was handed over, as with an animation's later
    // frames, so completion is reported explicitly.
    control.rowsDone(std::int64_t(size), std::int64_t(size));

    const std::string decoded = depthText(info) + " JPEG XL";
    // `linear` holds an image only when the pixels were not kept as stored, so the order of these
    // choices matters.
    DecodedImage image = asStored  ? std::move(stored)
                         : profile ? linear->finish(decoded, *profile)
                                   : linear->finish(decoded, encoding);
    if (asStored)
        image.notes.push_back(profile ? decoded + ", " + storedIccProfileNote(*profile)
                                      : storedAsIsNote(decoded, encoding));
    if (info.have_animation) image.notes.push_back("The first frame of the animation");
    if (info.alpha_bits > 0) image.notes.push_back("Alpha channel not shown");
    return image;
}

// The whole file is in memory before decoding starts, so the pieces pace cancellation and
// progress, not disk reads.
DecodedImage readJpegXlImage(const std::string& fileName, const DecodeControl& control) {
    const std::vector<std::uint8_t> bytes = readFileBytes(fileName);
    return readJpegXlImage(bytes.data(), bytes.size(), fileName, control);
}
