/*
 * Uploads images through Texture and TextureUpload on a real GL context, reads the texels back and
 * compares them with the same cut or halving done on the CPU. Most upload tests take the same
 * path: build source bytes, upload with a small maximum to force a split, read the tiles and
 * compare them with columns cut from the source. Smaller levels are checked twice, against
 * averages computed independently and against halving whole levels. The remaining tests cover
 * rejected sizes, pixel store state, filters, deletion and the uniforms set by bind. Helpers that
 * read back leave their texture bound and the pack alignment at 1.
 */
#include "Texture.h"
#include "GLCheck.h"
#include "GLTestContext.h"
#include "MipLevel.h"
#include "Shader.h"

#include <GL/glew.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Decides where tiles live, and with it what the tests expect: in array mode names[0] is one
// texture with a layer per tile and count is 1, otherwise each tile is its own 2D texture and
// count is the number of tiles.
bool arrayMode() { return textureTarget() == GL_TEXTURE_2D_ARRAY; }

// Source pixels whose bytes differ from their neighbours in every direction.
std::vector<unsigned char> patternPixels(int width, int height, int components) {
    // Widening the first factor makes the whole product a std::size_t, so large panoramas do not
    // overflow int here.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * components);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::size_t pixel = i / components, x = pixel % width, y = pixel / width;
        // The cast keeps the sum modulo 256. In a three-component image 74 wide, the second
        // component of pixel (1, 1) is 7 + 13 + 101 = 121. A tile cut one column off therefore
        // differs by 7 in its bytes, one row off by 13, and swapped components by multiples of
        // 101.
        pixels[i] = static_cast<unsigned char>(x * 7 + y * 13 + (i % components) * 101);
    }
    return pixels;
}

// The bytes of every tile at one level as the card holds them (glGetTexImage), top row first.
std::vector<std::vector<unsigned char>> readTiles(const Texture& texture, int tiles, GLenum format, int components,
                                                  int level = 0) {
    // GL halves each side rounding down and stops at 1, so a 64 x 16 tile has a level 5 of 2 x 1,
    // not 2 x 0.
    const int levelWidth = std::max(1, texture.tileWidth >> level),
              levelHeight = std::max(1, texture.tileHeight >> level);
    const std::size_t tileBytes = static_cast<std::size_t>(levelWidth) * levelHeight * components;
    // With the GL default of 4, rows would be padded: 37 RGB pixels take 111 bytes but would be
    // written as 112, shifting later rows and running past a buffer sized for packed rows. The
    // setting is not put back.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<std::vector<unsigned char>> result;
    if (arrayMode()) {
        glBindTexture(GL_TEXTURE_2D_ARRAY, texture.names[0]);
        // glGetTexImage returns the layers of an array texture in one go, one after the other. The
        // buffer is sized from the argument, so tiles must equal the real layer count, or GL
        // writes beyond its end.
        std::vector<unsigned char> all(tileBytes * static_cast<std::size_t>(tiles));
        glGetTexImage(GL_TEXTURE_2D_ARRAY, level, format, GL_UNSIGNED_BYTE, all.data());
        for (int tile = 0; tile < tiles; ++tile)
            result.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(tileBytes * tile),
                                all.begin() + static_cast<std::ptrdiff_t>(tileBytes * (tile + 1)));
        return result;
    }
    for (int tile = 0; tile < tiles; ++tile) {
        glBindTexture(GL_TEXTURE_2D, texture.names[tile]);
        // The buffer is created inside result first, so that GL writes straight into its final
        // place.
        result.emplace_back(tileBytes);
        glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, result.back().data());
    }
    return result;
}

// The columns of tile i cut from the full-width source rows: the left tile starts at the first column,
// the right one ends at the last.
std::vector<unsigned char> sourceTile(const std::vector<unsigned char>& source, int width, int tileWidth,
                                      int height, int tile, int components) {
    // Handles at most two tiles, since any tile but 0 is aligned to the right edge. For width 129
    // and tiles of 65 the right one starts at 64, so column 64 ends the left tile and begins the
    // right. For width 128 and tiles of 64 nothing is shared.
    const int start = tile == 0 ? 0 : width - tileWidth;
    std::vector<unsigned char> bytes;
    for (int y = 0; y < height; ++y) {
        // The row is found with the full source width and only tileWidth pixels are copied from
        // it, so the result is tightly packed, as readTiles returns it.
        const auto row = source.begin() + (static_cast<std::ptrdiff_t>(y) * width + start) * components;
        bytes.insert(bytes.end(), row, row + static_cast<std::ptrdiff_t>(tileWidth) * components);
    }
    return bytes;
}

// Plain 2D textures have no layers to ask about, so they count as 1 without a query. In array mode
// the depth of level 0 is the number of tiles the storage was made for. The texture stays bound.
int layerCount(const Texture& texture) {
    if (!arrayMode()) return 1;
    glBindTexture(GL_TEXTURE_2D_ARRAY, texture.names[0]);
    GLint layers = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_DEPTH, &layers);
    return layers;
}

using TextureTest = GLTest;

// Checks the geometry fields before the texels, because a wrong split would make the later byte
// comparison meaningless. The small maximum forces splits on small images: width 1001 with maximum
// 600 needs two tiles of 501, the right one starting at 500, while width 70 with maximum 512 stays
// one tile.
TEST_F(TextureTest, TilesHoldTheHalvesOfTheSourceRows) {
    struct Case {
        const char* name;
        int width, height, maximum;
        GLenum internalFormat, format;
        int components, tiles, tileWidth;
    } cases[] = {
        {"one tile", 64, 40, 64, GL_RGB8, GL_RGB, 3, 1, 64},
        {"two tiles", 128, 40, 64, GL_RGBA8, GL_RGBA, 4, 2, 64},
        {"odd width: the middle column is in both tiles", 129, 33, 65, GL_RGB8, GL_RGB, 3, 2, 65},
        {"odd tile width with three-byte pixels", 74, 21, 40, GL_RGB8, GL_RGB, 3, 2, 37},
        {"height 300: strips of 256 and 44 rows", 70, 300, 512, GL_RGB8, GL_RGB, 3, 1, 70},
        {"two tiles of three strips, odd width", 1001, 600, 600, GL_RGBA8, GL_RGBA, 4, 2, 501},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = patternPixels(c.width, c.height, c.components);
        Texture texture;
        texture.upload(c.width, c.height, c.internalFormat, c.format, GL_UNSIGNED_BYTE, source.data(), c.maximum);
        EXPECT_EQ(texture.width, c.width);
        EXPECT_EQ(texture.height, c.height);
        EXPECT_EQ(texture.tileWidth, c.tileWidth);
        EXPECT_EQ(texture.tileHeight, c.height);
        EXPECT_EQ(texture.rightTileStart, c.tiles == 2 ? c.width - c.tileWidth : 0);
        // Fatal, unlike the checks before it, because readTiles goes on to use one texture name
        // per tile in 2D mode.
        ASSERT_EQ(texture.count, arrayMode() ? 1 : c.tiles);
        EXPECT_EQ(layerCount(texture), arrayMode() ? c.tiles : 1);
        const auto tiles = readTiles(texture, c.tiles, c.format, c.components);
        for (int tile = 0; tile < c.tiles; ++tile)
            EXPECT_EQ(tiles[tile], sourceTile(source, c.width, c.tileWidth, c.height, tile, c.components))
                << "tile " << tile;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Turns one RGBE pixel into linear light. An exponent byte of 0 means black whatever the mantissas
// hold. Otherwise the exponent is offset by 128, plus 8 for the mantissa bits, and half a step is
// added to aim at the middle of the interval: mantissa 128 with exponent 129 gives 128.5 / 128,
// about 1.004. A zero mantissa stays exactly 0 rather than half a step.
std::array<double, 3> decodedRgbe(const unsigned char* p) {
    if (p[3] == 0) return {0, 0, 0};
    const auto channel = [&](unsigned char m) { return m != 0 ? std::ldexp(m + 0.5, p[3] - 136) : 0.0; };
    return {channel(p[0]), channel(p[1]), channel(p[2])};
}

// Averages the level-0 pixels below each stored pixel directly, without halveRgbe or halveBytes,
// so it would notice a mistake made by those functions themselves. Each tile side is a power of
// two and two-tile widths are exactly twice the tile width, so blocks divide evenly and tiles
// share no column.
TEST_F(TextureTest, SmallerLevelsHoldBlockAveragesOfEveryTile) {
    if (!mipLevelsUsable()) GTEST_SKIP() << "no levels on this GL";
    struct Case {
        const char* name;
        int width, height, maximum;
        bool rgbe;
        int tiles, levels;
    } cases[] = {
        {"RGBE, two tiles of 32 x 32", 64, 32, 32, true, 2, 6},
        {"RGBE, one tile of 64 x 16", 64, 16, 64, true, 1, 7},
        {"RGB, two tiles of 16 x 16", 32, 16, 16, false, 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int components = c.rgbe ? 4 : 3;
        auto source = patternPixels(c.width, c.height, components);
        // A fixed seed gives the same pixels on each run, so a failure can be repeated.
        std::mt19937 random(4);
        for (std::size_t i = 0; i < source.size(); ++i) {
            source[i] = static_cast<unsigned char>(random());
            // Exponents within a few F-stops, as in a real image.
            if (c.rgbe && i % 4 == 3) source[i] = static_cast<unsigned char>(125 + random() % 6);
        }
        Texture texture;
        texture.upload(c.width, c.height, c.rgbe ? GL_RGBA8 : GL_RGB8, c.rgbe ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                       source.data(), c.maximum);
        ASSERT_EQ(texture.levels, c.levels);
        for (int level = 1; level < c.levels; ++level) {
            const int levelWidth = std::max(1, texture.tileWidth >> level);
            const int levelHeight = std::max(1, texture.tileHeight >> level);
            // How many level-0 pixels one pixel stands for on each side. A 64 x 16 tile at level 5
            // is 2 x 1, giving blocks of 32 x 16: once the height has reached 1 only the width
            // goes on halving.
            const int blockWidth = texture.tileWidth / levelWidth, blockHeight = texture.tileHeight / levelHeight;
            const auto tiles = readTiles(texture, c.tiles, c.rgbe ? GL_RGBA : GL_RGB, components, level);
            double worst = 0;
            for (int tile = 0; tile < c.tiles; ++tile)
                for (int y = 0; y < levelHeight; ++y)
                    for (int x = 0; x < levelWidth; ++x) {
                        // The average of the block in linear light (RGBE) or of the stored bytes.
                        std::array<double, 3> average{};
                        for (int by = 0; by < blockHeight; ++by)
                            for (int bx = 0; bx < blockWidth; ++bx) {
                                // Turns a position within a tile into a source column. Multiplying
                                // by tileWidth is right only while the tiles do not overlap; with
                                // an odd source width the right tile would start one column
                                // earlier.
                                const int sx = tile * texture.tileWidth + x * blockWidth + bx,
                                          sy = y * blockHeight + by;
                                const unsigned char* p =
                                    &source[(static_cast<std::size_t>(sy) * c.width + sx) * components];
                                const auto value =
                                    c.rgbe ? decodedRgbe(p)
                                           : std::array<double, 3>{double(p[0]), double(p[1]), double(p[2])};
                                // Each pixel is weighted as it is added, so the sum is already the
                                // mean when the block ends.
                                for (int k = 0; k < 3; ++k) average[k] += value[k] / (blockWidth * blockHeight);
                            }
                        const unsigned char* stored =
                            &tiles[tile][(static_cast<std::size_t>(y) * levelWidth + x) * components];
                        const auto value = c.rgbe ? decodedRgbe(stored)
                                                  : std::array<double, 3>{double(stored[0]), double(stored[1]),
                                                                          double(stored[2])};
                        // One rounding step per level built: in mantissa steps of the stored exponent for
                        // RGBE.
                        const double step = c.rgbe ? std::ldexp(1.0, stored[3] - 136) : 1.0;
                        for (int k = 0; k < 3; ++k)
                            worst = std::max(worst, std::abs(value[k] - average[k]) / step);
                    }
            // Levels are built from one another, so rounding errors add up: the allowance is 1
            // step at level 1, 1.5 at level 2 and 3.5 at level 6.
            EXPECT_LE(worst, 0.5 * level + 0.5) << "level " << level;
        }
    }
}

// Large levels are made and sent strip by strip from each strip of the level above; every level must
// hold what halving the whole level above gives, also where strips end inside a level, on odd widths
// and where an odd height leaves no strips to pair.
TEST_F(TextureTest, LevelsMadeInStripsEqualLevelsMadeWhole) {
    if (!mipLevelsUsable()) GTEST_SKIP() << "no levels on this GL";
    struct Case {
        const char* name;
        int width, height, maximum;
        bool rgbe;
        int tiles;
    } cases[] = {
        {"RGBE, two tiles of 2048 x 1000: strips of 256 rows and a last of 232", 4096, 1000, 2048, true, 2},
        {"RGB, one tile of 2048 x 1024", 2048, 1024, 2048, false, 1},
        {"RGBE, odd width 2051", 2051, 600, 4096, true, 1},
        {"RGBE, odd height 515: every level made whole", 1030, 515, 2048, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int components = c.rgbe ? 4 : 3;
        std::vector<unsigned char> source(static_cast<std::size_t>(c.width) * c.height * components);
        std::mt19937 random(5);
        for (std::size_t i = 0; i < source.size(); ++i)
            source[i] = c.rgbe && i % 4 == 3 ? static_cast<unsigned char>(124 + random() % 8)
                                             : static_cast<unsigned char>(random());
        Texture texture;
        texture.upload(c.width, c.height, c.rgbe ? GL_RGBA8 : GL_RGB8, c.rgbe ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                       source.data(), c.maximum);
        // Guards against a test that passes by comparing almost nothing. The narrowest case, 1030
        // wide, halves through 515, 257 and 128 down to 1, which makes 11 levels.
        ASSERT_GT(texture.levels, 10);
        // Holds one packed byte buffer per tile, at first level 0, and is replaced by the next
        // smaller level on each turn of the loop below.
        std::vector<std::vector<unsigned char>> expected;
        for (int tile = 0; tile < c.tiles; ++tile)
            expected.push_back(sourceTile(source, c.width, texture.tileWidth, c.height, tile, components));
        int width = texture.tileWidth, height = texture.tileHeight;
        for (int level = 1; level < texture.levels; ++level) {
            const int nextWidth = halvedSize(width), nextHeight = halvedSize(height);
            for (auto& tile : expected) {
                std::vector<unsigned char> next(static_cast<std::size_t>(nextWidth) * nextHeight * components);
                // The tile's rows follow each other without gaps, so the last value equals the
                // width. It points into the tile's current bytes, which must therefore live until
                // the halving is done.
                const LevelSource from{tile.data(), width, height, static_cast<std::size_t>(width)};
                if (c.rgbe)
                    halveRgbe(from, next.data(), 0, nextHeight);
                else
                    halveBytes(from, components, next.data(), 0, nextHeight);
                tile = std::move(next);
            }
            // Changed only after the loop over the tiles, since both tiles are halved from the
            // same size.
            width = nextWidth;
            height = nextHeight;
            const auto tiles = readTiles(texture, c.tiles, c.rgbe ? GL_RGBA : GL_RGB, components, level);
            for (int tile = 0; tile < c.tiles; ++tile)
                EXPECT_TRUE(tiles[tile] == expected[static_cast<std::size_t>(tile)])
                    << "level " << level << " tile " << tile;
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Each tile's levels as halving the whole level above gives them, level 0 first.
std::vector<std::vector<std::vector<unsigned char>>> wholeLevels(const std::vector<unsigned char>& source,
                                                                 int width, const Texture& texture, int tiles,
                                                                 bool rgbe) {
    const int components = rgbe ? 4 : 3;
    std::vector<std::vector<std::vector<unsigned char>>> levels(1);
    for (int tile = 0; tile < tiles; ++tile)
        levels[0].push_back(
            sourceTile(source, width, texture.tileWidth, texture.tileHeight, tile, components));
    // Here w and h are the size of the level above, not of the one being made: at level 1 they are
    // still the tile size. The increment halves them along with the level.
    for (int level = 1, w = texture.tileWidth, h = texture.tileHeight; level < texture.levels;
         ++level, w = halvedSize(w), h = halvedSize(h)) {
        // Must come before the reference to the level above is taken, because growing the outer
        // vector may move its elements. The loop then adds only to the new last level, which
        // leaves the one being read alone.
        levels.emplace_back();
        for (const auto& above : levels[static_cast<std::size_t>(level - 1)]) {
            std::vector<unsigned char> next(static_cast<std::size_t>(halvedSize(w)) * halvedSize(h) *
                                            components);
            const LevelSource from{above.data(), w, h, static_cast<std::size_t>(w)};
            if (rgbe)
                halveRgbe(from, next.data(), 0, halvedSize(h));
            else
                halveBytes(from, components, next.data(), 0, halvedSize(h));
            levels.back().push_back(std::move(next));
        }
    }
    return levels;
}

// An upload in slices never makes the storage of a whole tile in one step on the drawing thread when
// it may be made elsewhere, and no step sends or computes more than a strip of level-0 rows and the
// levels below it; every level of every tile is sent exactly once and holds what halving gives.
TEST_F(TextureTest, UploadStepsStayBoundedAndFillEveryLevel) {
    using Storage = TextureUpload::Storage;
    struct Case {
        const char* name;
        int width, height, maximum;
        bool rgbe;
        int tiles;
        Storage storage;
    } cases[] = {
        {"RGBE, one tile of 2048 x 1024, storage on the worker", 2048, 1024, 4096, true, 1,
         Storage::OnWorkerThread},
        {"RGB, two tiles of 1024 x 600, storage on the worker", 2048, 600, 1024, false, 2,
         Storage::OnWorkerThread},
        {"RGBE, odd width 1027, storage on the worker", 1027, 1024, 2048, true, 1, Storage::OnWorkerThread},
        {"RGBE, odd height 1023: every level made whole, in bands", 2048, 1023, 4096, true, 1,
         Storage::OnWorkerThread},
        {"RGB, two tiles of 1025 x 777: odd sizes all the way down", 2050, 777, 1025, false, 2,
         Storage::OnWorkerThread},
        {"RGBE, one tile of 2048 x 1024, storage on this thread", 2048, 1024, 4096, true, 1,
         Storage::OnCallingThread},
    };
    // Rows of level 0 sent in one step (with the strips of the smaller levels made from them).
    constexpr std::size_t stripRows = 256;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int components = c.rgbe ? 4 : 3;
        std::vector<unsigned char> source(static_cast<std::size_t>(c.width) * c.height * components);
        std::mt19937 random(6);
        for (std::size_t i = 0; i < source.size(); ++i)
            source[i] = c.rgbe && i % 4 == 3 ? static_cast<unsigned char>(124 + random() % 8)
                                             : static_cast<unsigned char>(random());
        Texture texture;
        TextureUpload upload(texture, c.width, c.height, c.rgbe ? GL_RGBA8 : GL_RGB8,
                             c.rgbe ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, source.data(), c.maximum,
                             c.storage);
        const bool levelsBuilt = mipLevelsUsable();
        std::size_t storageBytes = 0, levelZeroBytes = 0;
        // Relies on the constructor having set the tile size and level count already, as no step
        // has run yet. Without smaller levels the loop runs once, and storageBytes equals
        // levelZeroBytes.
        for (int level = 0, w = texture.tileWidth, h = texture.tileHeight; level < texture.levels;
             ++level, w = halvedSize(w), h = halvedSize(h)) {
            const std::size_t bytes = static_cast<std::size_t>(w) * h * components * c.tiles;
            storageBytes += bytes;
            if (level == 0) levelZeroBytes = bytes;
        }
        // A strip of level 0 of one tile and a third more for the levels below it.
        const std::size_t stepBound = stripRows * texture.tileWidth * components * 4 / 3;
        // A bound near the total would be met even by an upload done in a single step, so the
        // image must be large enough for the limit to mean something.
        ASSERT_LT(stepBound, storageBytes / 2);

        std::size_t allocatedHere = 0, transferred = 0, computed = 0, largestAllocation = 0;
        int steps = 0, waits = 0;
        // Ends when step returns false. That last step has been counted too, as the loop body
        // finishes before the condition is tested.
        for (bool more = true; more; ++steps) {
            if (upload.waitingForStorage()) {
                // The worker needs the time, not this thread.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // At least 1 ms per wait puts the limit at ten minutes or more, so a slow machine
                // passes while a worker that never finishes still ends the test.
                ASSERT_LT(++waits, 600000) << "the storage is never made";
            }
            more = upload.step();
            // Read right after the step it describes, before another step can replace it.
            const UploadStepWork& work = upload.lastStep();
            EXPECT_LE(work.transferredBytes, stepBound) << "step " << steps;
            EXPECT_LE(work.computedBytes, stepBound) << "step " << steps;
            allocatedHere += work.allocatedBytes;
            largestAllocation = std::max(largestAllocation, work.allocatedBytes);
            transferred += work.transferredBytes;
            computed += work.computedBytes;
            // A step is taken after each wait as well, so subtracting the waits leaves the steps
            // taken while the storage was ready. A slow worker therefore cannot use up this limit.
            ASSERT_LT(steps - waits, 10000) << "the upload never ends";
        }
        if (c.storage == Storage::OnWorkerThread) {
            // What the worker makes must not appear in this thread's account, but in the separate
            // total, where it has to cover the levels of each tile completely.
            EXPECT_EQ(allocatedHere, 0u);
            EXPECT_EQ(upload.storageBytesMadeElsewhere(), storageBytes);
        } else {
            // Made here, each tile's in one step.
            EXPECT_EQ(allocatedHere, storageBytes);
            EXPECT_EQ(largestAllocation, storageBytes / c.tiles);
            EXPECT_EQ(upload.storageBytesMadeElsewhere(), 0u);
        }
        EXPECT_EQ(transferred, storageBytes);
        // Level 0 comes from the source unchanged, so only the smaller levels count as computed.
        // Without such levels the difference is 0.
        EXPECT_EQ(computed, storageBytes - levelZeroBytes);
        EXPECT_EQ(upload.progress(), 1.0);

        // Each case is larger than one pixel, so more than one level is expected exactly when
        // levels can be used.
        ASSERT_EQ(texture.levels > 1, levelsBuilt);
        const auto expected = wholeLevels(source, c.width, texture, c.tiles, c.rgbe);
        for (int level = 0; level < texture.levels; ++level) {
            const auto tiles = readTiles(texture, c.tiles, c.rgbe ? GL_RGBA : GL_RGB, components, level);
            for (int tile = 0; tile < c.tiles; ++tile)
                EXPECT_TRUE(tiles[tile] ==
                            expected[static_cast<std::size_t>(level)][static_cast<std::size_t>(tile)])
                    << "level " << level << " tile " << tile;
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Stepping on while the storage is still being made elsewhere: the upload waits for it and the texture's
// tiles are deleted with it, leaving no GL error.
TEST_F(TextureTest, AnUploadDroppedWhileItsStorageIsMadeLeavesNothing) {
    // Copied out of the texture so that it can still be asked about after the object is gone.
    GLuint name = 0;
    {
        Texture texture;
        {
            // The maximum of 8192 keeps this in one tile, so names[0] is the only name to follow.
            // The inner scope ends the upload before the texture it was given, with the storage
            // possibly still in the making.
            TextureUpload upload(texture, 4096, 2048, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 8192,
                                 TextureUpload::Storage::OnWorkerThread);
            upload.step();
            EXPECT_EQ(upload.lastStep().allocatedBytes, 0u);
            ASSERT_EQ(texture.count, 1);
            name = texture.names[0];
        }
        // Dropping the upload must not delete the texture, which still belongs to the Texture
        // object. The name goes away only with the outer scope.
        EXPECT_TRUE(glIsTexture(name));
    }
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// An image may be split into two tiles side by side but never in height, so it fails when half its
// width, rounded up, or its full height exceeds the maximum. Width 16386 needs tiles of 8193, one
// more than 8192, and 8000 x 8193 fails by its height alone. The message gives the size of the
// image, not of a tile.
TEST_F(TextureTest, TooLargeImagesAreRejectedWithTheirNumbers) {
    GLint cardMaximum = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &cardMaximum);
    struct Case {
        int width, height, maximum;
        std::string message;
    } cases[] = {
        {16386, 8192, 8192, "Maximum texture size of GPU is too small (16386x8192 > 8192)"},
        {8000, 8193, 8192, "Maximum texture size of GPU is too small (8000x8193 > 8192)"},
        // The message names the card's own limit, also for wide panoramas of at most 8192 rows.
        {32769, 10, 16384, "Maximum texture size of GPU is too small (32769x10 > 16384)"},
        {40000, 8193, 16384, "Maximum texture size of GPU is too small (40000x8193 > 16384)"},
    };
    for (const Case& c : cases) {
        Texture texture;
        try {
            texture.upload(c.width, c.height, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, nullptr, c.maximum);
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        // A rejected image must leave the texture empty, with no tile for the destructor to
        // delete.
        EXPECT_EQ(texture.count, 0);
    }
    // The overload without a maximum asks the card.
    Texture texture;
    // One row beyond the limit, with a width of 10 that cannot be the cause, makes the height the
    // reason on whatever card runs this.
    const int tooTall = cardMaximum + 1;
    try {
        texture.upload(10, tooTall, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Maximum texture size of GPU is too small (10x" +
                                                 std::to_string(tooTall) + " > " + std::to_string(cardMaximum) +
                                                 ")");
    }
}

// Uses the overload that takes no maximum. A card reaching this point could hold the 16384 columns
// in one texture, yet two tiles of 8192 are expected, so the split does not simply follow the
// card's limit.
TEST_F(TextureTest, ARealWidePanoramaBecomesTwoTilesOf8192) {
    GLint cardMaximum = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &cardMaximum);
    if (cardMaximum < 16384) GTEST_SKIP() << "card maximum " << cardMaximum;
    const int width = 16384, height = 8192;
    // One byte per pixel keeps this test at 128 MB.
    const auto source = patternPixels(width, height, 1);
    Texture texture;
    texture.upload(width, height, GL_LUMINANCE8, GL_RED, GL_UNSIGNED_BYTE, source.data());
    EXPECT_EQ(texture.tileWidth, 8192);
    EXPECT_EQ(texture.tileHeight, 8192);
    ASSERT_EQ(texture.count, arrayMode() ? 1 : 2);
    const auto tiles = readTiles(texture, 2, GL_RED, 1);
    for (int tile = 0; tile < 2; ++tile)
        EXPECT_TRUE(tiles[tile] == sourceTile(source, width, 8192, height, tile, 1)) << "tile " << tile;
}

// Passes 16384 as the maximum explicitly. Half of 16385 rounded up is 8193, so the right tile
// starts at 16385 - 8193 = 8192 and that column is in both tiles.
TEST_F(TextureTest, WidePanoramasBeyondTwoTilesOf8192UseTheCardsLimit) {
    // A strip one column wider than the card's limit: two tiles of 8193 on a card of 16384, the right
    // one ending with the last column.
    const int width = 16385, height = 40;
    const auto source = patternPixels(width, height, 1);
    Texture texture;
    texture.upload(width, height, GL_LUMINANCE8, GL_RED, GL_UNSIGNED_BYTE, source.data(), 16384);
    EXPECT_EQ(texture.tileWidth, 8193);
    EXPECT_EQ(texture.rightTileStart, 8192);
    ASSERT_EQ(texture.count, arrayMode() ? 1 : 2);
    const auto tiles = readTiles(texture, 2, GL_RED, 1);
    for (int tile = 0; tile < 2; ++tile)
        EXPECT_TRUE(tiles[tile] == sourceTile(source, width, 8193, height, tile, 1)) << "tile " << tile;
    EXPECT_EQ(tiles[1].back(), source.back());
}

// Sets two unusual unpack values and checks what an upload leaves behind, once after success and
// once after an exception. The row length of the caller must come back in both cases, whereas the
// alignment is expected to stay at 1 and not return to 4.
TEST_F(TextureTest, PixelStoreIsRestoredWhileAlignmentStaysOne) {
    const auto source = patternPixels(128, 8, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Differs from the GL default of 0 and from the width of 128, so finding 7 again shows that
    // the caller's own value was put back.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
    {
        Texture texture;
        texture.upload(128, 8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, source.data(), 64);
        GLint rowLength = 0, alignment = 0;
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(rowLength, 7);
        EXPECT_EQ(alignment, 1);
    }
    {
        // An unknown component type fails in the first tile's transfer, after its storage exists.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        Texture texture;
        try {
            texture.upload(128, 8, GL_RGBA8, GL_RGBA, GL_HALF_FLOAT, source.data(), 64);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "unknown GL pixel type: 5131");
        }
        GLint rowLength = 0, alignment = 0;
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(rowLength, 7);
        EXPECT_EQ(alignment, 1);
        // The half-made tile is counted, so the destructor deletes it.
        ASSERT_EQ(texture.count, 1);
        EXPECT_NE(texture.names[0], 0u);
    }
    // Returns both values to the GL defaults, since the uploads above leave the alignment at 1 and
    // the row length at 7.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// Checks what is derived from the formats alone. RGBA bytes are taken as RGBE, whose shared
// exponent makes blending of stored bytes meaningless, hence nearest filtering. Float RGB is HDR
// but not RGBE, is also filtered by nearest, and gets no smaller levels.
TEST_F(TextureTest, FormatsChooseFilteringAndFlags) {
    struct Case {
        GLenum internalFormat, format, type;
        GLint filter;
        bool isRGBE, isHDR;
    } cases[] = {
        {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, GL_LINEAR, false, false},
        {GL_LUMINANCE8, GL_RED, GL_UNSIGNED_BYTE, GL_LINEAR, false, false},
        {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST, true, true},
        {GL_RGB16F, GL_RGB, GL_FLOAT, GL_NEAREST, false, true},
    };
    const GLenum target = textureTarget();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.internalFormat);
        // Sized for the largest case, three 4-byte floats for each of 16 x 8 pixels, or 1536
        // bytes. The byte formats read only the beginning.
        const std::vector<unsigned char> pixels(16 * 8 * 3 * 4);
        Texture texture;
        texture.upload(16, 8, c.internalFormat, c.format, c.type, pixels.data());
        EXPECT_EQ(texture.isRGBE, c.isRGBE);
        EXPECT_EQ(texture.isHDR, c.isHDR);
        glBindTexture(target, texture.names[0]);
        GLint value = 0;
        glGetTexParameteriv(target, GL_TEXTURE_MAG_FILTER, &value);
        EXPECT_EQ(value, c.filter);
        // With smaller levels the card picks texels within a level the same way, and the shader picks the
        // level.
        const bool levels = c.type == GL_UNSIGNED_BYTE && mipLevelsUsable();
        // A width of 16 gives 16, 8, 4, 2 and 1, so five levels.
        EXPECT_EQ(texture.levels, levels ? 5 : 1);
        const GLint mipmapFilter = c.filter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
        glGetTexParameteriv(target, GL_TEXTURE_MIN_FILTER, &value);
        EXPECT_EQ(value, levels ? mipmapFilter : c.filter);
        glGetTexParameteriv(target, GL_TEXTURE_MAX_LEVEL, &value);
        // GL's default highest level is 1000. Limiting it to the last existing level keeps a
        // texture with a mipmap filter complete, or sampling it would not give the image.
        EXPECT_EQ(value, texture.levels - 1);
        for (GLenum parameter : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T}) {
            glGetTexParameteriv(target, parameter, &value);
            EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
        }
        // Storage is immutable exactly when it came from glTexStorage.
        if (GLEW_VERSION_4_2 || arrayMode()) {
            glGetTexParameteriv(target, GL_TEXTURE_IMMUTABLE_FORMAT, &value);
            EXPECT_EQ(value, GL_TRUE);
        }
    }
}

// Twenty columns with a maximum of 10 make two tiles. In 2D mode these are two names to delete, in
// array mode both are layers of names[0].
TEST_F(TextureTest, DestructionDeletesTheTiles) {
    GLuint names[2] = {0, 0};
    {
        Texture texture;
        texture.upload(20, 4, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, nullptr, 10);
        names[0] = texture.names[0];
        names[1] = texture.names[1];
        EXPECT_TRUE(glIsTexture(names[0]));
    }
    EXPECT_FALSE(glIsTexture(names[0]));
    EXPECT_FALSE(glIsTexture(names[1]));
}

// Uploading again is a misuse by the caller, so it is reported as logic_error and not as the
// runtime_error used for images that do not fit. The tiles of the first upload must survive the
// refusal.
TEST_F(TextureTest, ASecondUploadIsRefused) {
    Texture texture;
    texture.upload(20, 4, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, nullptr, 10);
    EXPECT_THROW(texture.upload(20, 4, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, nullptr, 10), std::logic_error);
    EXPECT_EQ(texture.count, arrayMode() ? 1 : 2);
}

// A program that declares the texture uniforms of unit 3, built from files in a temporary directory.
class TextureBindTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // A return from the base SetUp does not stop this one, so a skipped or failed setup has to
        // be noticed here, before a shader is built.
        if (IsSkipped() || HasFatalFailure()) return;
        directory = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path();
        boost::filesystem::create_directories(directory);
        std::ofstream(directory / "stdlib.frag") << "// no helpers\n";
        // The main function adds up the uniforms because a GLSL compiler may drop those that do
        // not affect the output, and a dropped one has no location to read from. Each temporary
        // stream closes at the end of its statement, so the text is on disk before the Shader is
        // created.
        std::ofstream(directory / "probe.frag")
            << "uniform ivec3 tileSize3;\nuniform ivec2 texSize3;\nuniform int texIsRGBE3;\nuniform int "
               "texIsHDR3;\n"
               "void main() {\n"
               "    gl_FragColor = vec4(float(tileSize3.x + tileSize3.y + tileSize3.z + texSize3.x + "
               "texSize3.y\n"
               "                              + texIsRGBE3 + texIsHDR3));\n"
               "}\n";
        shader = std::make_unique<Shader>(directory.string(), "probe", "");
    }
    void TearDown() override {
        // Destroys the shader before its directory is removed. The error code overload of
        // remove_all keeps a failed clean-up from throwing out of the test.
        shader.reset();
        boost::system::error_code ignored;
        boost::filesystem::remove_all(directory, ignored);
    }
    // Reads an integer uniform back from the linked program. The size must be the number of
    // components declared in the shader, 3 for an ivec3, because GL writes that many values
    // whatever the vector can hold.
    std::vector<GLint> uniform(const char* name, int size) {
        std::vector<GLint> values(static_cast<std::size_t>(size));
        glGetUniformiv(shader->program, glGetUniformLocation(shader->program, name), values.data());
        return values;
    }

    boost::filesystem::path directory;
    std::unique_ptr<Shader> shader;
};

// Uses an RGBA byte image, so that both flags are expected to be 1, and an odd width, so that the
// tile width of 11 differs from a plain half.
TEST_F(TextureBindTest, SetsTheUniformsOfItsUnitAndBindsTheTiles) {
    Texture texture;
    texture.upload(21, 6, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 16);
    // 21 columns: two tiles of 11 sharing column 10.
    ASSERT_EQ(texture.tileWidth, 11);
    const GLenum next = texture.bind(GL_TEXTURE3);
    // The return value is the next free unit: with two 2D tiles on units 3 and 4 it is unit 5,
    // with one array texture it is unit 4.
    EXPECT_EQ(next, GL_TEXTURE3 + static_cast<GLenum>(texture.count));
    EXPECT_EQ(uniform("texSize3", 2), (std::vector<GLint>{21, 6}));
    EXPECT_EQ(uniform("texIsRGBE3", 1), (std::vector<GLint>{1}));
    EXPECT_EQ(uniform("texIsHDR3", 1), (std::vector<GLint>{1}));
    // The tile size goes only to GLSL 1.20 programs, which cannot ask the sampler.
    const std::vector<GLint> expectedTileSize =
        glVersionNumber() <= 29 ? std::vector<GLint>{11, 6, texture.count} : std::vector<GLint>{0, 0, 0};
    EXPECT_EQ(uniform("tileSize3", 3), expectedTileSize);

    GLint active = 0, bound = 0;
    // Must be read before the loop below, which changes the active unit itself. Even when two
    // tiles were bound, unit 3 is expected to be active afterwards.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(static_cast<GLenum>(active), GL_TEXTURE3);
    const GLenum binding = arrayMode() ? GL_TEXTURE_BINDING_2D_ARRAY : GL_TEXTURE_BINDING_2D;
    for (int i = 0; i < texture.count; ++i) {
        glActiveTexture(GL_TEXTURE3 + static_cast<GLenum>(i));
        glGetIntegerv(binding, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), texture.names[i]) << "unit " << 3 + i;
    }
    glActiveTexture(GL_TEXTURE0);
}

// With a count of 0 no unit is used up, so bind returns the one it was given. The uniforms are
// still written, which keeps the size and flags of a previous image from remaining in the program.
TEST_F(TextureBindTest, AnEmptyTextureSetsItsUniformsAndBindsNothing) {
    Texture texture;
    EXPECT_EQ(texture.bind(GL_TEXTURE3), static_cast<GLenum>(GL_TEXTURE3));
    EXPECT_EQ(uniform("texSize3", 2), (std::vector<GLint>{0, 0}));
    EXPECT_EQ(uniform("texIsHDR3", 1), (std::vector<GLint>{0}));
    glActiveTexture(GL_TEXTURE0);
}

TEST_F(TextureBindTest, AGLErrorWhileSettingUniformsIsThrownBeforeBinding) {
    Texture texture;
    texture.upload(8, 8, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    glActiveTexture(GL_TEXTURE5);
    // Clears the unit first, so that any texture found there later can only have come from bind.
    glBindTexture(textureTarget(), 0);
    glActiveTexture(GL_TEXTURE0);
    glEnable(0xFFFF); // queues GL_INVALID_ENUM
    EXPECT_THROW(texture.bind(GL_TEXTURE5), std::runtime_error);
    // Starts at -1 so that a query that writes nothing is not mistaken for an empty unit.
    GLint bound = -1;
    glActiveTexture(GL_TEXTURE5);
    glGetIntegerv(arrayMode() ? GL_TEXTURE_BINDING_2D_ARRAY : GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    glActiveTexture(GL_TEXTURE0);
}

// Needs no GL context, as it only calls two lookup functions, and so uses TEST instead of the
// fixture. Unknown values must throw rather than return a size that would lead to wrong buffer
// lengths.
TEST(TextureSizes, ComponentTables) {
    EXPECT_EQ(bytesPerComponent(GL_UNSIGNED_BYTE), 1);
    EXPECT_EQ(bytesPerComponent(GL_UNSIGNED_SHORT), 2);
    EXPECT_EQ(bytesPerComponent(GL_FLOAT), 4);
    EXPECT_EQ(componentsPerPixel(GL_RED), 1);
    EXPECT_EQ(componentsPerPixel(GL_RGB), 3);
    EXPECT_EQ(componentsPerPixel(GL_RGBA), 4);
    struct Case {
        int (*function)(GLenum);
        GLenum value;
        const char* message;
    } failures[] = {
        {bytesPerComponent, GL_HALF_FLOAT, "unknown GL pixel type: 5131"},
        {bytesPerComponent, 0xFFFFFFFFu, "unknown GL pixel type: 4294967295"},
        {componentsPerPixel, GL_BGRA, "unknown GL format: 32993"},
        {componentsPerPixel, 0xFFFFFFFFu, "unknown GL format: -1"},
    };
    for (const Case& c : failures) {
        try {
            c.function(c.value);
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

} // namespace
