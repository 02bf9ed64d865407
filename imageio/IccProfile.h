#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The conversion of an embedded ICC profile's RGB to the viewer's working space, linear Rec.709 with the
// D65 white, through Little CMS 2 (relative colorimetric, float and unbounded, so colours beyond the
// sRGB gamut keep their negative components until they are stored).
class IccToLinearRec709 {
public:
    // The conversion, or null when the bytes are no usable RGB profile (damaged, grey, CMYK...).
    static std::unique_ptr<IccToLinearRec709> fromProfile(const std::uint8_t* bytes, std::size_t size);
    ~IccToLinearRec709();
    IccToLinearRec709(const IccToLinearRec709&) = delete;
    IccToLinearRec709& operator=(const IccToLinearRec709&) = delete;

    // count pixels of four floats (red, green, blue as the profile encodes them, an unused fourth),
    // converted in place.
    void apply(float* rgbx, std::size_t count) const;
    // count pixels of `channels` integer samples from 0 to largestCode, or of float signals from 0 to 1
    // (red, green, blue first; the rest, such as alpha, skipped), into RGBX floats of linear Rec.709.
    // Return how many components came out negative.
    std::size_t fromCodes(const std::uint16_t* codes, int channels, std::size_t count, int largestCode,
                          float* rgbx) const;
    std::size_t fromSignals(const float* signals, int channels, std::size_t count, float* rgbx) const;
    // The profile's own description ("Adobe RGB (1998)", say); empty when it has none.
    const std::string& description() const { return name; }
    // Whether the profile encodes colours as sRGB does, within half an 8-bit step everywhere: then 8-bit
    // data can stay as stored.
    bool actsAsSrgb() const { return srgb; }

private:
    struct Handles;
    explicit IccToLinearRec709(std::unique_ptr<Handles> handles);
    std::unique_ptr<Handles> handles;
    std::string name;
    bool srgb = false;
};

struct DecodedImage;

// An 8-bit RGB image taken through the conversion into linear light stored as RGBE (the pixel buffer is
// replaced), with the note that names what was decoded ("8-bit JPEG") and the profile.
void convertRgbImage(DecodedImage& image, const IccToLinearRec709& conversion, const std::string& decoded);

// The overlay's note for a profile that fromProfile refused.
inline const char* ignoredIccProfileNote() {
    return "the embedded ICC profile is not an RGB profile the viewer can apply: ignored";
}

// The overlay's note for an applied profile.
std::string appliedIccProfileNote(const IccToLinearRec709& conversion);

// The overlay's note for a profile that encodes as sRGB does, whose 8-bit data stays as stored.
std::string storedIccProfileNote(const IccToLinearRec709& conversion);
