#include "ExrReader.h"

#include "ExrFixtures.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

using namespace exrfixtures;

std::vector<std::uint8_t> pixelsOf(const DecodedImage& image) {
    return std::vector<std::uint8_t>(image.pixels.data(), image.pixels.data() + image.pixels.size());
}

const char* nameOf(Imf::Compression compression) {
    static const char* const names[] = {"none",  "rle", "zips", "zip",  "piz",
                                        "pxr24", "b44", "b44a", "dwaa", "dwab"};
    return names[compression];
}

bool lossless(Imf::Compression compression, Imf::PixelType type) {
    return compression <= Imf::PIZ_COMPRESSION ||
           (compression == Imf::PXR24_COMPRESSION && type == Imf::HALF) ||
           ((compression == Imf::B44_COMPRESSION || compression == Imf::B44A_COMPRESSION) &&
            type == Imf::FLOAT);
}

// Float R, G, B over the window, as data and display window.
Layout floatRgb(const Imath::Box2i& window) {
    Layout layout;
    layout.type = Imf::FLOAT;
    layout.dataWindow = layout.displayWindow = window;
    return layout;
}

class ExrReader : public ::testing::Test {
protected:
    // Reads the file and checks it against the library's full-frame read, converted by the plain
    // conversion and placed in the display window.
    void expectMatchesLibrary(const std::string& path, const Layout& layout, bool grey = false) {
        const DecodedImage image = readExrImage(path);
        EXPECT_EQ(image.layout, PixelLayout::RGBE);
        ASSERT_EQ(image.width, widthOf(layout.displayWindow));
        ASSERT_EQ(image.height, heightOf(layout.displayWindow));
        EXPECT_EQ(pixelsOf(image),
                  expectedRgbe(readBackRgb(path, grey), layout.dataWindow, layout.displayWindow));
    }

    TemporaryDirectory directory;
};

// Scan-line and tiled (mip-mapped) files in every compression, half and float: the decoded RGBE equals
// the conversion of the values written (lossless compressions) and of the values the library reads back.
TEST_F(ExrReader, EveryCompressionHalfAndFloatScanLineAndTiled) {
    for (int c = Imf::NO_COMPRESSION; c < Imf::NUM_COMPRESSION_METHODS; ++c)
        for (const Imf::PixelType type : {Imf::HALF, Imf::FLOAT})
            for (const bool tiled : {false, true}) {
                Layout layout;
                layout.compression = Imf::Compression(c);
                layout.type = type;
                layout.tiled = tiled;
                // Tall enough for several blocks, and a part of one of the largest chunks (256 lines), an odd
                // width.
                layout.dataWindow = layout.displayWindow = Imath::Box2i({0, 0}, {36, 300});
                const std::string path = (directory.path / (std::string(nameOf(layout.compression)) +
                                                            (type == Imf::HALF ? "-half" : "-float") +
                                                            (tiled ? "-tiled.exr" : ".exr")))
                                             .string();
                SCOPED_TRACE(path);
                std::vector<float> values = spreadValues(37 * 301 * 3, unsigned(c), type == Imf::FLOAT);
                writeExr(path, layout, values);
                expectMatchesLibrary(path, layout);
                if (lossless(layout.compression, type)) {
                    if (type == Imf::HALF)
                        for (float& v : values)
                            v = float(half(v));
                    EXPECT_EQ(pixelsOf(readExrImage(path)),
                              expectedRgbe(values, layout.dataWindow, layout.displayWindow));
                }
            }
}

// Unsigned integer channels, alpha beside colour, a missing colour channel (filled with 0), and
// luminance-only files shown grey.
TEST_F(ExrReader, ChannelKinds) {
    struct Case {
        const char* name;
        Imf::PixelType type;
        std::vector<std::string> channels;
        bool grey;
    };
    const std::vector<Case> cases = {
        {"uint", Imf::UINT, {"R", "G", "B"}, false}, {"rgba", Imf::HALF, {"R", "G", "B", "A"}, false},
        {"green", Imf::FLOAT, {"G"}, false},         {"y-half", Imf::HALF, {"Y"}, true},
        {"y-float", Imf::FLOAT, {"Y"}, true},        {"rgb-and-y", Imf::HALF, {"Y", "R", "G", "B"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        layout.type = c.type;
        layout.channels = c.channels;
        std::vector<float> values = spreadValues(64 * 48 * c.channels.size(), 3, false);
        if (c.type == Imf::UINT)
            for (float& v : values)
                v = std::floor(std::fabs(v) * 1000);
        const std::string path = (directory.path / (std::string(c.name) + ".exr")).string();
        writeExr(path, layout, values);
        expectMatchesLibrary(path, layout, c.grey);
        if (c.type == Imf::UINT) { // the values themselves, not only the library's reading of them
            EXPECT_EQ(pixelsOf(readExrImage(path)),
                      expectedRgbe(values, layout.dataWindow, layout.displayWindow));
        }
    }
}

// Luminance/chroma files (full and subsampled chroma, scan-line and tiled) in colour, as the library's
// RGBA interface converts them.
TEST_F(ExrReader, LuminanceChromaIsConvertedToColour) {
    for (const bool offset : {false, true}) {
        const std::string path = (directory.path / (offset ? "yc-offset.exr" : "yc.exr")).string();
        const int w = 90, h = 70;
        std::vector<Imf::Rgba> pixels(std::size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels[std::size_t(y) * w + x] =
                    Imf::Rgba(half(0.1f + x / 30.0f), half(0.5f + y / 20.0f), half(2.0f - x / 60.0f));
        // Subsampled chroma; the data window's corner must lie on the sampling grid.
        const Imath::Box2i window =
            offset ? Imath::Box2i({4, -2}, {w + 3, h - 3}) : Imath::Box2i({0, 0}, {w - 1, h - 1});
        writeLuminanceChromaExr(path, window, pixels);
        SCOPED_TRACE(path);
        const DecodedImage image = readExrImage(path);
        const std::vector<std::uint8_t> decoded = pixelsOf(image);
        EXPECT_EQ(decoded, expectedRgbe(readBackRgba(path), window, window));
        // In colour: the red and blue mantissas of the left column differ widely.
        EXPECT_GT(int(decoded[2]) - int(decoded[0]), 60);
    }
}

// The display window is what is shown: data outside it is cut, display pixels without data are black, and
// the image's dataRect bounds the pixels with data. Tiled files too, in tiles larger and smaller than the
// display window (read tile by tile or in bands of several tiles).
TEST_F(ExrReader, DisplayWindowCutsAndPads) {
    struct Case {
        const char* name;
        Imath::Box2i data, display;
        PixelRect dataRect;
    };
    const Imath::Box2i data({0, 0}, {63, 47});
    const std::vector<Case> cases = {
        {"same", data, data, {0, 0, 64, 48}},
        {"inside", data, Imath::Box2i({5, 7}, {40, 30}), {0, 0, 36, 24}},
        {"narrow", data, Imath::Box2i({21, 3}, {22, 44}), {0, 0, 2, 42}},
        {"overlapping", data, Imath::Box2i({30, 20}, {90, 80}), {0, 0, 34, 28}},
        {"containing", data, Imath::Box2i({-40, -40}, {100, 90}), {40, 40, 64, 48}},
        {"disjoint", data, Imath::Box2i({64, 0}, {99, 47}), {0, 0, 0, 0}},
        {"one-pixel", data, Imath::Box2i({63, 47}, {70, 50}), {0, 0, 1, 1}},
        {"negative-data", Imath::Box2i({-20, -30}, {10, 5}), Imath::Box2i({0, 0}, {31, 31}), {0, 0, 11, 6}},
    };
    const std::vector<std::pair<const char*, Imf::TileDescription>> storages = {
        {"scan-lines", {}},
        {"tiles-16x8", Imf::TileDescription(16, 8, Imf::ONE_LEVEL)},
        {"tiles-4x2-mipmapped", Imf::TileDescription(4, 2, Imf::MIPMAP_LEVELS)},
        {"tiles-128x128", Imf::TileDescription(128, 128, Imf::ONE_LEVEL)},
    };
    for (const auto& [storage, tiles] : storages)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(storage) + " " + c.name);
            Layout layout;
            layout.compression = Imf::PIZ_COMPRESSION;
            layout.tiled = std::string(storage) != "scan-lines";
            layout.tiles = tiles;
            layout.dataWindow = c.data;
            layout.displayWindow = c.display;
            const std::string path = (directory.path / (std::string(storage) + c.name + ".exr")).string();
            writeExr(path, layout,
                     spreadValues(std::size_t(widthOf(c.data)) * heightOf(c.data) * 3, 5, false));
            expectMatchesLibrary(path, layout);
            const DecodedImage image = readExrImage(path);
            ASSERT_TRUE(image.dataRect.has_value());
            EXPECT_EQ(image.dataRect->x, c.dataRect.x);
            EXPECT_EQ(image.dataRect->y, c.dataRect.y);
            EXPECT_EQ(image.dataRect->width, c.dataRect.width);
            EXPECT_EQ(image.dataRect->height, c.dataRect.height);
        }
}

// A data window inside a 2:1 display window is a part of a panorama: only its pixels are kept, placed
// where they lie on the sphere; other display windows are filled as before.
TEST_F(ExrReader, DataWindowInsideAPanoramaIsPlacedWithoutTheBlack) {
    const struct {
        const char* name;
        Imath::Box2i data, display;
        std::optional<SphereArea> area; // empty: the display window is filled
    } cases[] = {
        {"inside 2:1", Imath::Box2i({96, 16}, {127, 39}), Imath::Box2i({0, 0}, {127, 63}),
         SphereArea{0.75, 0.25, 0.25, 0.375}},
        {"offset windows", Imath::Box2i({-50, 5}, {-19, 20}), Imath::Box2i({-100, 0}, {27, 63}),
         SphereArea{50.0 / 128, 5.0 / 64, 32.0 / 128, 16.0 / 64}},
        {"full-width strip", Imath::Box2i({0, 20}, {127, 43}), Imath::Box2i({0, 0}, {127, 63}),
         SphereArea{0, 20.0 / 64, 1, 24.0 / 64}},
        {"same windows", Imath::Box2i({0, 0}, {127, 63}), Imath::Box2i({0, 0}, {127, 63}), std::nullopt},
        {"reaching outside", Imath::Box2i({96, 16}, {130, 39}), Imath::Box2i({0, 0}, {127, 63}),
         std::nullopt},
        {"inside a 3:2 display", Imath::Box2i({10, 10}, {20, 20}), Imath::Box2i({0, 0}, {95, 63}),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout = floatRgb(c.data);
        layout.displayWindow = c.display;
        const std::string path = (directory.path / (std::string(c.name) + ".exr")).string();
        writeExr(path, layout, spreadValues(std::size_t(widthOf(c.data)) * heightOf(c.data) * 3, 9, false));
        const DecodedImage image = readExrImage(path);
        if (!c.area) {
            EXPECT_FALSE(image.placement.has_value());
            expectMatchesLibrary(path, layout);
            continue;
        }
        ASSERT_TRUE(image.placement.has_value());
        EXPECT_EQ(image.placement->layout, SphereLayout::Equirectangular);
        EXPECT_EQ(image.placement->area, *c.area);
        ASSERT_EQ(image.width, widthOf(c.data));
        ASSERT_EQ(image.height, heightOf(c.data));
        EXPECT_EQ(image.pixels.size(), std::size_t(image.width) * image.height * 4) << "no black is stored";
        EXPECT_EQ(pixelsOf(image), expectedRgbe(readBackRgb(path, false), c.data, c.data));
    }
}

TEST_F(ExrReader, EnvmapAttributeMakesACubeMap) {
    Layout layout = floatRgb(Imath::Box2i({0, 0}, {7, 47}));
    for (const bool cube : {true, false}) {
        const std::string path = (directory.path / (cube ? "cube.exr" : "latlong.exr")).string();
        const ExrPixels pixels(layout, spreadValues(8 * 48 * 3, 3, false));
        Imf::Header header = headerFor(layout);
        Imf::addEnvmap(header, cube ? Imf::ENVMAP_CUBE : Imf::ENVMAP_LATLONG);
        {
            Imf::OutputFile file(path.c_str(), header);
            file.setFrameBuffer(pixels.frameBuffer());
            file.writePixels(48);
        }
        const DecodedImage image = readExrImage(path);
        EXPECT_EQ(image.width, 8);
        EXPECT_EQ(image.height, 48);
        EXPECT_EQ(image.placement.has_value(), cube);
        if (cube) {
            EXPECT_EQ(image.placement->layout, SphereLayout::CubeMap);
        }
    }
}

// The offset of a chunk in a file whose chunk offset tables (all parts together) hold `chunks` entries:
// the tables end where the first chunk begins, which is what their first entry says.
std::uint64_t chunkOffset(const std::string& file, std::size_t chunks, std::size_t index) {
    for (std::size_t at = 8; at + 8 * chunks <= file.size(); ++at) {
        std::uint64_t first = 0;
        std::memcpy(&first, &file[at], 8);
        if (first == at + 8 * chunks) {
            std::uint64_t offset = 0;
            std::memcpy(&offset, &file[at + 8 * index], 8);
            return offset;
        }
    }
    throw std::runtime_error("no chunk offset table");
}

// Only the chunks holding display pixels are decoded: compressed data damaged outside the display window
// (the raw chunk still in place) does not stop the file from showing, and costs no decoding.
TEST_F(ExrReader, ChunksOutsideTheDisplayWindowAreNotDecoded) {
    for (const bool tiled : {false, true}) {
        SCOPED_TRACE(tiled ? "tiled" : "scan-lines");
        Layout layout;
        layout.tiled = tiled;
        layout.tiles = Imf::TileDescription(16, 16, Imf::ONE_LEVEL);
        layout.dataWindow = Imath::Box2i({0, 0}, {63, 63});
        layout.displayWindow = Imath::Box2i({2, 3}, {13, 12}); // inside the first tile and chunk
        const std::string path = (directory.path / (tiled ? "tiled.exr" : "lines.exr")).string();
        // A ramp, which ZIP compresses (chunks it cannot compress are stored as they are).
        std::vector<float> ramp(64 * 64 * 3);
        for (std::size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = float(i % 192) / 16;
        writeExr(path, layout, ramp);
        // ZIP: 16 tiles, or 4 chunks of 16 lines; the last one's compressed bytes are overwritten.
        std::string bytes = contentsOf(path);
        const std::uint64_t last = chunkOffset(bytes, tiled ? 16 : 4, tiled ? 15 : 3);
        const std::size_t header = tiled ? 20 : 8; // tile coordinates and size, or line and size
        std::int32_t size = 0;
        std::memcpy(&size, &bytes[last + header - 4], 4);
        for (std::size_t i = 0; i < std::size_t(size); ++i)
            bytes[last + header + i] = char(0x5A);
        const std::string damaged = directory.write(tiled ? "tiled-damaged.exr" : "lines-damaged.exr", bytes);
        EXPECT_EQ(pixelsOf(readExrImage(damaged)), pixelsOf(readExrImage(path)));
        // The damage is real: the library's full read fails.
        EXPECT_ANY_THROW(readBackRgb(damaged, false));
    }
}

// Channels in layers: the first layer with colour or luminance across parts, the unnamed layer first,
// then one named Combined; the notes name the layer shown (with its part) and the others.
TEST_F(ExrReader, LayersAndParts) {
    struct Channels {
        std::string partName;
        std::vector<std::string> names;
    };
    struct Case {
        const char* name;
        std::vector<Channels> parts;
        std::vector<std::string> shown; // the channels expected as R, G, B, or one as grey
        std::vector<std::string> notes;
    };
    const std::vector<Case> cases = {
        {"named-layer",
         {{"", {"diffuse.B", "diffuse.G", "diffuse.R"}}},
         {"diffuse.R", "diffuse.G", "diffuse.B"},
         {"layer \"diffuse\""}},
        {"blender",
         {{"",
           {"ViewLayer.AO.R", "ViewLayer.AO.G", "ViewLayer.AO.B", "ViewLayer.Combined.R",
            "ViewLayer.Combined.G", "ViewLayer.Combined.B", "ViewLayer.Combined.A", "ViewLayer.Depth.Z"}}},
         {"ViewLayer.Combined.R", "ViewLayer.Combined.G", "ViewLayer.Combined.B"},
         {"layer \"ViewLayer.Combined\" (of 3: ViewLayer.AO, ViewLayer.Combined, ViewLayer.Depth)"}},
        {"unnamed-first",
         {{"", {"B", "G", "R", "a.R", "a.G", "a.B"}}},
         {"R", "G", "B"},
         {"layer \"(no prefix)\" (of 2: (no prefix), a)"}},
        {"luminance-layer", {{"", {"mask.Z", "shade.Y"}}}, {"shade.Y"}, {"layer \"shade\" (of 2: mask, shade)"}},
        {"second-part",
         {{"depth", {"Z"}}, {"beauty", {"diffuse.R", "diffuse.G", "diffuse.B"}}},
         {"diffuse.R", "diffuse.G", "diffuse.B"},
         {"layer \"beauty.diffuse\" (of 2: depth, beauty.diffuse)"}},
        {"unnamed-in-a-later-part",
         {{"passes", {"glossy.R", "glossy.G", "glossy.B"}}, {"rgb", {"R", "G", "B"}}},
         {"R", "G", "B"},
         {"layer \"rgb\" (of 2: passes.glossy, rgb)"}},
    };
    const Imath::Box2i window({0, 0}, {19, 9});
    const std::size_t pixels = 20 * 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every channel its own values; the expected image is made of the shown ones.
        std::map<std::string, std::vector<float>> values;
        std::vector<Part> parts;
        unsigned seed = 0;
        for (const Channels& channels : c.parts) {
            Layout layout = floatRgb(window);
            layout.channels = channels.names;
            std::vector<float> interleaved(pixels * channels.names.size());
            for (std::size_t k = 0; k < channels.names.size(); ++k) {
                values[channels.names[k]] = spreadValues(pixels, ++seed, false);
                for (std::size_t i = 0; i < pixels; ++i)
                    interleaved[i * channels.names.size() + k] = values[channels.names[k]][i];
            }
            parts.push_back({channels.partName, layout, interleaved});
        }
        const std::string path = (directory.path / (std::string(c.name) + ".exr")).string();
        if (parts.size() == 1)
            writeExr(path, parts[0].layout, parts[0].values);
        else
            writeMultiPartExr(path, parts);
        std::vector<float> rgb(pixels * 3);
        for (std::size_t i = 0; i < pixels; ++i)
            for (std::size_t k = 0; k < 3; ++k)
                rgb[3 * i + k] = values[c.shown[c.shown.size() == 1 ? 0 : k]][i];
        const DecodedImage image = readExrImage(path);
        EXPECT_EQ(pixelsOf(image), expectedRgbe(rgb, window, window));
        EXPECT_EQ(image.notes, c.notes);
    }
}

// Colours in other primaries (CIE XYZ, ACES AP0) are converted to Rec.709: the same colours written in
// Rec.709 and in the other primaries decode alike, and the notes say so.
TEST_F(ExrReader, OtherPrimariesAreConvertedToRec709) {
    struct Case {
        const char* name;
        Imf::Chromaticities chromaticities;
        bool converted;
    };
    const std::vector<Case> cases = {
        {"xyz", Imf::Chromaticities({1, 0}, {0, 1}, {0, 0}, {1.0f / 3, 1.0f / 3}), true},
        {"aces-ap0",
         Imf::Chromaticities({0.7347f, 0.2653f}, {0.0f, 1.0f}, {0.0001f, -0.0770f}, {0.32168f, 0.33767f}),
         true},
        {"rec709", Imf::Chromaticities(), false},
    };
    const Imath::Box2i window({0, 0}, {31, 15});
    const std::size_t pixels = 32 * 16;
    std::vector<float> rec709(pixels * 3);
    std::mt19937 random(21);
    std::uniform_real_distribution<float> stops(-6.0f, 4.0f);
    for (float& value : rec709)
        value = std::exp2(stops(random));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Imath::M44f toFile =
            Imf::RGBtoXYZ(Imf::Chromaticities(), 1) * Imf::XYZtoRGB(c.chromaticities, 1);
        std::vector<float> values(rec709.size());
        for (std::size_t i = 0; i < pixels; ++i) {
            Imath::V3f colour(rec709[3 * i], rec709[3 * i + 1], rec709[3 * i + 2]);
            colour = colour * toFile;
            std::copy(&colour[0], &colour[0] + 3, values.begin() + std::ptrdiff_t(3 * i));
        }
        const Layout layout = floatRgb(window);
        const std::string path = (directory.path / (std::string(c.name) + ".exr")).string();
        {
            const ExrPixels exrPixels(layout, values);
            Imf::Header header = headerFor(layout);
            Imf::addChromaticities(header, c.chromaticities);
            Imf::OutputFile file(path.c_str(), header);
            file.setFrameBuffer(exrPixels.frameBuffer());
            file.writePixels(heightOf(window));
        }
        const DecodedImage image = readExrImage(path);
        const std::vector<float> decoded = rgbeToFloats(image.pixels.data(), pixels);
        for (std::size_t i = 0; i < pixels; ++i) {
            const float largest = std::max({rec709[3 * i], rec709[3 * i + 1], rec709[3 * i + 2]});
            for (std::size_t k = 0; k < 3; ++k)
                ASSERT_NEAR(decoded[3 * i + k], rec709[3 * i + k], largest / 100) << "pixel " << i;
        }
        EXPECT_EQ(image.notes,
                  c.converted ? std::vector<std::string>{"converted from the file's primaries to Rec.709"}
                              : std::vector<std::string>{});
    }
}

// A multi-part file shows its first part with colour or luminance channels.
TEST_F(ExrReader, MultiPartShowsFirstColourPart) {
    const std::string path = (directory.path / "multipart.exr").string();
    const int w = 20, h = 10;
    const Imath::Box2i window({0, 0}, {w - 1, h - 1});
    Layout depth = floatRgb(window);
    depth.channels = {"Z"};
    const Layout colour = floatRgb(window);
    const std::vector<float> colourValues = spreadValues(std::size_t(w) * h * 3, 9, true);
    writeMultiPartExr(path, {{"depth", depth, std::vector<float>(std::size_t(w) * h, 1000.0f)},
                             {"colour", colour, colourValues}});
    EXPECT_EQ(pixelsOf(readExrImage(path)), expectedRgbe(colourValues, window, window));
}

// A multi-part file is refused when a part it does not show is damaged: here the last bytes, which hold
// the chunks of the second part, are cut off while the first part stays intact.
TEST_F(ExrReader, DamageInAnotherPartIsReported) {
    const std::string path = (directory.path / "two-parts.exr").string();
    const int w = 32, h = 32;
    const Imath::Box2i window({0, 0}, {w - 1, h - 1});
    Layout layout = floatRgb(window);
    layout.compression = Imf::NO_COMPRESSION;
    const std::vector<float> colour = spreadValues(std::size_t(w) * h * 3, 4, false);
    writeMultiPartExr(path, {{"shown", layout, colour}, {"other", layout, colour}});
    EXPECT_EQ(pixelsOf(readExrImage(path)), expectedRgbe(colour, window, window));
    const std::string bytes = contentsOf(path);
    const std::string cut = directory.write("cut.exr", bytes.substr(0, bytes.size() - 100));
    try {
        readExrImage(cut);
        ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Failed to read OpenEXR file '" + cut + "': ", 0), 0u)
            << e.what();
    }
}

TEST_F(ExrReader, BytesInMemoryReadAsTheFile) {
    Layout layout;
    layout.tiled = true;
    const std::string path = (directory.path / "memory.exr").string();
    writeExr(path, layout, spreadValues(64 * 48 * 3, 11, false));
    const std::string bytes = contentsOf(path);
    const DecodedImage fromMemory =
        readExrImage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "memory.exr");
    EXPECT_EQ(pixelsOf(fromMemory), pixelsOf(readExrImage(path)));
}

// Replaces the size field of the named attribute in a file's header.
std::string withAttributeSize(std::string file, const std::string& attribute, std::int32_t size) {
    const std::string key = attribute + std::string(1, '\0') + attribute + std::string(1, '\0');
    const std::size_t at = file.find(key);
    if (at == std::string::npos) throw std::runtime_error("no " + attribute);
    std::memcpy(&file[at + key.size()], &size, 4);
    return file;
}

// Every malformed file is refused with a message naming the file and the reason, before any large
// allocation.
TEST_F(ExrReader, BadInputMessages) {
    Layout layout;
    const std::string valid = (directory.path / "valid.exr").string();
    writeExr(valid, layout, spreadValues(64 * 48 * 3, 1, false));
    const std::string bytes = contentsOf(valid);


    const std::string deep = (directory.path / "deep.exr").string();
    writeDeepExr(deep, Imath::Box2i({0, 0}, {7, 3}));

    Layout hugeDisplay;
    hugeDisplay.displayWindow = Imath::Box2i({0, 0}, {99999, 99999});
    const std::string display = (directory.path / "display.exr").string();
    writeExr(display, hugeDisplay, spreadValues(64 * 48 * 3, 1, false));

    struct Case {
        std::string path;
        std::string message; // '%' stands for the path
        std::string reason = {};
    };
    const std::vector<Case> cases = {
        {(directory.path / "missing.exr").string(), "Failed to open file '%': No such file or directory"},
        {directory.write("empty.exr", ""), "Failed to read OpenEXR file '%': "},
        {directory.write("text.exr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n"),
         "Failed to read OpenEXR file '%': "},
        {directory.write("truncated.exr", bytes.substr(0, bytes.size() / 2)),
         "Failed to read OpenEXR file '%': "},
        {directory.write("header-only.exr", bytes.substr(0, 300)), "Failed to read OpenEXR file '%': "},
        {deep, "Unsupported OpenEXR file '%': deep images are not supported"},
        {display, "Invalid size of OpenEXR file '%': display window 100000 x 100000"},
        {directory.write("huge-data.exr", withBox(bytes, "dataWindow", {0, 0, 999999999, 999999999})),
         "Unsupported OpenEXR file '%': one chunk of pixels would take 96000000000 bytes"},
        {directory.write("tall-data.exr", withBox(bytes, "dataWindow", {0, 0, 63, 99999})),
         "Damaged OpenEXR file '%': its data windows need 50000 bytes of chunk offsets"},
        {directory.write("huge-attribute.exr", withAttributeSize(bytes, "compression", 0x7FFFFFFF)),
         "Damaged OpenEXR file '%': attribute 'compression' claims 2147483647 bytes"},
        {directory.write("inverted-data.exr", withBox(bytes, "dataWindow", {10, 10, 0, 0})),
         "Failed to read OpenEXR file '%': ", "Invalid data window"},
        {directory.write("inverted-display.exr", withBox(bytes, "displayWindow", {5, 0, 4, 47})),
         "Failed to read OpenEXR file '%': ", "Invalid display window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string expected = c.message;
        expected.replace(expected.find('%'), 1, c.path);
        try {
            readExrImage(c.path);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

} // namespace
