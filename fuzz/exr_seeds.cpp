// Writes the seed corpus of the OpenEXR fuzzer into the folder given as the only argument (made if missing):
// small files made by the library's own writer in every compression, scan-line and tiled, half, float and
// uint, luminance and luminance/chroma, with offset windows, and a multi-part file.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>
#include <ImfTiledOutputFile.h>
#include <ImfTiledOutputPart.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int width = 12;
constexpr int height = 10;

// Pixel values of every type, up to four interleaved channels per pixel.
struct Values {
    Values() : floats(width * height * 4), halves(floats.size()), integers(floats.size()) {
        for (std::size_t i = 0; i < floats.size(); ++i) {
            floats[i] = std::exp2(float(i % 29) - 14.0f);
            halves[i] = half(floats[i]);
            integers[i] = unsigned(i * 37 % 1000);
        }
    }
    std::vector<float> floats;
    std::vector<half> halves;
    std::vector<unsigned> integers;
};

// A frame buffer over the values for channels of the given type.
Imf::FrameBuffer frameBufferFor(Values& values, const std::vector<std::string>& names, Imf::PixelType type) {
    Imf::FrameBuffer frameBuffer;
    const std::size_t size = type == Imf::HALF ? 2 : 4;
    for (std::size_t c = 0; c < names.size(); ++c) {
        char* base = type == Imf::UINT   ? reinterpret_cast<char*>(values.integers.data() + c)
                     : type == Imf::HALF ? reinterpret_cast<char*>(values.halves.data() + c)
                                         : reinterpret_cast<char*>(values.floats.data() + c);
        frameBuffer.insert(names[c], Imf::Slice(type, base, 4 * size, 4 * size * width));
    }
    return frameBuffer;
}

void writeSeed(const std::string& path, Imf::Compression compression, Imf::PixelType type, bool tiled,
               const std::vector<std::string>& names, const Imath::Box2i& display) {
    Values values;
    Imf::Header header(display, Imath::Box2i({0, 0}, {width - 1, height - 1}), 1, Imath::V2f(0, 0), 1,
                       Imf::INCREASING_Y, compression);
    for (const std::string& name : names)
        header.channels().insert(name, Imf::Channel(type));
    const Imf::FrameBuffer frameBuffer = frameBufferFor(values, names, type);
    if (tiled) {
        header.setTileDescription(Imf::TileDescription(4, 4, Imf::MIPMAP_LEVELS));
        Imf::TiledOutputFile file(path.c_str(), header);
        file.setFrameBuffer(frameBuffer);
        for (int level = 0; level < file.numLevels(); ++level)
            file.writeTiles(0, file.numXTiles(level) - 1, 0, file.numYTiles(level) - 1, level);
    } else {
        Imf::OutputFile file(path.c_str(), header);
        file.setFrameBuffer(frameBuffer);
        file.writePixels(height);
    }
}

void writeLuminanceChroma(const std::string& path) {
    std::vector<Imf::Rgba> pixels(width * height);
    for (int i = 0; i < width * height; ++i)
        pixels[i] = Imf::Rgba(half(i % 5 * 0.3f), half(i % 7 * 0.2f), half(1.0f));
    Imf::RgbaOutputFile file(path.c_str(), width, height, Imf::WRITE_YC);
    file.setFrameBuffer(pixels.data(), 1, width);
    file.writePixels(height);
}

void writeMultiPart(const std::string& path) {
    std::vector<Imf::Header> headers(2, Imf::Header(width, height));
    headers[0].setName("depth");
    headers[0].setType(Imf::SCANLINEIMAGE);
    headers[0].channels().insert("Z", Imf::Channel(Imf::FLOAT));
    headers[1].setName("colour");
    headers[1].setType(Imf::TILEDIMAGE);
    headers[1].setTileDescription(Imf::TileDescription(8, 8, Imf::ONE_LEVEL));
    for (const char* name : {"R", "G", "B"})
        headers[1].channels().insert(name, Imf::Channel(Imf::HALF));
    Values values;
    Imf::MultiPartOutputFile file(path.c_str(), headers.data(), 2);
    Imf::OutputPart depth(file, 0);
    depth.setFrameBuffer(frameBufferFor(values, {"Z"}, Imf::FLOAT));
    depth.writePixels(height);
    Imf::TiledOutputPart colour(file, 1);
    colour.setFrameBuffer(frameBufferFor(values, {"R", "G", "B"}, Imf::HALF));
    colour.writeTiles(0, colour.numXTiles() - 1, 0, colour.numYTiles() - 1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::vector<std::string> rgb = {"R", "G", "B"};
    const Imath::Box2i same({0, 0}, {width - 1, height - 1});
    const char* const names[] = {"none", "rle", "zips", "zip", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"};
    for (int c = 0; c < Imf::NUM_COMPRESSION_METHODS; ++c) {
        const std::string stem = folder + "/" + names[c];
        writeSeed(stem + "-half.exr", Imf::Compression(c), Imf::HALF, false, rgb, same);
        writeSeed(stem + "-float-tiled.exr", Imf::Compression(c), Imf::FLOAT, true, rgb, same);
    }
    writeSeed(folder + "/uint.exr", Imf::ZIP_COMPRESSION, Imf::UINT, false, rgb, same);
    writeSeed(folder + "/luminance.exr", Imf::PIZ_COMPRESSION, Imf::HALF, false, {"Y"}, same);
    writeSeed(folder + "/display-window.exr", Imf::RLE_COMPRESSION, Imf::HALF, false, {"R", "G", "B", "A"},
              Imath::Box2i({-3, 4}, {20, 8}));
    writeLuminanceChroma(folder + "/luminance-chroma.exr");
    writeMultiPart(folder + "/multipart.exr");
    return 0;
}
