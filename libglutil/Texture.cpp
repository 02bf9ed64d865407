#include "Texture.h"

#include "FormatString.h"
#include "GLCheck.h"
#include "MipLevel.h"
#include "ParallelRows.h"
#include "SharedContextJob.h"
#include "TileSplit.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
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
    for (int size = std::max(width, height); size > 1; size /= 2)
        ++levels;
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
            glTexImage2D(tile.target, level, static_cast<GLint>(tile.internalFormat), w, h, 0,
                         tile.pixelFormat, tile.type, nullptr);
    }
}

std::size_t bytesPerPixel(const TileLayout& tile) {
    return static_cast<std::size_t>(componentsPerPixel(tile.pixelFormat)) *
           static_cast<std::size_t>(bytesPerComponent(tile.type));
}

std::size_t imageBytes(const TileLayout& tile, int width, int rows) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(rows) * bytesPerPixel(tile);
}

// Every level of every layer.
std::size_t storageBytes(const TileLayout& tile) {
    std::size_t bytes = 0;
    for (int level = 0, w = tile.tileWidth, h = tile.tileHeight; level < tile.levels;
         ++level, w = halvedSize(w), h = halvedSize(h))
        bytes += imageBytes(tile, w, h) * static_cast<std::size_t>(tile.layers);
    return bytes;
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
void transferRows(const TileLayout& tile, int layer, const LevelImage& image, UploadStepWork& work) {
    if (!image.pixels || image.height <= 0) return;
    work.transferredBytes += imageBytes(tile, image.width, image.height);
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

// Writes rows [firstRow, firstRow + rowCount) of the level below source (whole rows of it: the halving
// reads the rows of source it covers) into next, on both cores when they are many, running meanwhile on
// this thread first.
void halveBandBesides(const TileLayout& tile, const LevelImage& source, unsigned char* next, int firstRow,
                      int rowCount, const std::function<void()>& meanwhile, ParallelRows& threads,
                      UploadStepWork& work) {
    const int width = halvedSize(source.width);
    work.computedBytes += imageBytes(tile, width, rowCount);
    const LevelSource from{source.pixels, source.width, source.height,
                           static_cast<std::size_t>(source.rowLength)};
    const bool rgbe = tile.internalFormat == GL_RGBA8;
    const int components = componentsPerPixel(tile.pixelFormat);
    const auto halve = [&](int first, int count) {
        if (rgbe)
            halveRgbe(from, next, firstRow + first, count);
        else
            halveBytes(from, components, next, firstRow + first, count);
    };
    if (static_cast<std::size_t>(width) * static_cast<std::size_t>(rowCount) >= threadedLevelPixels) {
        threads.run(rowCount, halve, meanwhile);
    } else {
        meanwhile();
        halve(0, rowCount);
    }
}

// Writes every row of the level below source into next.
void halveBesides(const TileLayout& tile, const LevelImage& source, unsigned char* next,
                  const std::function<void()>& meanwhile, ParallelRows& threads, UploadStepWork& work) {
    halveBandBesides(tile, source, next, 0, halvedSize(source.height), meanwhile, threads, work);
}

// Transfers a level image held whole and then every smaller level, each computed whole from the level
// above it, in steps of at most `stripRows` rows of level 0: each band of rows sent goes with the
// matching band of the level below it, computed on both cores while the band is sent.
class WholeLevelSteps {
public:
    // prepare runs before the first transfer.
    WholeLevelSteps(const TileLayout& layout, int layerIndex, const LevelImage& top,
                    std::function<void()> prepareFirst)
        : tile(layout), layer(layerIndex), current(top), prepare(std::move(prepareFirst)) {}

    bool finished() const { return done; }

    void step(ParallelRows& threads, UploadStepWork& work) {
        const std::size_t budget = imageBytes(tile, tile.tileWidth, stripRows);
        for (std::size_t used = 0; !done && used < budget;) {
            const std::size_t rowBytes = imageBytes(tile, current.width, 1);
            const int rows =
                static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(current.height - sent),
                                                       std::max<std::size_t>(1, (budget - used) / rowBytes)));
            const unsigned char* bandPixels = current.pixels + imageBytes(tile, current.rowLength, sent);
            const LevelImage band{current.level, current.width, rows, bandPixels, current.rowLength, sent};
            const auto transfer = [&] {
                if (prepare) std::exchange(prepare, nullptr)();
                transferRows(tile, layer, band, work);
            };
            const bool last = current.level + 1 == tile.levels;
            const int width = halvedSize(current.width), height = halvedSize(current.height);
            if (last) {
                transfer();
            } else {
                // Level n + 1 goes to buffer n % 2, made at its first and largest use.
                std::unique_ptr<LevelBuffer>& buffer = buffers[current.level % 2];
                if (!buffer) buffer = std::make_unique<LevelBuffer>(imageBytes(tile, width, height));
                // The rows of the level below keep pace with the rows sent of this one.
                const int target =
                    sent + rows == current.height
                        ? height
                        : static_cast<int>(static_cast<long long>(sent + rows) * height / current.height);
                halveBandBesides(tile, current, buffer->data, computed, target - computed, transfer, threads,
                                 work);
                computed = target;
            }
            used += rowBytes * static_cast<std::size_t>(rows);
            sent += rows;
            if (sent < current.height) continue;
            if (last) {
                done = true;
            } else {
                current =
                    LevelImage{current.level + 1, width, height, buffers[current.level % 2]->data, width};
                sent = computed = 0;
            }
        }
    }

private:
    const TileLayout tile;
    const int layer;
    LevelImage current;
    std::function<void()> prepare;
    std::unique_ptr<LevelBuffer> buffers[2];
    int sent = 0;     // rows of the current level transferred
    int computed = 0; // rows of the level below it computed
    bool done = false;
};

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

// Transfers level 0 of one layer and every smaller level, one slice per step so that frames can be
// drawn between slices. Each strip of level 0 is transferred while the strips below it are computed
// from it on both cores, so the rows are still in the cache and no large level is ever held whole; only
// the small collected level and those below it are (and every level when an odd height leaves no strips
// to pair; such levels go in bands of rows, WholeLevelSteps). prepare runs on this thread before the first
// transfer, while the first strip is halved: software GL spends most of an upload clearing the new
// storage.
class LayerUpload {
public:
    LayerUpload(const TileLayout& layout, int layerIndex, const unsigned char* layerPixels,
                int sourceRowLength, std::function<void()> prepareFirst, UploadStepWork& stepWork)
        : tile(layout), layer(layerIndex), pixels(layerPixels), rowLength(sourceRowLength),
          prepare(std::move(prepareFirst)), plan(planStrips(layout)), work(stepWork) {
        if (!pixels || tile.levels == 1) {
            mode = Mode::LevelZeroOnly;
        } else if (!plan.collected) {
            mode = Mode::WholeLevels;
        } else {
            mode = Mode::Strips;
            const std::size_t pixelBytes = bytesPerPixel(tile);
            const int collectedLevel = plan.streamed + 1;
            // One buffer: a strip of each streamed level, then the whole collected level.
            std::size_t total = 0;
            for (int level = 1; level <= collectedLevel; ++level) {
                offsets.push_back(total);
                const int rows = level == collectedLevel ? plan.heights[static_cast<std::size_t>(level)]
                                                         : stripRows >> level;
                total += static_cast<std::size_t>(plan.widths[static_cast<std::size_t>(level)]) *
                         static_cast<std::size_t>(rows) * pixelBytes;
            }
            buffer = std::make_unique<LevelBuffer>(total);
        }
        if (mode != Mode::LevelZeroOnly) threads = std::make_unique<ParallelRows>();
    }

    bool finished() const { return done; }

    // Transfers the next slice: a strip of level 0 with the strips of the levels below it, or the
    // small levels at the end.
    void step() {
        switch (mode) {
        case Mode::LevelZeroOnly: {
            if (y == 0) prepare();
            const int rows = std::min(stripRows, tile.tileHeight - y);
            transferRows(tile, layer, LevelImage{0, tile.tileWidth, rows, rowsAt(y), rowLength, y}, work);
            y += rows;
            done = y >= tile.tileHeight;
            return;
        }
        case Mode::WholeLevels:
            if (!wholeLevels)
                wholeLevels = std::make_unique<WholeLevelSteps>(
                    tile, layer, LevelImage{0, tile.tileWidth, tile.tileHeight, pixels, rowLength}, prepare);
            wholeLevels->step(*threads, work);
            done = wholeLevels->finished();
            return;
        case Mode::Strips:
            if (y < tile.tileHeight)
                stepStrip();
            else
                finishCollected();
            return;
        }
    }

private:
    enum class Mode { LevelZeroOnly, WholeLevels, Strips };

    const unsigned char* rowsAt(int row) const {
        if (!pixels) return nullptr;
        return pixels +
               static_cast<std::size_t>(rowLength) * bytesPerPixel(tile) * static_cast<std::size_t>(row);
    }

    std::size_t levelBytes(int level, int rows) const {
        return static_cast<std::size_t>(plan.widths[static_cast<std::size_t>(level)]) *
               static_cast<std::size_t>(rows) * bytesPerPixel(tile);
    }

    void stepStrip() {
        const int collectedLevel = plan.streamed + 1;
        const int rows = std::min(stripRows, tile.tileHeight - y);
        LevelImage upper{0, tile.tileWidth, rows, rowsAt(y), rowLength, y};
        for (int level = 1; level <= collectedLevel; ++level) {
            const int width = plan.widths[static_cast<std::size_t>(level)], firstRow = upper.firstRow / 2;
            unsigned char* next = buffer->data + offsets[static_cast<std::size_t>(level - 1)];
            if (level == collectedLevel) next += levelBytes(level, firstRow);
            halveBesides(
                tile, upper, next,
                [&] {
                    if (y == 0 && level == 1) prepare();
                    transferRows(tile, layer, upper, work);
                },
                *threads, work);
            upper = LevelImage{level, width, upper.height / 2, next, width, firstRow};
        }
        y += rows;
    }

    void finishCollected() {
        if (!wholeLevels) {
            const int collectedLevel = plan.streamed + 1;
            const int width = plan.widths[static_cast<std::size_t>(collectedLevel)];
            const LevelImage collected{collectedLevel, width,
                                       plan.heights[static_cast<std::size_t>(collectedLevel)],
                                       buffer->data + offsets.back(), width};
            wholeLevels = std::make_unique<WholeLevelSteps>(tile, layer, collected, nullptr);
        }
        wholeLevels->step(*threads, work);
        done = wholeLevels->finished();
    }

    const TileLayout tile;
    const int layer;
    const unsigned char* const pixels;
    const int rowLength;
    const std::function<void()> prepare;
    const StripPlan plan;
    UploadStepWork& work;
    Mode mode = Mode::LevelZeroOnly;
    std::vector<std::size_t> offsets;
    std::unique_ptr<LevelBuffer> buffer;
    std::unique_ptr<WholeLevelSteps> wholeLevels;
    std::unique_ptr<ParallelRows> threads;
    int y = 0;
    bool done = false;
};

void setTileParameters(const TileLayout& tile) {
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
}

} // namespace

// One texture object's part of an upload: its storage, then its layers in turn, each starting at a column
// of the source rows (-1: storage only).
struct TextureUpload::TileUpload {
    TileUpload(const TileLayout& tileLayout, int first, int second)
        : layout(tileLayout), firstColumn{first, second} {}
    GLuint name = 0;
    TileLayout layout;
    int firstColumn[2];
    bool storageMade = false;
    // Set while the storage is made on another thread; waits for it when destroyed.
    std::unique_ptr<SharedContextJob> storageJob;
    int nextLayer = 0;
    std::unique_ptr<LayerUpload> layer;
};

TextureUpload::TextureUpload(Texture& destination, int w, int h, GLenum internalFormat, GLenum pixelFormat,
                             GLenum type, const void* pixels, int maxTextureSize, Storage storagePlace,
                             bool levelZeroOnly)
    : texture(destination), storage(storagePlace) {
    // names holds two tiles: a second upload would write past it.
    if (texture.count != 0) throw std::logic_error("TextureUpload: the texture already holds tiles");
    const TileSplit tileLayout = tileSplit(w, h, maxTextureSize);
    // Rows are tightly packed; the setting stays for the caller, as frames draw text the same either way.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    texture.width = w;
    texture.height = h;
    texture.isRGBE = internalFormat == GL_RGBA8;
    texture.isHDR = texture.isRGBE || internalFormat == GL_RGB16F;
    const int tileWidth = tileLayout.tileWidth;
    texture.tileWidth = tileWidth;
    texture.tileHeight = h;
    texture.rightTileStart = tileLayout.rightTileStart;
    texture.levels = !levelZeroOnly && mipLevelsUsable() && hasLevelsBuilt(internalFormat, type)
                         ? fullLevelCount(tileWidth, h)
                         : 1;

    const bool split = tileLayout.tileCount == 2;
    // Each tile reads its part of every full-width source row (both equally wide, so an odd width's
    // middle column is in both); a single tile keeps the caller's row length.
    GLint currentRowLength = 0;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &currentRowLength);
    rowLength = split ? w : (currentRowLength > 0 ? currentRowLength : tileWidth);
    const GLenum target = textureTarget();

    source = static_cast<const unsigned char*>(pixels);
    if (target == GL_TEXTURE_2D_ARRAY) {
        // One array texture; tile i is layer i.
        const TileLayout layout{target,         tileWidth,   h,    split ? 2 : 1,
                                internalFormat, pixelFormat, type, texture.levels};
        tiles.push_back(std::make_unique<TileUpload>(layout, 0, split ? tileLayout.rightTileStart : -1));
    } else {
        const TileLayout layout{target, tileWidth, h, 1, internalFormat, pixelFormat, type, texture.levels};
        tiles.push_back(std::make_unique<TileUpload>(layout, 0, -1));
        if (split) tiles.push_back(std::make_unique<TileUpload>(layout, tileLayout.rightTileStart, -1));
    }
    for (const auto& tile : tiles)
        totalSlices += tile->layout.layers * ((h + stripRows - 1) / stripRows + 1);
}

TextureUpload::~TextureUpload() = default;

void TextureUpload::startStorageJob(TileUpload& tile) {
    const TileLayout layout = tile.layout;
    const GLuint name = tile.name;
    // Unbound here while the other context changes it; that context must see the new object and its
    // parameters.
    glBindTexture(layout.target, 0);
    glFlush();
    tile.storageJob = SharedContextJob::start([layout, name] {
        glBindTexture(layout.target, name);
        allocateStorage(layout);
        THROW_ON_GL_ERROR();
        glBindTexture(layout.target, 0);
        // The storage is complete for every context once this returns.
        glFinish();
    });
}

bool TextureUpload::step() {
    work = {};
    if (nextTile >= tiles.size()) return false;
    TileUpload& tile = *tiles[nextTile];
    if (tile.name == 0) {
        // Counted as soon as it exists, so a tile that fails half-made is still deleted.
        glGenTextures(1, &texture.names[texture.count]);
        tile.name = texture.names[texture.count++];
        glBindTexture(tile.layout.target, tile.name);
        // Set before the storage is made: a driver may size the storage it makes by the filter.
        setTileParameters(tile.layout);
        if (storage == Storage::OnWorkerThread) startStorageJob(tile);
    }
    if (tile.storageJob) {
        if (!tile.storageJob->finished()) return true;
        const std::unique_ptr<SharedContextJob> job = std::move(tile.storageJob);
        job->finish();
        tile.storageMade = true;
        bytesMadeElsewhere += storageBytes(tile.layout);
    }
    // Frames drawn between slices bind other textures and set their own pixel store. Binding again also
    // shows this context storage made in another one.
    glBindTexture(tile.layout.target, tile.name);
    ClientPixelStoreGuard pixelStore;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (!tile.layer) {
        // Storage made here is made while the first layer's level 1 is computed.
        std::function<void()> prepare = [] {};
        if (!tile.storageMade) {
            tile.storageMade = true;
            prepare = [this, layout = tile.layout] {
                allocateStorage(layout);
                THROW_ON_GL_ERROR();
                work.allocatedBytes += storageBytes(layout);
            };
        }
        const int column = tile.firstColumn[tile.nextLayer];
        const unsigned char* layerPixels =
            source && column >= 0 ? source + bytesPerPixel(tile.layout) * static_cast<std::size_t>(column)
                                  : nullptr;
        tile.layer = std::make_unique<LayerUpload>(tile.layout, tile.nextLayer, layerPixels, rowLength,
                                                   std::move(prepare), work);
    }
    tile.layer->step();
    ++slicesDone;
    if (tile.layer->finished()) {
        THROW_ON_GL_ERROR();
        tile.layer.reset();
        if (++tile.nextLayer == tile.layout.layers) ++nextTile;
    }
    return nextTile < tiles.size();
}

bool TextureUpload::waitingForStorage() const {
    return nextTile < tiles.size() && tiles[nextTile]->storageJob && !tiles[nextTile]->storageJob->finished();
}

double TextureUpload::progress() const {
    if (nextTile >= tiles.size()) return 1;
    return std::min(1.0, static_cast<double>(slicesDone) / static_cast<double>(std::max(1, totalSlices)));
}

void replaceRgbeRegion(Texture& texture, const PixelRect& rect, const unsigned char* rgbeImage) {
    if (rect.width <= 0 || rect.height <= 0) return;
    ClientPixelStoreGuard pixelStore;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, texture.width);
    const GLenum target = textureTarget();
    const int tiles = texture.tileWidth < texture.width ? 2 : 1;
    for (int tile = 0; tile < tiles; ++tile) {
        const int tileStart = tile == 0 ? 0 : texture.rightTileStart;
        const int first = std::max(rect.x, tileStart);
        const int end = std::min(rect.x + rect.width, tileStart + texture.tileWidth);
        if (first >= end) continue;
        const unsigned char* pixels =
            rgbeImage + (static_cast<std::size_t>(rect.y) * static_cast<std::size_t>(texture.width) + static_cast<std::size_t>(first)) * 4;
        if (target == GL_TEXTURE_2D_ARRAY) {
            glBindTexture(target, texture.names[0]);
            glTexSubImage3D(target, 0, first - tileStart, rect.y, tile, end - first, rect.height, 1, GL_RGBA,
                            GL_UNSIGNED_BYTE, pixels);
        } else {
            glBindTexture(target, texture.names[tile]);
            glTexSubImage2D(target, 0, first - tileStart, rect.y, end - first, rect.height, GL_RGBA,
                            GL_UNSIGNED_BYTE, pixels);
        }
    }
    THROW_ON_GL_ERROR();
}

Texture::~Texture() {
    if (count > 0) glDeleteTextures(count, names);
}

void Texture::upload(int w, int h, GLenum internalFormat, GLenum pixelFormat, GLenum type,
                     const void* pixels) {
    GLint maximum = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maximum);
    upload(w, h, internalFormat, pixelFormat, type, pixels, maximum);
}

void Texture::upload(int w, int h, GLenum internalFormat, GLenum pixelFormat, GLenum type, const void* pixels,
                     int maxTextureSize) {
    TextureUpload upload(*this, w, h, internalFormat, pixelFormat, type, pixels, maxTextureSize);
    while (upload.step()) {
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

void checkTextureSize(int w, int h, int maxTextureSize) { tileSplit(w, h, maxTextureSize); }

GLenum textureTarget() {
    return textureTargetAtStart;
}

bool mipLevelsUsable() {
    return glVersionNumber() >= 30 || GLEW_ARB_shader_texture_lod;
}

int bytesPerComponent(GLenum type) {
    switch (type) {
    case GL_UNSIGNED_BYTE:
        return 1;
    case GL_UNSIGNED_SHORT:
        return 2;
    case GL_FLOAT:
        return 4;
    default:
        throw std::runtime_error("unknown GL pixel type: " + std::to_string(type));
    }
}

int componentsPerPixel(GLenum format) {
    switch (format) {
    case GL_RED:
        return 1;
    case GL_RGB:
        return 3;
    case GL_RGBA:
        return 4;
    default:
        throw std::runtime_error("unknown GL format: " + std::to_string(static_cast<GLint>(format)));
    }
}
