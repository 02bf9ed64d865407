// The OpenEXR file layout (the format's "File Layout" document): magic number, version field, then one
// header (several, each closed by an empty attribute name, then one more empty name, in a multi-part
// file) of attributes: name, type name, 32-bit size, value; then the chunk offset tables, 8 bytes per
// chunk, and the chunks.
#include "ExrHeaderCheck.h"

#include "FormatString.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

constexpr std::uint64_t largestChunkBytes = std::uint64_t(1) << 28;
constexpr std::uint32_t magicNumber = 20000630;
constexpr std::uint32_t singlePartTiledFlag = 0x200;
constexpr std::uint32_t multiPartFlag = 0x1000;

// Ends the walk without a verdict: the library reads the file and reports what is wrong with it.
struct Unwalkable {};

class Reader {
public:
    Reader(Imf::IStream& in, std::uint64_t size) : stream(in), fileSize(size) {}

    std::uint64_t left() { return fileSize - std::min(fileSize, stream.tellg()); }

    void bytes(void* target, std::uint64_t count) {
        if (count > left()) throw Unwalkable{};
        stream.read(static_cast<char*>(target), int(count));
    }
    std::int32_t int32() {
        unsigned char b[4];
        bytes(b, 4);
        return std::int32_t(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                            std::uint32_t(b[3]) << 24);
    }
    std::string name() {
        std::string text;
        for (;;) {
            char c;
            bytes(&c, 1);
            if (c == '\0') return text;
            if (text.size() >= 255) throw Unwalkable{};
            text += c;
        }
    }
    void skip(std::uint64_t count) {
        if (count > left()) throw Unwalkable{};
        stream.seekg(stream.tellg() + count);
    }

private:
    Imf::IStream& stream;
    std::uint64_t fileSize;
};

struct Channel {
    std::int32_t type = 0;
    std::int32_t xSampling = 1;
    std::int32_t ySampling = 1;
};

// What one header says about the size of its pixel data.
struct Part {
    bool hasDataWindow = false;
    std::int32_t window[4] = {0, 0, 0, 0};
    int compression = 0;
    bool tiled = false;
    std::uint32_t tileWidth = 0, tileHeight = 0;
    bool deep = false;
    bool chroma = false; // has luminance/chroma channels (RY, BY)
    std::int64_t chunkCount = -1;
    std::vector<Channel> channels;
};

std::uint64_t bytesPerSample(std::int32_t type) {
    return type == 1 ? 2 : 4;
}

// The part's level-0 chunk count (at least what its offset table holds), its largest decoded chunk, and
// that chunk's pixels as four values of its widest channel type (the reader's block of at least one chunk).
void sizesOf(const Part& part, std::uint64_t& chunks, std::uint64_t& chunkBytes,
             std::uint64_t& fourValueBytes) {
    chunks = 0;
    chunkBytes = 0;
    fourValueBytes = 0;
    if (part.chunkCount >= 0) chunks = std::uint64_t(part.chunkCount);
    if (!part.hasDataWindow || part.deep) return;
    const std::int64_t width = std::int64_t(part.window[2]) - part.window[0] + 1;
    const std::int64_t height = std::int64_t(part.window[3]) - part.window[1] + 1;
    if (width <= 0 || height <= 0) return; // the library reports the window
    std::uint64_t rows = 0, columns = std::uint64_t(width);
    if (part.tiled) {
        if (part.tileWidth == 0 || part.tileHeight == 0) return;
        // The library's RGBA interface, which converts luminance/chroma, reads whole rows of tiles.
        columns = part.chroma ? std::uint64_t(width)
                              : std::min<std::uint64_t>(part.tileWidth, std::uint64_t(width));
        rows = std::min<std::uint64_t>(part.tileHeight, std::uint64_t(height));
        chunks = std::max(chunks, ((std::uint64_t(width) + part.tileWidth - 1) / part.tileWidth) *
                                      ((std::uint64_t(height) + part.tileHeight - 1) / part.tileHeight));
    } else {
        rows =
            std::min<std::uint64_t>(std::uint64_t(linesPerExrChunk(part.compression)), std::uint64_t(height));
        chunks = std::max(chunks, (std::uint64_t(height) + rows - 1) / rows);
    }
    for (const Channel& channel : part.channels) {
        if (channel.xSampling < 1 || channel.ySampling < 1) continue; // the library reports the sampling
        chunkBytes += bytesPerSample(channel.type) *
                      ((columns + std::uint64_t(channel.xSampling) - 1) / std::uint64_t(channel.xSampling)) *
                      ((rows + std::uint64_t(channel.ySampling) - 1) / std::uint64_t(channel.ySampling));
        fourValueBytes = std::max(fourValueBytes, 4 * bytesPerSample(channel.type) * columns * rows);
    }
}

// Bytes the library reads for a value of a fixed-size type, whatever size the attribute declares;
// 0 for types whose values it reads by the declared size.
std::uint64_t naturalSize(const std::string& type) {
    static const std::pair<const char*, std::uint64_t> sizes[] = {
        {"box2i", 16},
        {"box2f", 16},
        {"chromaticities", 32},
        {"compression", 1},
        {"deepImageState", 1},
        {"double", 8},
        {"envmap", 1},
        {"float", 4},
        {"int", 4},
        {"keycode", 28},
        {"lineOrder", 1},
        {"m33d", 72},
        {"m33f", 36},
        {"m44d", 128},
        {"m44f", 64},
        {"rational", 8},
        {"tiledesc", 9},
        {"timecode", 8},
        {"v2d", 16},
        {"v2f", 8},
        {"v2i", 8},
        {"v3d", 24},
        {"v3f", 12},
        {"v3i", 12},
    };
    for (const auto& [name, size] : sizes)
        if (type == name) return size;
    return 0;
}

// Reads one attribute's value where it matters for sizes, else passes it the way the library reads it:
// fixed-size types by their own size, channel lists up to their empty name, previews by their pixel
// count, everything else by the declared size.
void readValue(Reader& reader, Part& part, const std::string& name, const std::string& type,
               std::uint64_t size, const std::string& fileName) {
    if (name == "dataWindow" && type == "box2i") {
        for (std::int32_t& coordinate : part.window)
            coordinate = reader.int32();
        part.hasDataWindow = true;
    } else if (name == "compression" && type == "compression") {
        unsigned char value;
        reader.bytes(&value, 1);
        part.compression = value;
    } else if (name == "tiles" && type == "tiledesc") {
        part.tileWidth = std::uint32_t(reader.int32());
        part.tileHeight = std::uint32_t(reader.int32());
        reader.skip(1);
    } else if (name == "chunkCount" && type == "int") {
        part.chunkCount = reader.int32();
    } else if (type == "chlist") {
        // Channel records: name, type, linearity and 3 reserved bytes, x and y sampling.
        for (std::string channelName = reader.name(); !channelName.empty(); channelName = reader.name()) {
            Channel channel;
            channel.type = reader.int32();
            reader.skip(4);
            channel.xSampling = reader.int32();
            channel.ySampling = reader.int32();
            if (name != "channels") continue;
            part.channels.push_back(channel);
            const std::size_t dot = channelName.rfind('.');
            const std::string base = channelName.substr(dot == std::string::npos ? 0 : dot + 1);
            part.chroma = part.chroma || base == "RY" || base == "BY";
        }
    } else if (type == "preview") {
        const auto width = std::uint64_t(std::uint32_t(reader.int32()));
        const auto height = std::uint64_t(std::uint32_t(reader.int32()));
        if (width * height * 4 > reader.left())
            throw std::runtime_error(formatString("Damaged OpenEXR file '%s': a %d x %d preview does not fit",
                                                  fileName, width, height));
        reader.skip(width * height * 4);
    } else if (const std::uint64_t natural = naturalSize(type)) {
        reader.skip(natural);
    } else if (name == "type" && type == "string") {
        std::string value(size, '\0');
        reader.bytes(value.data(), size);
        part.tiled = part.tiled || value == "tiledimage" || value == "deeptile";
        part.deep = value == "deepscanline" || value == "deeptile";
    } else {
        reader.skip(size);
    }
}

} // namespace

int linesPerExrChunk(int compression) {
    enum { none, rle, zips, zip, piz, pxr24, b44, b44a, dwaa, dwab };
    switch (compression) {
    case zip:
    case pxr24:
        return 16;
    case piz:
    case b44:
    case b44a:
    case dwaa:
        return 32;
    case dwab:
        return 256;
    default: // none, rle, zips
        return 1;
    }
}

void checkExrHeaderSizes(Imf::IStream& stream, std::uint64_t fileSize, const std::string& fileName) {
    Reader reader(stream, fileSize);
    stream.seekg(0);
    std::vector<Part> parts;
    try {
        if (reader.int32() != std::int32_t(magicNumber)) throw Unwalkable{};
        const auto version = std::uint32_t(reader.int32());
        const bool multiPart = (version & multiPartFlag) != 0;
        for (;;) {
            Part part;
            part.tiled = !multiPart && (version & singlePartTiledFlag) != 0;
            for (;;) {
                const std::string name = reader.name();
                if (name.empty()) break;
                const std::string type = reader.name();
                const std::int32_t size = reader.int32();
                if (size < 0 || std::uint64_t(size) > reader.left())
                    throw std::runtime_error(
                        formatString("Damaged OpenEXR file '%s': attribute '%s' claims %d bytes, %d are left",
                                     fileName, name, size, reader.left()));
                readValue(reader, part, name, type, std::uint64_t(size), fileName);
            }
            parts.push_back(part);
            if (!multiPart) break;
            // Another header follows unless the next name is empty.
            const std::uint64_t position = stream.tellg();
            char next;
            reader.bytes(&next, 1);
            if (next == '\0') break;
            stream.seekg(position);
        }
    } catch (const Unwalkable&) {
        stream.seekg(0);
        stream.clear();
        return;
    }
    std::uint64_t tableBytes = 0;
    for (const Part& part : parts) {
        std::uint64_t chunks = 0, chunkBytes = 0, fourValueBytes = 0;
        sizesOf(part, chunks, chunkBytes, fourValueBytes);
        if (chunkBytes > largestChunkBytes)
            throw std::runtime_error(
                formatString("Unsupported OpenEXR file '%s': one chunk of pixels would take %d bytes",
                             fileName, chunkBytes));
        if (fourValueBytes > largestChunkBytes)
            throw std::runtime_error(
                formatString("Unsupported OpenEXR file '%s': one chunk of pixels would take %d bytes as RGB",
                             fileName, fourValueBytes));
        tableBytes += 8 * std::min<std::uint64_t>(chunks, fileSize);
    }
    if (tableBytes > reader.left())
        throw std::runtime_error(formatString(
            "Damaged OpenEXR file '%s': its data windows need %d bytes of chunk offsets, %d are left",
            fileName, tableBytes, reader.left()));
    stream.seekg(0);
    stream.clear();
}
