#pragma once

// OpenEXR fixtures written with the library's own writer, and the library's own full-frame read of a
// file as floats: the reference the block-by-block reader is compared with. Header-only.

#include "RgbeReference.h"

#include <Imath/half.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>
#include <ImfTiledOutputFile.h>

#include <cmath>
#include <random>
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

struct Layout {
    Imf::Compression compression = Imf::ZIP_COMPRESSION;
    Imf::PixelType type = Imf::HALF;
    bool tiled = false;
    std::vector<std::string> channels = {"R", "G", "B"};
    Imath::Box2i dataWindow = Imath::Box2i({0, 0}, {63, 47});
    Imath::Box2i displayWindow = Imath::Box2i({0, 0}, {63, 47});
};

inline int widthOf(const Imath::Box2i& box) {
    return box.max.x - box.min.x + 1;
}
inline int heightOf(const Imath::Box2i& box) {
    return box.max.y - box.min.y + 1;
}

// Writes `values` (one per channel per data-window pixel, channels interleaved in layout order).
inline void writeExr(const std::string& path, const Layout& layout, const std::vector<float>& values) {
    Imf::Header header(layout.displayWindow, layout.dataWindow, 1, Imath::V2f(0, 0), 1, Imf::INCREASING_Y,
                       layout.compression);
    for (const std::string& name : layout.channels)
        header.channels().insert(name, Imf::Channel(layout.type));
    const std::size_t channelCount = layout.channels.size();
    std::vector<half> halves(values.begin(), values.end());
    Imf::FrameBuffer frameBuffer;
    const int dx = layout.dataWindow.min.x, dy = layout.dataWindow.min.y, w = widthOf(layout.dataWindow);
    for (std::size_t c = 0; c < channelCount; ++c) {
        const std::size_t size = layout.type == Imf::HALF ? sizeof(half) : sizeof(float);
        char* first = layout.type == Imf::HALF
                          ? reinterpret_cast<char*>(halves.data() + c)
                          : reinterpret_cast<char*>(const_cast<float*>(values.data() + c));
        char* base = first - (std::ptrdiff_t(dy) * w + dx) * std::ptrdiff_t(channelCount * size);
        frameBuffer.insert(layout.channels[c], Imf::Slice(layout.type, base, channelCount * size,
                                                          channelCount * size * std::size_t(w)));
    }
    if (layout.tiled) {
        header.setTileDescription(Imf::TileDescription(16, 8, Imf::MIPMAP_LEVELS));
        Imf::TiledOutputFile file(path.c_str(), header);
        file.setFrameBuffer(frameBuffer);
        // Every level takes its pixels from the same frame buffer; only level 0 is full size.
        for (int level = 0; level < file.numLevels(); ++level)
            file.writeTiles(0, file.numXTiles(level) - 1, 0, file.numYTiles(level) - 1, level);
    } else {
        Imf::OutputFile file(path.c_str(), header);
        file.setFrameBuffer(frameBuffer);
        file.writePixels(heightOf(layout.dataWindow));
    }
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

} // namespace exrfixtures
