#include "Texture.h"

#include "FormatString.h"
#include "GLCheck.h"
#include "MipLevel.h"
#include "ParallelRows.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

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

// One level of one tile (or layer): its size, and its pixels with rowLength pixels between rows.
struct LevelImage {
    int level;
    int width;
    int height;
    const unsigned char* pixels;
    int rowLength;
};

// Transfers the rows of one level of a tile (or of one layer) in strips.
void transferRows(const TileLayout& tile, int layer, const LevelImage& image) {
    if (!image.pixels || image.height <= 0) return;
    glPixelStorei(GL_UNPACK_ROW_LENGTH, image.rowLength);
    const std::size_t rowBytes = static_cast<std::size_t>(image.rowLength) * bytesPerPixel(tile);
    for (int y = 0; y < image.height; y += stripRows) {
        const int rows = std::min(stripRows, image.height - y);
        const unsigned char* strip = image.pixels + rowBytes * static_cast<std::size_t>(y);
        if (tile.target == GL_TEXTURE_2D_ARRAY)
            glTexSubImage3D(tile.target, image.level, 0, y, layer, image.width, rows, 1, tile.pixelFormat,
                            tile.type, strip);
        else
            glTexSubImage2D(tile.target, image.level, 0, y, image.width, rows, tile.pixelFormat, tile.type, strip);
    }
}

// Scratch memory for one computed level, left uninitialised (the halving writes every byte) and
// asked for in huge pages: first touches of fresh small pages cost more than the halving itself.
class LevelBuffer {
public:
    explicit LevelBuffer(std::size_t bytes) {
        const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
        data = static_cast<unsigned char*>(std::aligned_alloc(hugePage, rounded));
        if (!data) throw std::bad_alloc();
        madvise(data, rounded, MADV_HUGEPAGE);
    }
    ~LevelBuffer() { std::free(data); }
    LevelBuffer(const LevelBuffer&) = delete;
    LevelBuffer& operator=(const LevelBuffer&) = delete;

    unsigned char* data = nullptr;

private:
    static constexpr std::size_t hugePage = 2 << 20;
};

// Levels smaller than this many pixels are computed on this thread alone.
constexpr std::size_t threadedLevelPixels = 1 << 16;

// Transfers level 0 of one layer and then every smaller level, each computed from the one above it
// on both cores while the one above it is transferred. prepare runs on this thread before the first
// transfer, while level 1 is already being computed: software GL spends as long clearing new storage
// as copying into it. The level buffers live only during this call.
void storeLayer(const TileLayout& tile, int layer, const unsigned char* pixels, int rowLength,
                const std::function<void()>& prepare) {
    LevelImage current{0, tile.tileWidth, tile.tileHeight, pixels, rowLength};
    if (!pixels || tile.levels == 1) {
        prepare();
        transferRows(tile, layer, current);
        return;
    }
    const int components = componentsPerPixel(tile.pixelFormat);
    const bool rgbe = tile.internalFormat == GL_RGBA8;
    // Level n + 1 goes to buffer n % 2, made at its first and largest use.
    std::unique_ptr<LevelBuffer> buffers[2];
    for (int level = 0; level < tile.levels; ++level) {
        if (level + 1 == tile.levels) {
            transferRows(tile, layer, current);
            break;
        }
        const int width = halvedSize(current.width), height = halvedSize(current.height);
        std::unique_ptr<LevelBuffer>& buffer = buffers[level % 2];
        if (!buffer)
            buffer = std::make_unique<LevelBuffer>(static_cast<std::size_t>(width) *
                                                   static_cast<std::size_t>(height) *
                                                   static_cast<std::size_t>(components));
        unsigned char* const next = buffer->data;
        const LevelSource source{current.pixels, current.width, current.height,
                                 static_cast<std::size_t>(current.rowLength)};
        const auto halve = [&](int firstRow, int rowCount) {
            if (rgbe)
                halveRgbe(source, next, firstRow, rowCount);
            else
                halveBytes(source, components, next, firstRow, rowCount);
        };
        if (static_cast<std::size_t>(width) * static_cast<std::size_t>(height) >= threadedLevelPixels) {
            runRowsBesides(height, halve, [&] {
                if (level == 0) prepare();
                transferRows(tile, layer, current);
            });
        } else {
            if (level == 0) prepare();
            transferRows(tile, layer, current);
            halve(0, height);
        }
        current = LevelImage{level + 1, width, height, next, width};
    }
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
    int maximum = maxTextureSize;
    // A wide panorama of moderate height is split at 8192 even on cards that take more: two square
    // tiles are cheaper to sample than one very wide texture.
    if (w > 10000 && h <= 8192) maximum = std::min(maximum, 8192);
    if (h > maximum || w > 2 * maximum)
        throw std::runtime_error(
            formatString("Maximum texture size of GPU is too small (%dx%d > %d)", w, h, maximum));

    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    width = w;
    height = h;
    isRGBE = internalFormat == GL_RGBA8;
    isHDR = isRGBE || internalFormat == GL_RGB16F;
    tileWidth = w > maximum ? w / 2 : w;
    tileHeight = h;
    levels = mipLevelsUsable() && hasLevelsBuilt(internalFormat, type) ? fullLevelCount(tileWidth, tileHeight) : 1;

    ClientPixelStoreGuard pixelStore;
    const bool split = tileWidth != w;
    // Each tile reads its half of every full-width source row; a single tile keeps the caller's row length.
    GLint currentRowLength = 0;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &currentRowLength);
    const int rowLength = split ? w : (currentRowLength > 0 ? currentRowLength : tileWidth);
    const int layers = split ? 2 : 1;
    const GLenum target = textureTarget();
    const TileLayout layout{target, tileWidth, tileHeight, layers, internalFormat, pixelFormat, type, levels};

    const auto* first = static_cast<const unsigned char*>(pixels);
    // The right half starts tileWidth pixels into the top row; no copy of the source is made.
    const auto rightHalf = [&]() -> const unsigned char* {
        if (!first) return nullptr;
        return first + static_cast<std::size_t>(componentsPerPixel(pixelFormat)) *
                           static_cast<std::size_t>(bytesPerComponent(type)) * static_cast<std::size_t>(tileWidth);
    };
    // Each name is counted as soon as it exists, so a tile that fails half-made is still deleted.
    const auto newName = [&] {
        glGenTextures(1, &names[count]);
        return names[count++];
    };

    if (target == GL_TEXTURE_2D_ARRAY) {
        // One array texture; tile i is layer i.
        const GLuint name = newName();
        const unsigned char* layerPixels[2] = {first, split ? rightHalf() : nullptr};
        createTile(name, layout, layerPixels, rowLength);
        return;
    }
    const TileLayout single{target, tileWidth, tileHeight, 1, internalFormat, pixelFormat, type, levels};
    createTile(newName(), single, &first, rowLength);
    if (split) {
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
