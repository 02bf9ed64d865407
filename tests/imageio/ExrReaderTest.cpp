#include "ExrReader.h"

#include "ExrFixtures.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using namespace exrfixtures;

std::vector<std::uint8_t> pixelsOf(const DecodedImage& image) {
    return std::vector<std::uint8_t>(image.pixels.data(), image.pixels.data() + image.pixels.size());
}

std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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

// The display window is what is shown: data outside it is cut, display pixels without data are black.
TEST_F(ExrReader, DisplayWindowCutsAndPads) {
    struct Case {
        const char* name;
        Imath::Box2i data, display;
    };
    const Imath::Box2i data({0, 0}, {63, 47});
    const std::vector<Case> cases = {
        {"same", data, data},
        {"inside", data, Imath::Box2i({5, 7}, {40, 30})},
        {"overlapping", data, Imath::Box2i({30, 20}, {90, 80})},
        {"containing", data, Imath::Box2i({-40, -40}, {100, 90})},
        {"disjoint", data, Imath::Box2i({64, 0}, {99, 47})},
        {"one-pixel", data, Imath::Box2i({63, 47}, {70, 50})},
        {"negative-data", Imath::Box2i({-20, -30}, {10, 5}), Imath::Box2i({0, 0}, {31, 31})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        layout.compression = Imf::PIZ_COMPRESSION;
        layout.dataWindow = c.data;
        layout.displayWindow = c.display;
        const std::string path = (directory.path / (std::string(c.name) + ".exr")).string();
        writeExr(path, layout, spreadValues(std::size_t(widthOf(c.data)) * heightOf(c.data) * 3, 5, false));
        expectMatchesLibrary(path, layout);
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

// Replaces the four coordinates of the named box2i attribute in a file's header.
std::string withBox(std::string file, const std::string& attribute, std::array<std::int32_t, 4> box) {
    const std::string key = attribute + std::string(1, '\0') + "box2i" + std::string(1, '\0');
    const std::size_t at = file.find(key);
    if (at == std::string::npos) throw std::runtime_error("no " + attribute);
    std::memcpy(&file[at + key.size() + 4], box.data(), 16); // after the 4-byte size
    return file;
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

    Layout depthOnly;
    depthOnly.channels = {"Z"};
    const std::string depth = (directory.path / "depth.exr").string();
    writeExr(depth, depthOnly, spreadValues(64 * 48, 1, false));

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
        {depth, "No colour or luminance channels in OpenEXR file '%'"},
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
