#pragma once

// Writes OpenEXR fixtures with the library's own writer: single-part files of any channel set,
// type, compression and windows, scan-line or tiled; multi-part files; luminance/chroma files.
// Header-only and free of any test framework, so that the tests and the fuzz seed writer share it.

#include <Imath/half.h>
#include <ImfChannelList.h>
#include <ImfDeepFrameBuffer.h>
#include <ImfDeepScanLineOutputFile.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>
#include <ImfTiledOutputFile.h>
#include <ImfTiledOutputPart.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace exrfixtures {

struct Layout {
    Imf::Compression compression = Imf::ZIP_COMPRESSION;
    Imf::PixelType type = Imf::HALF;
    bool tiled = false;
    Imf::TileDescription tiles = Imf::TileDescription(16, 8, Imf::MIPMAP_LEVELS);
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

inline Imf::Header headerFor(const Layout& layout) {
    Imf::Header header(layout.displayWindow, layout.dataWindow, 1, Imath::V2f(0, 0), 1, Imf::INCREASING_Y,
                       layout.compression);
    for (const std::string& name : layout.channels)
        header.channels().insert(name, Imf::Channel(layout.type));
    if (layout.tiled) header.setTileDescription(layout.tiles);
    return header;
}

// Values (one per channel per data-window pixel, channels interleaved in layout order) held in the
// layout's channel type, with a frame buffer that places them over the data window. UINT channels
// take whole, non-negative values.
class ExrPixels {
public:
    ExrPixels(const Layout& layout, const std::vector<float>& values) {
        char* first = nullptr;
        std::size_t size = 4;
        if (layout.type == Imf::HALF) {
            halves.assign(values.begin(), values.end());
            first = reinterpret_cast<char*>(halves.data());
            size = sizeof(half);
        } else if (layout.type == Imf::UINT) {
            integers.resize(values.size());
            std::transform(values.begin(), values.end(), integers.begin(),
                           [](float value) { return static_cast<unsigned>(value); });
            first = reinterpret_cast<char*>(integers.data());
        } else {
            floats = values;
            first = reinterpret_cast<char*>(floats.data());
        }
        const std::size_t channelCount = layout.channels.size();
        const int dx = layout.dataWindow.min.x, dy = layout.dataWindow.min.y, w = widthOf(layout.dataWindow);
        // The library addresses pixels by their window coordinates, so the base lies before the data.
        char* origin = first - (std::ptrdiff_t(dy) * w + dx) * std::ptrdiff_t(channelCount * size);
        for (std::size_t c = 0; c < channelCount; ++c) {
            buffer.insert(layout.channels[c], Imf::Slice(layout.type, origin + c * size, channelCount * size,
                                                         channelCount * size * std::size_t(w)));
        }
    }
    // The frame buffer points into this object's own storage.
    ExrPixels(const ExrPixels&) = delete;
    ExrPixels& operator=(const ExrPixels&) = delete;

    const Imf::FrameBuffer& frameBuffer() const { return buffer; }

private:
    std::vector<float> floats;
    std::vector<half> halves;
    std::vector<unsigned> integers;
    Imf::FrameBuffer buffer;
};

// Writes every tile of every level. Every level takes its pixels from the same frame buffer; only
// level 0 is full size.
template <typename TiledOutput> void writeAllTiles(TiledOutput& output) {
    for (int level = 0; level < output.numLevels(); ++level)
        output.writeTiles(0, output.numXTiles(level) - 1, 0, output.numYTiles(level) - 1, level);
}

inline void writeExr(const std::string& path, const Layout& layout, const std::vector<float>& values) {
    const ExrPixels pixels(layout, values);
    const Imf::Header header = headerFor(layout);
    if (layout.tiled) {
        Imf::TiledOutputFile file(path.c_str(), header);
        file.setFrameBuffer(pixels.frameBuffer());
        writeAllTiles(file);
    } else {
        Imf::OutputFile file(path.c_str(), header);
        file.setFrameBuffer(pixels.frameBuffer());
        file.writePixels(heightOf(layout.dataWindow));
    }
}

struct Part {
    std::string name;
    Layout layout;
    std::vector<float> values;
};

inline void writeMultiPartExr(const std::string& path, const std::vector<Part>& parts) {
    std::vector<Imf::Header> headers;
    for (const Part& part : parts) {
        headers.push_back(headerFor(part.layout));
        headers.back().setName(part.name);
        headers.back().setType(part.layout.tiled ? Imf::TILEDIMAGE : Imf::SCANLINEIMAGE);
    }
    Imf::MultiPartOutputFile file(path.c_str(), headers.data(), int(headers.size()));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const ExrPixels pixels(parts[i].layout, parts[i].values);
        if (parts[i].layout.tiled) {
            Imf::TiledOutputPart output(file, int(i));
            output.setFrameBuffer(pixels.frameBuffer());
            writeAllTiles(output);
        } else {
            Imf::OutputPart output(file, int(i));
            output.setFrameBuffer(pixels.frameBuffer());
            output.writePixels(heightOf(parts[i].layout.dataWindow));
        }
    }
}

// Writes RGBA pixels (one per pixel of `window`, which is both data and display window) as luminance
// and subsampled chroma, converted by the library's RGBA interface.
inline void writeLuminanceChromaExr(const std::string& path, const Imath::Box2i& window,
                                    const std::vector<Imf::Rgba>& pixels) {
    const int w = widthOf(window);
    Imf::RgbaOutputFile file(path.c_str(), window, window, Imf::WRITE_YC);
    file.setFrameBuffer(pixels.data() - (std::ptrdiff_t(window.min.y) * w + window.min.x), 1, std::size_t(w));
    file.writePixels(heightOf(window));
}

// Writes a deep scan-line file over `window` with one depth sample per pixel.
inline void writeDeepExr(const std::string& path, const Imath::Box2i& window) {
    Imf::Header header(window, window);
    header.channels().insert("Z", Imf::Channel(Imf::FLOAT));
    header.setType(Imf::DEEPSCANLINE);
    header.compression() = Imf::ZIPS_COMPRESSION;
    const std::size_t w = std::size_t(widthOf(window)), h = std::size_t(heightOf(window));
    std::vector<unsigned> counts(w * h, 1);
    std::vector<float> depths(w * h, 1.0f);
    std::vector<float*> samples(w * h);
    for (std::size_t i = 0; i < w * h; ++i)
        samples[i] = &depths[i];
    const std::ptrdiff_t origin = std::ptrdiff_t(window.min.y) * std::ptrdiff_t(w) + window.min.x;
    Imf::DeepFrameBuffer frameBuffer;
    frameBuffer.insertSampleCountSlice(Imf::Slice(Imf::UINT, reinterpret_cast<char*>(counts.data() - origin),
                                                  sizeof(unsigned), sizeof(unsigned) * w));
    frameBuffer.insert("Z", Imf::DeepSlice(Imf::FLOAT, reinterpret_cast<char*>(samples.data() - origin),
                                           sizeof(float*), sizeof(float*) * w, sizeof(float)));
    Imf::DeepScanLineOutputFile file(path.c_str(), header);
    file.setFrameBuffer(frameBuffer);
    file.writePixels(int(h));
}

} // namespace exrfixtures
