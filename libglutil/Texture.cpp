#include "Texture.h"

#include "FormatString.h"
#include "GLCheck.h"
#include "MipLevel.h"
#include "ParallelRows.h"
#include "TileSplit.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/mman.h>

namespace {

// Read once before main, as the shader side reads the same switch at every compilation.
const GLenum textureTargetAtStart = std::getenv("USE_ARRAY_TEXTURE") ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;

// Rows per glTexSubImage call: keeps each transfer small for drivers that copy the data first.
constexpr int stripRows = 256;

bool isLinearlyFiltered(GLenum internalFormat) {
    return internalFormat == GL_LUMINANCE8 || internalFormat == GL_RGB8;
}

// Saves the client pixel-store state and restores it on every exit, exceptions included.
class ClientPixelStoreGuard {
public:
    ClientPixelStoreGuard() { glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT); }
    ~ClientPixelStoreGuard() { glPopClientAttrib(); }
    ClientPixelStoreGuard(const ClientPixelStoreGuard&) = delete;
    ClientPixelStoreGuard& operator=(const ClientPixelStoreGuard&) = delete;
};

struct TileLayout {
    GLenum target;
    int tileWidth;
    int tileHeight;
    int layers;
    GLenum internalFormat;
    GLenum pixelFormat;
    GLenum type;
    int levels;
};

// Levels below 1 x 1 do not exist; a level-count of 1 means level 0 only.
int fullLevelCount(int width, int height) {
    int levels = 1;
    for (int size = std::max(width, height); size > 1; size /= 2) ++levels;
    return levels;
}

// Formats whose smaller levels this class can compute: 8-bit colour averaged as stored, RGBE bytes
// averaged in linear light.
bool hasLevelsBuilt(GLenum internalFormat, GLenum type) {
    return type == GL_UNSIGNED_BYTE &&
           (internalFormat == GL_RGB8 || internalFormat == GL_LUMINANCE8 || internalFormat == GL_RGBA8);
}

void allocateStorage(const TileLayout& tile) {
    if (tile.target == GL_TEXTURE_2D_ARRAY) {
        if (glTexStorage3D) {
            glTexStorage3D(tile.target, tile.levels, tile.internalFormat, tile.tileWidth, tile.tileHeight,
                           tile.layers);
            return;
        }
        for (int level = 0, w = tile.tileWidth, h = tile.tileHeight; level < tile.levels;
             ++level, w = halvedSize(w), h = halvedSize(h))
            glTexImage3D(tile.target, level, static_cast<GLint>(tile.internalFormat), w, h, tile.layers, 0,
                         tile.pixelFormat, tile.type, nullptr);
    } else if (GLEW_VERSION_4_2) {
        glTexStorage2D(tile.target, tile.levels, tile.internalFormat, tile.tileWidth, tile.tileHeight);
    } else {
        for (int level = 0, w = tile.tileWidth, h = tile.tileHeight; level < tile.levels;
             ++level, w = halvedSize(w), h = halvedSize(h))
            glTexImage2D(tile.target, level, static_cast<GLint>(tile.internalFormat), w, h, 0, tile.pixelFormat,
                         tile.type, nullptr);
    }
}

std::size_t bytesPerPixel(const TileLayout& tile) {
    return static_cast<std::size_t>(componentsPerPixel(tile.pixelFormat)) *
           static_cast<std::size_t>(bytesPerComponent(tile.type));
}

// Rows [firstRow, firstRow + height) of one level of a tile (or of one layer), level width wide, with
// rowLength pixels between rows.
struct LevelImage {
    int level;
    int width;
    int height;
    const unsigned char* pixels;
    int rowLength;
    int firstRow = 0;
};

// Transfers the rows of a level image in strips.
void transferRows(const TileLayout& tile, int layer, const LevelImage& image) {
    if (!image.pixels || image.height <= 0) return;
    glPixelStorei(GL_UNPACK_ROW_LENGTH, image.rowLength);
    const std::size_t rowBytes = static_cast<std::size_t>(image.rowLength) * bytesPerPixel(tile);
    for (int y = 0; y < image.height; y += stripRows) {
        const int rows = std::min(stripRows, image.height - y);
        const unsigned char* strip = image.pixels + rowBytes * static_cast<std::size_t>(y);
        const int row = image.firstRow + y;
        if (tile.target == GL_TEXTURE_2D_ARRAY)
            glTexSubImage3D(tile.target, image.level, 0, row, layer, image.width, rows, 1, tile.pixelFormat,
                            tile.type, strip);
        else
            glTexSubImage2D(tile.target, image.level, 0, row, image.width, rows, tile.pixelFormat, tile.type,
                            strip);
    }
}

// Scratch memory for computed levels, left uninitialised (the halving writes every byte). Large
// buffers are asked for in huge pages: first touches of fresh small pages cost more than the halving.
class LevelBuffer {
public:
    explicit LevelBuffer(std::size_t bytes) {
        const std::size_t alignment = bytes >= hugePage / 2 ? hugePage : 64;
        const std::size_t rounded = (std::max<std::size_t>(bytes, 1) + alignment - 1) / alignment * alignment;
        data = static_cast<unsigned char*>(std::aligned_alloc(alignment, rounded));
        if (!data) throw std::bad_alloc();
        if (alignment == hugePage) madvise(data, rounded, MADV_HUGEPAGE);
    }
    ~LevelBuffer() { std::free(data); }
    LevelBuffer(const LevelBuffer&) = delete;
    LevelBuffer& operator=(const LevelBuffer&) = delete;

    unsigned char* data = nullptr;

private:
    static constexpr std::size_t hugePage = 2 << 20;
};

// Levels (or strips of them) smaller than this many pixels are computed on this thread alone.
constexpr std::size_t threadedLevelPixels = 1 << 16;

// Writes rows [0, source height / 2 or less) of the level below source into next, on both cores when
// it is large, running meanwhile on this thread first.
void halveBesides(const TileLayout& tile, const LevelImage& source, unsigned char* next,
                  const std::function<void()>& meanwhile, ParallelRows& threads) {
    const int width = halvedSize(source.width), height = halvedSize(source.height);
    const LevelSource from{source.pixels, source.width, source.height,
                           static_cast<std::size_t>(source.rowLength)};
    const bool rgbe = tile.internalFormat == GL_RGBA8;
    const int components = componentsPerPixel(tile.pixelFormat);
    const auto halve = [&](int firstRow, int rowCount) {
        if (rgbe)
            halveRgbe(from, next, firstRow, rowCount);
        else
            halveBytes(from, components, next, firstRow, rowCount);
    };
    if (static_cast<std::size_t>(width) * static_cast<std::size_t>(height) >= threadedLevelPixels) {
        threads.run(height, halve, meanwhile);
    } else {
        meanwhile();
        halve(0, height);
    }
}

// Transfers the whole level image top and then every smaller level, each computed from the whole level
// above it (on both cores while the one above is transferred). prepare runs before the first transfer.
void storeWholeLevels(const TileLayout& tile, int layer, LevelImage top, const std::function<void()>& prepare,
                      ParallelRows& threads) {
    const std::size_t pixelBytes = bytesPerPixel(tile);
    // Level n + 1 goes to buffer n % 2, made at its first and largest use.
    std::unique_ptr<LevelBuffer> buffers[2];
    LevelImage current = top;
    for (int level = top.level;; ++level) {
        const auto transfer = [&] {
            if (level == top.level) prepare();
            transferRows(tile, layer, current);
        };
        if (level + 1 == tile.levels) {
            transfer();
            return;
        }
        const int width = halvedSize(current.width), height = halvedSize(current.height);
        std::unique_ptr<LevelBuffer>& buffer = buffers[level % 2];
        if (!buffer)
            buffer = std::make_unique<LevelBuffer>(static_cast<std::size_t>(width) *
                                                   static_cast<std::size_t>(height) * pixelBytes);
        halveBesides(tile, current, buffer->data, transfer, threads);
        current = LevelImage{level + 1, width, height, buffer->data, width};
    }
}

// The level plan of a tile: level k is made from strips of level k - 1 when k - 1 has an even height
// (its rows pair up inside every strip) and still two rows per strip. Streamed levels are made and
// transferred strip by strip and never held whole; the first level after them is small enough to
// collect whole, and the levels below it are made from it.
struct StripPlan {
    std::vector<int> widths, heights;
    int streamed = 0;       // levels 1 .. streamed
    bool collected = false; // level streamed + 1 is collected from strips
};

StripPlan planStrips(const TileLayout& tile) {
    // A level of at most this size is collected whole.
    constexpr std::size_t collectedBytes = 1 << 20;
    StripPlan plan;
    for (int level = 0, w = tile.tileWidth, h = tile.tileHeight; level < tile.levels;
         ++level, w = halvedSize(w), h = halvedSize(h)) {
        plan.widths.push_back(w);
        plan.heights.push_back(h);
    }
    const auto fromStrips = [&](int level) {
        return level < tile.levels && plan.heights[static_cast<std::size_t>(level - 1)] % 2 == 0 &&
               (stripRows >> (level - 1)) >= 2;
    };
    const auto bytes = [&](int level) {
        return static_cast<std::size_t>(plan.widths[static_cast<std::size_t>(level)]) *
               static_cast<std::size_t>(plan.heights[static_cast<std::size_t>(level)]) * bytesPerPixel(tile);
    };
    while (fromStrips(plan.streamed + 1) && fromStrips(plan.streamed + 2) &&
           bytes(plan.streamed + 1) > collectedBytes)
        ++plan.streamed;
    plan.collected = fromStrips(plan.streamed + 1);
    return plan;
}

// Transfers level 0 of one layer and every smaller level. Each strip of level 0 is transferred while
// the strips below it are computed from it on both cores, so the rows are still in the cache and no
// large level is ever held whole; only the small collected level and those below it are. prepare runs
// on this thread before the first transfer, while the first strip is halved: software GL spends most
// of an upload clearing the new storage.
void storeLayer(const TileLayout& tile, int layer, const unsigned char* pixels, int rowLength,
                const std::function<void()>& prepare) {
    const LevelImage whole{0, tile.tileWidth, tile.tileHeight, pixels, rowLength};
    if (!pixels || tile.levels == 1) {
        prepare();
        transferRows(tile, layer, whole);
        return;
    }
    ParallelRows threads;
    const StripPlan plan = planStrips(tile);
    if (!plan.collected) {
        storeWholeLevels(tile, layer, whole, prepare, threads);
        return;
    }
    const std::size_t pixelBytes = bytesPerPixel(tile);
    const int collectedLevel = plan.streamed + 1;
    const auto levelBytes = [&](int level, int rows) {
        return static_cast<std::size_t>(plan.widths[static_cast<std::size_t>(level)]) *
               static_cast<std::size_t>(rows) * pixelBytes;
    };
    // One buffer: a strip of each streamed level, then the whole collected level.
    std::vector<std::size_t> offsets;
    std::size_t total = 0;
    for (int level = 1; level <= collectedLevel; ++level) {
        offsets.push_back(total);
        total += level == collectedLevel ? levelBytes(level, plan.heights[static_cast<std::size_t>(level)])
                                         : levelBytes(level, stripRows >> level);
    }
    LevelBuffer buffer(total);
    const std::size_t sourceRowBytes = static_cast<std::size_t>(rowLength) * pixelBytes;
    for (int y = 0; y < tile.tileHeight; y += stripRows) {
        const int rows = std::min(stripRows, tile.tileHeight - y);
        LevelImage upper{0, tile.tileWidth, rows, pixels + sourceRowBytes * static_cast<std::size_t>(y),
                         rowLength, y};
        for (int level = 1; level <= collectedLevel; ++level) {
            const int width = plan.widths[static_cast<std::size_t>(level)], firstRow = upper.firstRow / 2;
            unsigned char* next = buffer.data + offsets[static_cast<std::size_t>(level - 1)];
            if (level == collectedLevel) next += levelBytes(level, firstRow);
            halveBesides(
                tile, upper, next,
                [&] {
                    if (y == 0 && level == 1) prepare();
                    transferRows(tile, layer, upper);
                },
                threads);
            upper = LevelImage{level, width, upper.height / 2, next, width, firstRow};
        }
    }
    const LevelImage collected{collectedLevel, plan.widths[static_cast<std::size_t>(collectedLevel)],
                               plan.heights[static_cast<std::size_t>(collectedLevel)],
                               buffer.data + offsets.back(),
                               plan.widths[static_cast<std::size_t>(collectedLevel)]};
    const auto nothing = [] {};
    storeWholeLevels(tile, layer, collected, nothing, threads);
}

// Fills the texture object name: parameters, storage, and the rows of every level of every layer.
// layerPixels holds the first pixel of each layer's tile (a null entry: storage only), rowLength the
// pixels between the starts of two source rows.
void createTile(GLuint name, const TileLayout& tile, const unsigned char* const* layerPixels, int rowLength) {
    glBindTexture(tile.target, name);
    glTexParameteri(tile.target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(tile.target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const bool linear = isLinearlyFiltered(tile.internalFormat);
    glTexParameteri(tile.target, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    const bool mipmapped = tile.levels > 1;
    const GLint minification = mipmapped ? (linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST)
                                         : (linear ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(tile.target, GL_TEXTURE_MIN_FILTER, minification);
    glTexParameteri(tile.target, GL_TEXTURE_MAX_LEVEL, tile.levels - 1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // Storage for every layer is made while the first layer's level 1 is computed.
    const std::function<void()> allocate = [&] {
        allocateStorage(tile);
        THROW_ON_GL_ERROR();
    };
    const std::function<void()> nothing = [] {};
    for (int layer = 0; layer < tile.layers; ++layer)
        storeLayer(tile, layer, layerPixels[layer], rowLength, layer == 0 ? allocate : nothing);
    THROW_ON_GL_ERROR();
}

} // namespace

Texture::~Texture() {
    if (count > 0) glDeleteTextures(count, names);
}

void Texture::upload(int w, int h, GLenum internalFormat, GLenum pixelFormat, GLenum type, const void* pixels) {
    GLint maximum = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maximum);
    upload(w, h, internalFormat, pixelFormat, type, pixels, maximum);
}

void Texture::upload(int w, int h, GLenum internalFormat, GLenum pixelFormat, GLenum type, const void* pixels,
                     int maxTextureSize) {
    // names holds two tiles: a second upload would write past it.
    if (count != 0) throw std::logic_error("Texture::upload called on a texture that already holds tiles");
    const TileSplit split = tileSplit(w, h, maxTextureSize);

    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    width = w;
    height = h;
    isRGBE = internalFormat == GL_RGBA8;
    isHDR = isRGBE || internalFormat == GL_RGB16F;
    tileWidth = split.tileWidth;
    tileHeight = h;
    rightTileStart = split.rightTileStart;
    levels = mipLevelsUsable() && hasLevelsBuilt(internalFormat, type) ? fullLevelCount(tileWidth, tileHeight) : 1;

    ClientPixelStoreGuard pixelStore;
    const bool twoTiles = split.tileCount == 2;
    // Each tile reads its half of every full-width source row; a single tile keeps the caller's row length.
    GLint currentRowLength = 0;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &currentRowLength);
    const int rowLength = twoTiles ? w : (currentRowLength > 0 ? currentRowLength : tileWidth);
    const int layers = split.tileCount;
    const GLenum target = textureTarget();
    const TileLayout layout{target, tileWidth, tileHeight, layers, internalFormat, pixelFormat, type, levels};

    const auto* first = static_cast<const unsigned char*>(pixels);
    // The right tile starts rightTileStart pixels into the top row and reaches its end (both tiles are
    // equally wide, so an odd width's middle column is in both); no copy of the source is made.
    const auto rightHalf = [&]() -> const unsigned char* {
        if (!first) return nullptr;
        return first + static_cast<std::size_t>(componentsPerPixel(pixelFormat)) *
                           static_cast<std::size_t>(bytesPerComponent(type)) *
                           static_cast<std::size_t>(rightTileStart);
    };
    // Each name is counted as soon as it exists, so a tile that fails half-made is still deleted.
    const auto newName = [&] {
        glGenTextures(1, &names[count]);
        return names[count++];
    };

    if (target == GL_TEXTURE_2D_ARRAY) {
        // One array texture; tile i is layer i.
        const GLuint name = newName();
        const unsigned char* layerPixels[2] = {first, twoTiles ? rightHalf() : nullptr};
        createTile(name, layout, layerPixels, rowLength);
        return;
    }
    const TileLayout single{target, tileWidth, tileHeight, 1, internalFormat, pixelFormat, type, levels};
    createTile(newName(), single, &first, rowLength);
    if (twoTiles) {
        const unsigned char* second = rightHalf();
        createTile(newName(), single, &second, rowLength);
    }
}

GLenum Texture::bind(GLenum firstUnit) {
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    const std::string suffix = std::to_string(firstUnit - GL_TEXTURE0);
    const auto location = [&](const char* base) {
        return glGetUniformLocation(static_cast<GLuint>(program), (base + suffix).c_str());
    };
    if (glVersionNumber() <= 29) glUniform3i(location("tileSize"), tileWidth, tileHeight, count);
    glUniform2i(location("texSize"), width, height);
    glUniform1i(location("texIsRGBE"), isRGBE ? 1 : 0);
    glUniform1i(location("texIsHDR"), isHDR ? 1 : 0);
    glUniform1i(location("texLevels"), levels);
    THROW_ON_GL_ERROR();
    for (int i = 0; i < count; ++i) {
        glActiveTexture(firstUnit + static_cast<GLenum>(i));
        glBindTexture(textureTarget(), names[i]);
    }
    glActiveTexture(firstUnit);
    return firstUnit + static_cast<GLenum>(count);
}

std::string Texture::shaderDefines() const {
    std::string defines = isRGBE ? "#define RGBE_TEXELS\n" : "#define PLAIN_TEXELS\n";
    if (!isRGBE) defines += isHDR ? "#define HDR_TEXELS\n" : "#define LDR_TEXELS\n";
    if (tileWidth == width) defines += "#define SINGLE_TILE\n";
    return defines;
}

GLenum textureTarget() { return textureTargetAtStart; }

bool mipLevelsUsable() { return glVersionNumber() >= 30 || GLEW_ARB_shader_texture_lod; }

int bytesPerComponent(GLenum type) {
    switch (type) {
    case GL_UNSIGNED_BYTE: return 1;
    case GL_UNSIGNED_SHORT: return 2;
    case GL_FLOAT: return 4;
    default: throw std::runtime_error("unknown GL pixel type: " + std::to_string(type));
    }
}

int componentsPerPixel(GLenum format) {
    switch (format) {
    case GL_RED: return 1;
    case GL_RGB: return 3;
    case GL_RGBA: return 4;
    default: throw std::runtime_error("unknown GL format: " + std::to_string(static_cast<GLint>(format)));
    }
}
