#pragma once

#include <GL/glew.h>

#include "DecodedImage.h"
#include "FileStamp.h"
#include "ImageLayers.h"
#include "SpherePlacement.h"
#include "SphereStatisticsWorker.h"

#include <cstddef>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct ExponentStatistics;
struct LoadedImage;

// One image on the graphics card, stored as one tile or, when wider than the card allows, as a left
// and a right tile of equal size (see tileSplit). Owns its GL texture objects; needs the GL context current
// for every operation.
class Texture {
public:
    // An empty texture: no GL objects, zero size.
    Texture() = default;
    // The whole loading pipeline on this thread: decodes the file (the format table picks the reader),
    // uploads it and frees the CPU copy. Throws ImageFileError for a file that cannot be shown, and what
    // the upload throws.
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
    // Of the decoded pixels (HDR images; null for others), for the histogram, the brightest light and
    // the overlay: computed while the texture uploads, ready some time after.
    std::unique_ptr<SphereStatisticsWorker> sphere;
    // The largest channel value of an HDR image (LoadedImage::largestValue).
    double largestValue = 0;
    // Where the pixels came from: the format table's name and the file as it was read (empty for
    // textures not made from a file), so that the file's own values can be read again.
    std::string formatName;
    std::optional<FileStamp> fileStamp;
    // Where the image lies on the sphere, as its file says (the whole sphere, equirectangular, when it
    // says nothing).
    SpherePlacement placement;
    // What the reader noted about the file (primaries converted, the part and layer shown, the
    // panorama metadata it used or ignored), for the information overlay.
    std::vector<std::string> notes;
    // DecodedImage::hasGainMap of the file shown.
    bool hasGainMap = false;
    // DecodedImage::damage of the file shown.
    std::string damage;
    // The file's layers and the one shown (DecodedImage::layers and shownLayer).
    std::vector<ImageLayer> layers;
    LayerChoice shownLayer;
};

// What one TextureUpload::step did on the calling thread, in bytes: texture storage made, texels sent to
// the card and texels of smaller levels computed.
struct UploadStepWork {
    std::size_t allocatedBytes = 0;
    std::size_t transferredBytes = 0;
    std::size_t computedBytes = 0;
};

// An upload into an empty Texture done in slices (a strip of rows and the levels made from it), so that
// the GL thread can draw frames between them. The texture gets its size and kind at once and its tiles
// as the slices go; it must not be drawn before the upload is done. The pixels must stay valid until
// then. Needs the texture's GL context current for every call.
class TextureUpload {
public:
    // Where each tile's storage (every level at once) is made. Software GL clears it as it makes it, which
    // for an 8k image takes longer than a frame may; a thread of its own, with a context sharing the
    // textures (SharedContextJob), keeps that off the thread that draws. Without such a context the
    // calling thread makes it.
    enum class Storage { OnCallingThread, OnWorkerThread };

    // Throws when the image does not fit the card (maxTextureSize wide tiles, two at most).
    // With levelZeroOnly, no smaller levels are made (an image whose parts keep changing).
    TextureUpload(Texture& texture, int width, int height, GLenum internalFormat, GLenum pixelFormat,
                  GLenum type, const void* pixels, int maxTextureSize,
                  Storage storage = Storage::OnCallingThread, bool levelZeroOnly = false);
    ~TextureUpload();
    TextureUpload(const TextureUpload&) = delete;
    TextureUpload& operator=(const TextureUpload&) = delete;

    // Transfers the next slice; returns whether slices remain. While the storage is made on the worker,
    // a step does nothing.
    bool step();
    // True while the next step waits for storage made on the worker.
    bool waitingForStorage() const;
    // The share of slices transferred, from 0 to 1.
    double progress() const;
    const UploadStepWork& lastStep() const { return work; }
    // Storage made on the worker so far.
    std::size_t storageBytesMadeElsewhere() const { return bytesMadeElsewhere; }

private:
    struct TileUpload;
    void startStorageJob(TileUpload& tile);

    Texture& texture;
    const Storage storage;
    UploadStepWork work;
    std::size_t bytesMadeElsewhere = 0;
    const unsigned char* source = nullptr;
    int rowLength = 0;
    std::vector<std::unique_ptr<TileUpload>> tiles;
    std::size_t nextTile = 0;
    int slicesDone = 0;
    int totalSlices = 0;
};

// Starts the upload of a decoded image (RGBE as GL_RGBA8, RGB as GL_RGB8), sets the texture's luminance
// fields from its statistics and starts computing the sphere statistics of an RGBE image, which shares
// the pixels until done. The image must outlive the upload. Uploads between frames make their storage on
// a worker thread.
std::unique_ptr<TextureUpload>
startUpload(Texture& texture, const std::shared_ptr<const LoadedImage>& image, int maxTextureSize,
            TextureUpload::Storage storage = TextureUpload::Storage::OnWorkerThread,
            std::shared_future<void> statisticsStart = {});

// Writes rect of an RGBE image (rows of texture.width pixels, top row first) into level 0 of an RGBE
// texture uploaded with level 0 only; a rect across both tiles goes to each.
void replaceRgbeRegion(Texture& texture, const PixelRect& rect, const unsigned char* rgbeImage);

// Throws tileSplit's refusal when an image of this size cannot be stored as tiles on a card whose
// largest texture size is maxTextureSize.
void checkTextureSize(int width, int height, int maxTextureSize);

// The card's largest texture size (GL_MAX_TEXTURE_SIZE) in the current context.
int maxTextureSize();

// GL_TEXTURE_2D_ARRAY when USE_ARRAY_TEXTURE was set at start-up, else GL_TEXTURE_2D.
GLenum textureTarget();

// True when the viewer shader can pick a texture level per pixel (GLSL 1.30, or GLSL 1.20 with
// GL_ARB_shader_texture_lod); only then are smaller levels built.
bool mipLevelsUsable();

int bytesPerComponent(GLenum type);
int componentsPerPixel(GLenum format);

// Sets the texture's luminance fields from the exponent statistics of its RGBE pixels.
void applyLuminance(Texture& texture, const ExponentStatistics& statistics);
