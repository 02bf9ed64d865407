#pragma once

// OpenEXR fixtures: values to write with the library's own writer, the library's own full-frame read
// of a file as floats (the reference the block-by-block reader is compared with), and the RGBE image
// expected from them. Header-only.

#include "ExrFileWriter.h"
#include "RgbeReference.h"

#include <Imath/half.h>
#include <ImfFrameBuffer.h>
#include <ImfInputFile.h>
#include <ImfRgbaFile.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace exrfixtures {

// Values spread over many F-stops, with zeros, negatives and values above the half range when wanted.
inline std::vector<float> spreadValues(std::size_t count, unsigned seed, bool beyondHalf) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> stops(beyondHalf ? -40.0f : -14.0f, beyondHalf ? 40.0f : 15.0f);
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned kind = random() % 16;
        values[i] = kind == 0 ? 0.0f : std::exp2(stops(random)) * (kind == 1 ? -1.0f : 1.0f);
    }
    return values;
}

// The file's R, G, B (or Y as grey) over its data window as floats, read in one piece by the library.
inline std::vector<float> readBackRgb(const std::string& path, bool grey) {
    Imf::InputFile file(path.c_str());
    const Imath::Box2i data = file.header().dataWindow();
    const std::size_t w = std::size_t(widthOf(data)), h = std::size_t(heightOf(data));
    std::vector<float> rgb(w * h * 3);
    Imf::FrameBuffer frameBuffer;
    char* base = reinterpret_cast<char*>(rgb.data()) -
                 (std::ptrdiff_t(data.min.y) * std::ptrdiff_t(w) + data.min.x) * 12;
    const char* names[3] = {"R", "G", "B"};
    for (int c = 0; c < (grey ? 1 : 3); ++c)
        frameBuffer.insert(grey ? "Y" : names[c],
                           Imf::Slice(Imf::FLOAT, base + 4 * c, 12, 12 * w, 1, 1, 0.0));
    file.setFrameBuffer(frameBuffer);
    file.readPixels(data.min.y, data.max.y);
    if (grey)
        for (std::size_t i = 0; i < w * h; ++i)
            rgb[3 * i + 1] = rgb[3 * i + 2] = rgb[3 * i];
    return rgb;
}

// The same through the library's RGBA interface (which converts luminance/chroma), as halves to floats.
inline std::vector<float> readBackRgba(const std::string& path) {
    Imf::RgbaInputFile file(path.c_str());
    const Imath::Box2i data = file.dataWindow();
    const std::size_t w = std::size_t(widthOf(data)), h = std::size_t(heightOf(data));
    std::vector<Imf::Rgba> pixels(w * h);
    file.setFrameBuffer(pixels.data() - std::ptrdiff_t(data.min.y) * std::ptrdiff_t(w) - data.min.x, 1, w);
    file.readPixels(data.min.y, data.max.y);
    std::vector<float> rgb;
    for (const Imf::Rgba& p : pixels)
        rgb.insert(rgb.end(), {float(p.r), float(p.g), float(p.b)});
    return rgb;
}

// The expected RGBE display-window image: data-window RGB floats converted, black elsewhere.
inline std::vector<std::uint8_t> expectedRgbe(const std::vector<float>& rgb, const Imath::Box2i& data,
                                              const Imath::Box2i& display) {
    const int w = widthOf(display), h = heightOf(display);
    std::vector<std::uint8_t> rgbe(std::size_t(w) * h * 4, 0);
    for (int y = display.min.y; y <= display.max.y; ++y)
        for (int x = display.min.x; x <= display.max.x; ++x) {
            if (x < data.min.x || x > data.max.x || y < data.min.y || y > data.max.y) continue;
            const std::size_t i = std::size_t(y - data.min.y) * widthOf(data) + std::size_t(x - data.min.x);
            const auto pixel = reference::rgbe(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
            std::copy(pixel.begin(), pixel.end(),
                      rgbe.begin() + (std::ptrdiff_t(y - display.min.y) * w + (x - display.min.x)) * 4);
        }
    return rgbe;
}

inline std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the four coordinates of the named box2i attribute in a file's header.
inline std::string withBox(std::string file, const std::string& attribute, std::array<std::int32_t, 4> box) {
    const std::string key = attribute + std::string(1, '\0') + "box2i" + std::string(1, '\0');
    const std::size_t at = file.find(key);
    if (at == std::string::npos) throw std::runtime_error("no " + attribute);
    std::memcpy(&file[at + key.size() + 4], box.data(), 16); // after the 4-byte size
    return file;
}

// RGBE pixels back to floats (the middle of each mantissa step), for comparisons with a tolerance.
inline std::vector<float> rgbeToFloats(const std::uint8_t* rgbe, std::size_t pixelCount) {
    std::vector<float> rgb(pixelCount * 3, 0.0f);
    for (std::size_t i = 0; i < pixelCount; ++i)
        for (int c = 0; c < 3; ++c)
            if (rgbe[4 * i + 3])
                rgb[3 * i + c] = std::ldexp(rgbe[4 * i + c] + 0.5f, int(rgbe[4 * i + 3]) - 136);
    return rgb;
}

} // namespace exrfixtures
