/*
 * Keeps the tone curves in one table and changes the state of a display transform. Lookup by name,
 * labels, stepping to the next curve and the list of names all read that table, so a new row
 * reaches them together. In the transform, lastCurve holds the curve that comes back when tone
 * mapping is switched off and on again; stepping the gamma goes through setCurve, which keeps it
 * current.
 */
#include "DisplayTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

const std::vector<ToneCurveName>& toneCurveNames() {
    static const std::vector<ToneCurveName> names = {
        {ToneCurve::Srgb, "srgb", "sRGB (clipped)"},
        {ToneCurve::Gamma, "gamma", "gamma"},
        {ToneCurve::Reinhard, "reinhard", "Reinhard (luminance)"},
        {ToneCurve::Filmic, "aces", "ACES filmic (Narkowicz fit)"},
        {ToneCurve::PbrNeutral, "pbr-neutral", "Khronos PBR neutral"},
    };
    return names;
}

std::optional<ToneCurve> toneCurveFromName(std::string_view name) {
    for (const ToneCurveName& entry : toneCurveNames())
        if (entry.name == name) return entry.curve;
    return std::nullopt;
}

std::string_view toneCurveLabel(ToneCurve curve) {
    for (const ToneCurveName& entry : toneCurveNames())
        if (entry.curve == curve) return entry.label;
    return {};
}

ToneCurve nextToneCurve(ToneCurve curve) {
    const auto& names = toneCurveNames();
    const auto at = std::find_if(names.begin(), names.end(),
                                 [curve](const ToneCurveName& entry) { return entry.curve == curve; });
    // Wraps from the last row to the first, so PBR neutral is followed by sRGB; a curve without a
    // row also gives the first.
    return at == names.end() || at + 1 == names.end() ? names.front().curve : (at + 1)->curve;
}

std::string toneCurveNameList() {
    std::string list;
    for (const ToneCurveName& entry : toneCurveNames())
        list.append(list.empty() ? "" : ", ").append(entry.name);
    return list;
}

void DisplayTransform::setToneMapped(bool on) {
    // Without this return a second switching off would store sRGB in lastCurve, and switching on
    // would then bring back sRGB.
    if (on == toneMapped()) return;
    if (on) {
        curve = lastCurve;
    } else {
        lastCurve = curve;
        curve = ToneCurve::Srgb;
    }
}

void DisplayTransform::setCurve(ToneCurve next) {
    curve = next;
    if (next != ToneCurve::Srgb) lastCurve = next;
}

void DisplayTransform::stepGamma(int steps) {
    // Counted in whole steps so that stepping down and up again returns to the same exponent.
    const float stepped = std::round(gamma / gammaStep + static_cast<float>(steps)) * gammaStep;
    // From 2.2, one step up gives round(22 + 1) * 0.1 = 2.3; forty steps would give 6.2 and end at
    // 5.
    gamma = std::clamp(stepped, smallestGamma, largestGamma);
    setCurve(ToneCurve::Gamma);
}

void DisplayTransform::stepOffset(int steps) {
    offset = std::round(offset / offsetStep + static_cast<float>(steps)) * offsetStep;
    // Rounding can leave a negative zero, which becomes plain 0 here.
    if (std::abs(offset) < offsetStep / 2) offset = 0;
}

std::string displayTransformText(const DisplayTransform& display) {
    std::string text = "Display: ";
    text += toneCurveLabel(display.curve);
    char number[32];
    if (display.curve == ToneCurve::Gamma) {
        std::snprintf(number, sizeof number, " %.2f", static_cast<double>(display.gamma));
        text += number;
    }
    if (display.offset != 0) {
        std::snprintf(number, sizeof number, ", offset %+.3f", static_cast<double>(display.offset));
        text += number;
    }
    return text;
}
