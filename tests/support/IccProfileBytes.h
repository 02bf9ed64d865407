#pragma once

// ICC profiles made by Little CMS, as the bytes a file embeds. Header-only.

#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace fixtures {

// An RGB profile of the given primaries, the D65 white and one gamma for all three curves, with the
// description when one is given.
inline std::vector<std::uint8_t> iccProfileBytes(const cmsCIExyYTRIPLE& primaries, double gamma,
                                                 const char* description = nullptr) {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    if (description) {
        cmsMLU* text = cmsMLUalloc(nullptr, 1);
        cmsMLUsetASCII(text, "en", "US", description);
        cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
        cmsMLUfree(text);
    }
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
    return bytes;
}

} // namespace fixtures
