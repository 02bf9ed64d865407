#include "Texture.h"

#include "FormatString.h"
#include "GLCheck.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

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
};

void allocateStorage(const TileLayout& tile) {
    if (tile.target == GL_TEXTURE_2D_ARRAY) {
        if (glTexStorage3D)
            glTexStorage3D(tile.target, 1, tile.internalFormat, tile.tileWidth, tile.tileHeight, tile.layers);
        else
            glTexImage3D(tile.target, 0, static_cast<GLint>(tile.internalFormat), tile.tileWidth, tile.tileHeight,
                         tile.layers, 0, tile.pixelFormat, tile.type, nullptr);
    } else if (GLEW_VERSION_4_2) {
        glTexStorage2D(tile.target, 1, tile.internalFormat, tile.tileWidth, tile.tileHeight);
    } else {
        glTexImage2D(tile.target, 0, static_cast<GLint>(tile.internalFormat), tile.tileWidth, tile.tileHeight, 0,
                     tile.pixelFormat, tile.type, nullptr);
    }
}

// Transfers the rows of one tile (or of one layer) in strips; pixels points at the tile's top-left
// pixel inside the full-width source rows.
void transferRows(const TileLayout& tile, int layer, const unsigned char* pixels) {
    if (!pixels || tile.tileHeight <= 0) return;
    GLint rowLength = 0;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    if (rowLength == 0) rowLength = tile.tileWidth;
    const std::size_t rowBytes = static_cast<std::size_t>(rowLength) *
                                 static_cast<std::size_t>(componentsPerPixel(tile.pixelFormat)) *
                                 static_cast<std::size_t>(bytesPerComponent(tile.type));
    for (int y = 0; y < tile.tileHeight; y += stripRows) {
        const int rows = std::min(stripRows, tile.tileHeight - y);
        const unsigned char* strip = pixels + rowBytes * static_cast<std::size_t>(y);
        if (tile.target == GL_TEXTURE_2D_ARRAY)
            glTexSubImage3D(tile.target, 0, 0, y, layer, tile.tileWidth, rows, 1, tile.pixelFormat, tile.type, strip);
        else
            glTexSubImage2D(tile.target, 0, 0, y, tile.tileWidth, rows, tile.pixelFormat, tile.type, strip);
    }
}

// Fills the texture object name: parameters, storage, and the rows of every layer. layerPixels holds
// the first pixel of each layer's tile (a null entry: storage only).
void createTile(GLuint name, const TileLayout& tile, const unsigned char* const* layerPixels) {
    glBindTexture(tile.target, name);
    glTexParameteri(tile.target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(tile.target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const GLint filter = isLinearlyFiltered(tile.internalFormat) ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(tile.target, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(tile.target, GL_TEXTURE_MIN_FILTER, filter);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    allocateStorage(tile);
    THROW_ON_GL_ERROR();
    for (int layer = 0; layer < tile.layers; ++layer) transferRows(tile, layer, layerPixels[layer]);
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

    ClientPixelStoreGuard pixelStore;
    const bool split = tileWidth != w;
    if (split) glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
    const int layers = split ? 2 : 1;
    const GLenum target = textureTarget();
    const TileLayout layout{target, tileWidth, tileHeight, layers, internalFormat, pixelFormat, type};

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
        createTile(name, layout, layerPixels);
        return;
    }
    const TileLayout single{target, tileWidth, tileHeight, 1, internalFormat, pixelFormat, type};
    createTile(newName(), single, &first);
    if (split) {
        const unsigned char* second = rightHalf();
        createTile(newName(), single, &second);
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
    THROW_ON_GL_ERROR();
    for (int i = 0; i < count; ++i) {
        glActiveTexture(firstUnit + static_cast<GLenum>(i));
        glBindTexture(textureTarget(), names[i]);
    }
    glActiveTexture(firstUnit);
    return firstUnit + static_cast<GLenum>(count);
}

GLenum textureTarget() { return textureTargetAtStart; }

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
