#pragma once

#include "ImageLayers.h"
#include "SpherePlacement.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Pixel layouts a decoder can produce. Rows run top to bottom, tightly packed, components interleaved.
enum class PixelLayout {
    RGBE, // 4 bytes: red, green, blue mantissas and a shared exponent (RADIANCE)
    RGB,  // 3 bytes: 8-bit red, green, blue
};

int bytesPerPixel(PixelLayout layout);

// An owned, uninitialised byte array for decoded pixels.
class PixelBuffer {
public:
    PixelBuffer() = default;
    explicit PixelBuffer(std::size_t size);
    // Zero bytes. Large buffers come straight from the system's zero pages, so bytes never written cost
    // no memory and no time.
    static PixelBuffer zeroed(std::size_t size);

    std::uint8_t* data() { return bytes.get(); }
    const std::uint8_t* data() const { return bytes.get(); }
    std::size_t size() const { return byteCount; }
    bool empty() const { return byteCount == 0; }
    // Frees the bytes at once (the loader does so right after the upload).
    void release();

private:
    struct Free {
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t, Free> bytes;
    std::size_t byteCount = 0;
};

// Columns x to x + width - 1 of rows y to y + height - 1; empty when width or height is 0.
struct PixelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The result of a decoder: width x height pixels in one layout.
struct DecodedImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    PixelLayout layout = PixelLayout::RGB;
    PixelBuffer pixels;
    // The pixels that hold data, when a decoder knows that all others are black (every byte 0, often
    // pages never touched): passes over the pixels may skip the rest. Unset: the whole image.
    std::optional<PixelRect> dataRect;
    // Short sentences for the information overlay on what was shown or done beyond plain decoding,
    // e.g. which part and layer of a file is shown, or a conversion to Rec.709 primaries.
    std::vector<std::string> notes;
    // What is wrong with a file that could still be shown (cut short, its missing part filled in), in
    // words for the window; empty for a sound file.
    std::string damage;
    // Where the image lies on the sphere, when the file says so (GPano metadata, an OpenEXR data window
    // inside a 2:1 display window, an OpenEXR environment map).
    std::optional<SpherePlacement> placement;
    // Every layer of a file with layers (empty for others), and the one decoded with its view.
    std::vector<ImageLayer> layers;
    LayerChoice shownLayer;
    // The file has a usable gain map: applied (HDR pixels), or left out as DecodeControl asked.
    bool hasGainMap = false;

    // dataRect, or the whole image when it is unset.
    PixelRect dataRectOrWhole() const { return dataRect ? *dataRect : PixelRect{0, 0, width, height}; }
};
