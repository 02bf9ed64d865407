#pragma once

// How linear values become display values: an offset added in linear light, then a tone curve, then
// the display's encoding. Plain C++ without Qt: the command line names the curves too.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The numbers are the viewer program's TONE_MAPPING values (0 and 1 were "off" and "on" before there
// were more curves).
enum class ToneCurve {
    Srgb = 0,       // sRGB encoding, values above 1 clipped
    Reinhard = 1,   // L / (1 + L) on luminance, colour ratios kept
    Gamma = 2,      // x^(1 / gamma), clipped at 1
    Filmic = 3,     // Narkowicz's fit of the ACES filmic curve, per channel, then sRGB encoding
    PbrNeutral = 4, // the Khronos PBR neutral curve, then sRGB encoding
};

struct ToneCurveName {
    ToneCurve curve;
    std::string_view name;  // for --tonemap
    std::string_view label; // for the menu and the overlay
};

// Every curve, in the order the key T steps through them.
const std::vector<ToneCurveName>& toneCurveNames();
std::optional<ToneCurve> toneCurveFromName(std::string_view name);
std::string_view toneCurveLabel(ToneCurve curve);
ToneCurve nextToneCurve(ToneCurve curve);
// "srgb, gamma, reinhard, aces, pbr-neutral": the names as --help lists them.
std::string toneCurveNameList();

struct DisplayTransform {
    static constexpr float defaultGamma = 2.2f;
    static constexpr float smallestGamma = 0.2f;
    static constexpr float largestGamma = 5.0f;
    static constexpr float gammaStep = 0.1f;
    // In the linear units the exposure leaves (0.18 is middle grey).
    static constexpr float offsetStep = 0.005f;

    ToneCurve curve = ToneCurve::Srgb;
    float gamma = defaultGamma;
    float offset = 0;
    // The curve that turning tone mapping on again brings back.
    ToneCurve lastCurve = ToneCurve::Reinhard;

    // Tone mapping on: a curve other than plain sRGB.
    bool toneMapped() const { return curve != ToneCurve::Srgb; }
    void setToneMapped(bool on);
    void setCurve(ToneCurve next);
    // The gamma exponent moved by steps (limited to its range), which also picks the gamma curve.
    void stepGamma(int steps);
    void stepOffset(int steps);
};

// "Display: Reinhard (luminance), offset +0.010": the curve (with its exponent for the gamma curve) and
// the offset when there is one.
std::string displayTransformText(const DisplayTransform& display);
