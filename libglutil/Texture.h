#pragma once

#include <GL/glew.h>

#include <string>

struct ExponentStatistics;

// One image on the graphics card, stored as one tile or, when wider than the card allows, as a left
// and a right tile of equal size (see tileSplit). Owns its GL texture objects; needs the GL context current
// for every operation.
class Texture {
public:
    // An empty texture: no GL objects, zero size.
    Texture() = default;
    // The loading pipeline: decodes the file (decoder chosen by the name's ending), uploads it and
    // frees the CPU copy. Throws what the decoder or the upload throws.
    explicit Texture(const std::string& fileName);
    ~Texture();

    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Stores height rows of width tightly packed pixels (top row first) on the card. Called once.
    void upload(int width, int height, GLenum internalFormat, GLenum pixelFormat, GLenum type,
                const void* pixels);
    // The same with the card's maximum texture size given instead of read from GL_MAX_TEXTURE_SIZE.
    // Throws tileSplit's refusal for an image the card cannot hold.
    void upload(int width, int height, GLenum internalFormat, GLenum pixelFormat, GLenum type,
                const void* pixels, int maxTextureSize);

    // Binds the tiles to firstUnit and the following units and sets the texture uniforms of the
    // program in use; returns the next free unit.
    GLenum bind(GLenum firstUnit);
    // Preprocessor lines that specialise the viewer program for this texture (one tile or two, RGBE
    // or plain texels, plain texels in linear light or display-encoded), for Shader::bindVariant.
    std::string shaderDefines() const;

    GLuint names[2] = {0, 0};
    int count = 0;
    int width = 0;
    int height = 0;
    int tileWidth = 0;
    int tileHeight = 0;
    // The first image column of the right tile: tileWidth, or tileWidth - 1 for an odd width.
    int rightTileStart = 0;
    // Texture levels of every tile: level 0 and, where the shader can choose among them, each smaller
    // level down to 1 x 1, built at upload (RGBE averaged in linear light).
    int levels = 0;
    bool isHDR = false;
    bool isRGBE = false;
    double luminanceMean = 0;
    double luminanceMin = 0;
    double luminanceMax = 0;
};

// GL_TEXTURE_2D_ARRAY when USE_ARRAY_TEXTURE was set at start-up, else GL_TEXTURE_2D.
GLenum textureTarget();

// True when the viewer shader can pick a texture level per pixel (GLSL 1.30, or GLSL 1.20 with
// GL_ARB_shader_texture_lod); only then are smaller levels built.
bool mipLevelsUsable();

int bytesPerComponent(GLenum type);
int componentsPerPixel(GLenum format);

// Sets the texture's luminance fields from the exponent statistics of its RGBE pixels.
void applyLuminance(Texture& texture, const ExponentStatistics& statistics);
