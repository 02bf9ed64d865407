// The OpenEXR header pre-check and the reader's raw check of chunks it does not decode, for the chunk
// height of every compression and for what the reader still needs of one chunk.
#include "ExrReader.h"

#include "ExrFixtures.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

using namespace exrfixtures;

// The message of the exception readExrImage throws for the file; "" when it reads.
std::string refusalOf(const std::string& path) {
    try {
        readExrImage(path);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

struct ChunkHeight {
    Imf::Compression compression;
    const char* name;
    std::uint64_t lines;
};

const ChunkHeight chunkHeights[] = {
    {Imf::NO_COMPRESSION, "none", 1},    {Imf::RLE_COMPRESSION, "rle", 1},
    {Imf::ZIPS_COMPRESSION, "zips", 1},  {Imf::ZIP_COMPRESSION, "zip", 16},
    {Imf::PIZ_COMPRESSION, "piz", 32},   {Imf::PXR24_COMPRESSION, "pxr24", 16},
    {Imf::B44_COMPRESSION, "b44", 32},   {Imf::B44A_COMPRESSION, "b44a", 32},
    {Imf::DWAA_COMPRESSION, "dwaa", 32}, {Imf::DWAB_COMPRESSION, "dwab", 256},
};

// A scan-line chunk's size is the data width times the compression's chunk height: a file claiming a
// 50 million pixel wide data window is refused with the decoded size of one chunk of half R, G, B.
TEST(ExrHeaderCheck, ChunkSizeOfEveryCompression) {
    TemporaryDirectory directory;
    for (const ChunkHeight& c : chunkHeights) {
        SCOPED_TRACE(c.name);
        Layout layout;
        layout.compression = c.compression;
        const std::string path = (directory.path / (std::string(c.name) + ".exr")).string();
        writeExr(path, layout, spreadValues(64 * 48 * 3, 1, false));
        const std::string wide =
            directory.write(std::string(c.name) + "-wide.exr",
                            withBox(contentsOf(path), "dataWindow", {0, 0, 50000000 - 1, 299}));
        EXPECT_EQ(refusalOf(wide), "Unsupported OpenEXR file '" + wide +
                                       "': one chunk of pixels would take " +
                                       std::to_string(50000000 * c.lines * 6) + " bytes");
    }
}

// The tables of chunk offsets that end where the first chunk begins (all parts' tables together, `chunks`
// entries), and the offset of chunk `index` in them.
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

// The chunks of a part not shown are each read raw, stepping by the compression's chunk height: a second
// chunk claiming the wrong rows is found in every compression.
TEST(ExrHeaderCheck, OtherPartsChunksInEveryCompression) {
    TemporaryDirectory directory;
    for (const ChunkHeight& c : chunkHeights) {
        SCOPED_TRACE(c.name);
        Layout shown;
        shown.compression = Imf::NO_COMPRESSION;
        shown.dataWindow = shown.displayWindow = Imath::Box2i({0, 0}, {7, 7}); // 8 chunks
        Layout other;
        other.compression = c.compression;
        other.channels = {"Z"};
        other.dataWindow = Imath::Box2i({0, 0}, {7, int(3 * c.lines) - 1}); // 3 chunks
        other.displayWindow = shown.displayWindow;                          // one for all parts
        const std::string path = (directory.path / (std::string(c.name) + ".exr")).string();
        writeMultiPartExr(path, {{"shown", shown, spreadValues(8 * 8 * 3, 1, false)},
                                 {"other", other, spreadValues(8 * 3 * c.lines, 2, false)}});
        EXPECT_EQ(refusalOf(path), "");
        std::string bytes = contentsOf(path);
        // A multi-part chunk starts with its part number and first line.
        const std::uint64_t second = chunkOffset(bytes, 8 + 3, 8 + 1);
        std::int32_t line = 0;
        std::memcpy(&line, &bytes[second + 4], 4);
        ASSERT_EQ(line, std::int32_t(c.lines));
        ++line;
        std::memcpy(&bytes[second + 4], &line, 4);
        const std::string damaged = directory.write(std::string(c.name) + "-damaged.exr", bytes);
        EXPECT_EQ(refusalOf(damaged).rfind("Failed to read OpenEXR file '" + damaged + "': ", 0), 0u)
            << refusalOf(damaged);
    }
}

// What the reader still needs of one chunk is bounded too: its copy of a chunk's pixels as four values,
// and a whole row of tiles for tiled luminance/chroma (the library's RGBA interface reads tile rows).
TEST(ExrHeaderCheck, WhatTheReaderNeedsOfOneChunk) {
    TemporaryDirectory directory;
    struct Case {
        const char* name;
        Layout layout;
        std::array<std::int32_t, 4> dataWindow;
        std::string message; // '%' stands for the path
    };
    Layout depth;
    depth.compression = Imf::DWAB_COMPRESSION;
    depth.type = Imf::FLOAT;
    depth.channels = {"R"};
    Layout tiledChroma;
    tiledChroma.channels = {"Y", "RY", "BY"};
    tiledChroma.tiled = true;
    tiledChroma.tiles = Imf::TileDescription(16, 4096, Imf::ONE_LEVEL);
    Layout tiledColour = tiledChroma;
    tiledColour.channels = {"R", "G", "B"};
    const std::vector<Case> cases = {
        {"one-float-channel",
         depth,
         {0, 0, 131071, 299},
         "Unsupported OpenEXR file '%': one chunk of pixels would take 536870912 bytes as RGB"},
        {"tiled-chroma",
         tiledChroma,
         {0, 0, 131071, 4095},
         "Unsupported OpenEXR file '%': one chunk of pixels would take 3221225472 bytes"},
        {"tiled-colour",
         tiledColour,
         {0, 0, 131071, 4095},
         "Damaged OpenEXR file '%': its data windows need 65536 bytes of chunk offsets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (directory.path / (std::string(c.name) + ".exr")).string();
        writeExr(path, c.layout, spreadValues(64 * 48 * c.layout.channels.size(), 1, false));
        const std::string changed = directory.write(std::string(c.name) + "-wide.exr",
                                                    withBox(contentsOf(path), "dataWindow", c.dataWindow));
        std::string expected = c.message;
        expected.replace(expected.find('%'), 1, changed);
        EXPECT_EQ(refusalOf(changed).rfind(expected, 0), 0u) << refusalOf(changed);
    }
}

} // namespace
