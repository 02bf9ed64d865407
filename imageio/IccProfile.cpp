/*
 * Turns RGB pixels described by an embedded ICC profile into linear Rec.709 floats through Little
 * CMS. fromProfile checks the bytes, builds one transform and runs it on a small grid of colours
 * to decide whether the profile behaves like sRGB. The sample converters unpack their input to
 * four floats a pixel and hand it to apply, which converts in place; convertRgbImage does the same
 * row by row and packs each row as RGBE. The transform is set up once in fromProfile and later
 * calls only use it.
 */
#include "IccProfile.h"

#include "DecodedImage.h"
#include "FloatToRgbe.h"
#include "FormatString.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

namespace {

struct DeleteContext {
    void operator()(cmsContext context) const { cmsDeleteContext(context); }
};
struct CloseProfile {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct DeleteTransform {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
struct FreeCurve {
    void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};

// Little CMS reports damaged profiles through its log; the caller learns of them by a null handle.
void ignoreLcmsError(cmsContext, cmsUInt32Number, const char*) {}

// Values below zero, which colours outside the Rec.709 gamut produce, take the straight branch, so
// pow never gets a negative base and cannot return NaN for them.
double srgbEncoded(double linear) {
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

} // namespace

// Members are destroyed in reverse order, so the transform goes before the context it was created
// in. Swapping the two declarations would delete the context first.
struct IccToLinearRec709::Handles {
    std::unique_ptr<std::remove_pointer_t<cmsContext>, DeleteContext> context;
    std::unique_ptr<void, DeleteTransform> transform;
};

IccToLinearRec709::IccToLinearRec709(std::unique_ptr<Handles> owned) : handles(std::move(owned)) {}
// Defined here because destroying the unique_ptr needs the complete Handles, which the header only
// declares.
IccToLinearRec709::~IccToLinearRec709() = default;

std::unique_ptr<IccToLinearRec709> IccToLinearRec709::fromProfile(const std::uint8_t* bytes,
                                                                  std::size_t size) {
    // The upper bound of 2^30 bytes also keeps the later cast of size to 32 bits lossless.
    if (!bytes || size < 132 || size > (std::size_t(1) << 30)) return nullptr;
    auto handles = std::make_unique<Handles>();
    handles->context.reset(cmsCreateContext(nullptr, nullptr));
    const cmsContext context = handles->context.get();
    if (!context) return nullptr;
    cmsSetLogErrorHandlerTHR(context, ignoreLcmsError);
    const std::unique_ptr<void, CloseProfile> input(
        cmsOpenProfileFromMemTHR(context, bytes, cmsUInt32Number(size)));
    if (!input || cmsGetColorSpace(input.get()) != cmsSigRgbData) return nullptr;

    // Rec.709 primaries, the D65 white and straight lines for curves.
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    // One curve serves all three channels. The array below only borrows it, so it is freed once.
    const std::unique_ptr<cmsToneCurve, FreeCurve> straight(cmsBuildGamma(context, 1.0));
    if (!straight) return nullptr;
    cmsToneCurve* curves[3] = {straight.get(), straight.get(), straight.get()};
    const std::unique_ptr<void, CloseProfile> output(
        cmsCreateRGBProfileTHR(context, &white, &primaries, curves));
    if (!output) return nullptr;
    // Input and output share one layout of four floats, which lets apply convert in place. Both
    // profiles are closed when this function returns; a Little CMS transform does not need them
    // once it is created.
    handles->transform.reset(cmsCreateTransformTHR(context, input.get(), TYPE_RGBA_FLT, output.get(),
                                                   TYPE_RGBA_FLT, INTENT_RELATIVE_COLORIMETRIC,
                                                   cmsFLAGS_NOCACHE));
    if (!handles->transform) return nullptr;

    // The constructor is private, so make_unique cannot call it.
    std::unique_ptr<IccToLinearRec709> conversion(new IccToLinearRec709(std::move(handles)));
    char text[256] = {};
    if (cmsGetProfileInfoASCII(input.get(), cmsInfoDescription, "en", "US", text, sizeof text) > 0)
        conversion->name = text;
    // Compared with the sRGB curve on a grid of colours, greys and the primaries among them. Common sRGB
    // profiles (sampled curves, D50 adaptation) land up to 1.4 levels away; a different gamut or curve lands
    // tens of levels away.
    std::vector<float> grid;
    // Seven levels per channel give 343 colours, or 1372 floats with the unused fourth component.
    const float levels[] = {0.0f, 0.02f, 0.1f, 0.3f, 0.5f, 0.8f, 1.0f};
    for (float r : levels)
        for (float g : levels)
            for (float b : levels)
                grid.insert(grid.end(), {r, g, b, 0.0f});
    std::vector<float> converted = grid;
    conversion->apply(converted.data(), grid.size() / 4);
    // Starts true, and a single component more than two 8-bit levels off clears it. With sRGB
    // primaries, a pure 2.2 power curve passes at grey 0.5, which comes back as about 0.504, but
    // fails at grey 0.02, which comes back as about 0.002.
    conversion->srgb = true;
    for (std::size_t i = 0; i < grid.size(); ++i)
        if (i % 4 != 3 && std::abs(srgbEncoded(converted[i]) - grid[i]) > 2.0 / 255) conversion->srgb = false;
    return conversion;
}

void IccToLinearRec709::apply(float* rgbx, std::size_t count) const {
    // Little CMS takes at most 2^32 - 1 pixels a call.
    constexpr std::size_t batch = std::size_t(1) << 20;
    // For 2,500,000 pixels the calls take 1,048,576, 1,048,576 and 402,848 of them; a count of 0
    // makes no call.
    for (std::size_t start = 0; start < count; start += batch)
        cmsDoTransform(handles->transform.get(), rgbx + 4 * start, rgbx + 4 * start,
                       cmsUInt32Number(std::min(batch, count - start)));
}

namespace {

// Needs at least three channels per pixel and room for 4 * count floats in rgbx. The result counts
// components, not pixels, so one pixel can add up to three.
template <typename Sample>
std::size_t convertSamples(const IccToLinearRec709& conversion, const Sample* samples, int channels,
                           std::size_t count, float scale, float* rgbx) {
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t c = 0; c < 4; ++c)
            rgbx[4 * i + c] = c < 3 ? float(samples[i * std::size_t(channels) + c]) * scale : 0.0f;
    conversion.apply(rgbx, count);
    std::size_t negative = 0;
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            negative += rgbx[4 * i + c] < 0;
    return negative;
}

} // namespace

std::size_t IccToLinearRec709::fromCodes(const std::uint16_t* codes, int channels, std::size_t count,
                                         int largestCode, float* rgbx) const {
    // The largest code maps to 1: of 10-bit codes, 512 becomes 512 / 1023, about 0.5005.
    // largestCode must not be 0.
    return convertSamples(*this, codes, channels, count, 1.0f / float(largestCode), rgbx);
}

std::size_t IccToLinearRec709::fromSignals(const float* signals, int channels, std::size_t count,
                                           float* rgbx) const {
    // A scale of 1 leaves signals unclamped, so values outside 0 to 1 reach the transform as they
    // are.
    return convertSamples(*this, signals, channels, count, 1.0f, rgbx);
}

std::string appliedIccProfileNote(const IccToLinearRec709& conversion) {
    return formatString("ICC profile '%s' converted to linear Rec.709", conversion.description());
}

std::string storedIccProfileNote(const IccToLinearRec709& conversion) {
    return formatString("ICC profile '%s', which encodes as sRGB: shown as stored", conversion.description());
}

void convertRgbImage(DecodedImage& image, const IccToLinearRec709& conversion, const std::string& decoded) {
    const std::size_t width = std::size_t(image.width), height = std::size_t(image.height);
    // A separate buffer, because RGBE takes four bytes a pixel against three: written in place, a
    // row would overrun RGB data not yet read.
    PixelBuffer rgbe(width * height * 4);
    std::vector<float> rgbx(width * 4);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* rgb = image.pixels.data() + y * width * 3;
        for (std::size_t x = 0; x < width; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                rgbx[4 * x + c] = float(rgb[3 * x + c]) / 255.0f;
        conversion.apply(rgbx.data(), width);
        floatToRgbe(rgbx.data(), width, rgbe.data() + y * width * 4);
    }
    // Pixels and layout must change together, since the layout tells how many bytes each pixel
    // takes.
    image.pixels = std::move(rgbe);
    image.layout = PixelLayout::RGBE;
    image.notes.push_back(decoded + ", " + appliedIccProfileNote(conversion) +
                          ": linear light stored as RGBE");
}
