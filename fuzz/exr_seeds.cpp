// Writes the seed corpus of the OpenEXR fuzzer into the folder given as the only argument (made if missing):
// small files made by the library's own writer in every compression, scan-line and tiled, half, float and
// uint, luminance and luminance/chroma, with offset windows, and a multi-part file.
#include "ExrFileWriter.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace exrfixtures;

constexpr int width = 12;
constexpr int height = 10;
const Imath::Box2i picture({0, 0}, {width - 1, height - 1});

// Values for `channels` channels over the picture: powers of two over the half range, or whole numbers
// for UINT channels.
std::vector<float> seedValues(std::size_t channels, Imf::PixelType type) {
    std::vector<float> values(std::size_t(width) * height * channels);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = type == Imf::UINT ? float(i * 37 % 1000) : std::exp2(float(i % 29) - 14.0f);
    return values;
}

void writeSeed(const std::string& path, Imf::Compression compression, Imf::PixelType type, bool tiled,
               const std::vector<std::string>& names, const Imath::Box2i& display) {
    Layout layout;
    layout.compression = compression;
    layout.type = type;
    layout.tiled = tiled;
    layout.tiles = Imf::TileDescription(4, 4, Imf::MIPMAP_LEVELS);
    layout.channels = names;
    layout.dataWindow = picture;
    layout.displayWindow = display;
    writeExr(path, layout, seedValues(names.size(), type));
}

void writeLuminanceChroma(const std::string& path) {
    std::vector<Imf::Rgba> pixels(width * height);
    for (int i = 0; i < width * height; ++i)
        pixels[i] = Imf::Rgba(half(i % 5 * 0.3f), half(i % 7 * 0.2f), half(1.0f));
    writeLuminanceChromaExr(path, picture, pixels);
}

void writeMultiPart(const std::string& path) {
    Layout depth;
    depth.type = Imf::FLOAT;
    depth.channels = {"Z"};
    depth.dataWindow = depth.displayWindow = picture;
    Layout colour = depth;
    colour.type = Imf::HALF;
    colour.tiled = true;
    colour.tiles = Imf::TileDescription(8, 8, Imf::ONE_LEVEL);
    colour.channels = {"R", "G", "B"};
    writeMultiPartExr(
        path, {{"depth", depth, seedValues(1, Imf::FLOAT)}, {"colour", colour, seedValues(3, Imf::HALF)}});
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
    const char* const names[] = {"none", "rle", "zips", "zip", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"};
    for (int c = 0; c < Imf::NUM_COMPRESSION_METHODS; ++c) {
        const std::string stem = folder + "/" + names[c];
        writeSeed(stem + "-half.exr", Imf::Compression(c), Imf::HALF, false, rgb, picture);
        writeSeed(stem + "-float-tiled.exr", Imf::Compression(c), Imf::FLOAT, true, rgb, picture);
    }
    writeSeed(folder + "/uint.exr", Imf::ZIP_COMPRESSION, Imf::UINT, false, rgb, picture);
    writeSeed(folder + "/luminance.exr", Imf::PIZ_COMPRESSION, Imf::HALF, false, {"Y"}, picture);
    writeSeed(folder + "/display-window.exr", Imf::RLE_COMPRESSION, Imf::HALF, false, {"R", "G", "B", "A"},
              Imath::Box2i({-3, 4}, {20, 8}));
    writeLuminanceChroma(folder + "/luminance-chroma.exr");
    writeMultiPart(folder + "/multipart.exr");
    writeSeed(folder + "/layers.exr", Imf::ZIP_COMPRESSION, Imf::HALF, false,
              {"albedo.R", "albedo.G", "albedo.B", "beauty.R", "beauty.G", "beauty.B", "beauty.A", "Z"}, picture);
    return 0;
}
