// Stored values of an OpenEXR file at single pixels, for the readout: the channels the reader shows,
// in their own type, one chunk or tile at a time. A luminance/chroma file stores chroma at one pixel in
// four, as differences (R - Y) / Y and (B - Y) / Y: its pixels are given as their stored luminance Y and
// the colour the library reconstructs from Y and the chroma around the pixel, the halves every reader of
// the file through the library's RGBA interface (this viewer's included) gets.
#include "ExrSource.h"
#include "FormatString.h"
#include "ShortestText.h"
#include "StoredPixelReader.h"

#include <Imath/half.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfInputPart.h>
#include <ImfRgbaFile.h>
#include <ImfStdIO.h>
#include <ImfThreading.h>
#include <ImfTiledInputPart.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

// The library has three sample types: HALF takes two bytes, FLOAT and UINT four.
std::size_t sampleBytes(Imf::PixelType type) {
    return type == Imf::HALF ? 2 : 4;
}

// One channel's samples over the block last read.
struct ChannelBlock {
    std::string name;
    Imf::PixelType type = Imf::HALF;
    // Raw bytes in the channel's own type, row after row without padding, covering exactly the
    // block's box.
    std::vector<char> samples;
};

// The constructor picks the part, the channels and the kind of reader; pixel() then maps an image
// pixel to file coordinates, has readBlockAround() fetch the chunk or tile around it unless that
// block is already held, and decodes the samples from memory. Neighbouring lookups thus mostly
// cost no file access. Since pixel() replaces the held block, calls on one object must not
// overlap.
class ExrValues : public StoredValueSource {
public:
    ExrValues(const std::string& fileName, const LayerChoice& layer)
        : name(fileName), file(fileName, std::ios::binary) {
        if (!file)
            throw std::runtime_error(
                formatString("Failed to open file '%s': %s", fileName, std::strerror(errno)));
        // Comes before the file is opened by the library, because globalThreadCount() below
        // reports the pool's size at that moment.
        configureExrLibrary();
        try {
            stream = std::make_unique<Imf::StdIFStream>(file, fileName.c_str());
            parts = std::make_unique<Imf::MultiPartInputFile>(*stream, Imf::globalThreadCount());
            source = chooseExrSource(*parts, fileName, layer);
            const Imf::Header& header = parts->header(source.part);
            data = header.dataWindow();
            decoded = exrDecodedWindow(data, header.displayWindow());
            // Luminance/chroma files keep chroma at a quarter of the pixels: Y is the stored full value.
            std::vector<std::string> shown;
            // The order R, G, B matters: luminanceOf() takes the values by position, not by name.
            if (source.view == ExrView::Channel)
                shown = {source.channel};
            else
                for (const char* channel : source.kind == ExrChannelKind::Colour ? std::vector{"R", "G", "B"}
                                                                                 : std::vector{"Y"})
                    shown.push_back(exrChannelName(source.layer, channel));
            for (const std::string& full : shown) {
                // An absent channel still takes its slot, so the others keep their positions. With
                // only R and B stored, G stays at index 1 and counts as 0 in the luminance, but
                // its false entry in present keeps it out of the listed channels.
                if (const Imf::Channel* found = header.channels().findChannel(full))
                    channels.push_back({full, found->type, {}});
                else
                    channels.push_back({full, Imf::HALF, {}}); // read as 0, as the picture shows it
                present.push_back(header.channels().findChannel(full) != nullptr);
            }
            // Only a colour triple can be converted; a lone channel or Y is used as stored.
            if (source.kind == ExrChannelKind::Colour && source.view != ExrView::Channel)
                primaries = exrToRec709(header, fileName);
            if (source.kind == ExrChannelKind::LuminanceChroma && source.view == ExrView::Layer) {
                // A second stream on the same file, so that the colour reader's seeks do not move
                // the position the part readers rely on.
                colourFile.open(fileName, std::ios::binary);
                colourStream = std::make_unique<Imf::StdIFStream>(colourFile, fileName.c_str());
                colour = std::make_unique<Imf::RgbaInputFile>(*colourStream, source.layer,
                                                              Imf::globalThreadCount());
            }
            // Exactly one of tiled and scanLines is set, and readBlockAround() chooses its path by
            // which one it is.
            if (header.hasTileDescription())
                tiled = std::make_unique<Imf::TiledInputPart>(*parts, source.part);
            else
                scanLines = std::make_unique<Imf::InputPart>(*parts, source.part);
        } catch (const ExrError&) {
            throw;
        } catch (const std::exception& e) {
            throw std::runtime_error(formatString("Failed to read OpenEXR file '%s': %s", name, e.what()));
        }
    }

    StoredPixel pixel(int x, int y) override {
        // Image pixel (0, 0) is the decoded window's minimum corner: with decoded.min.x = -10, x =
        // 3 is file column -7.
        const int fileX = decoded.min.x + x, fileY = decoded.min.y + y;
        StoredPixel result;
        // The decoded window can reach beyond the data window, where the file stores nothing.
        // Returning here also keeps the tile and chunk arithmetic below on coordinates the file
        // has.
        if (fileX < data.min.x || fileX > data.max.x || fileY < data.min.y || fileY > data.max.y) {
            result.state = StoredPixel::State::NoData;
            return result;
        }
        if (!haveBlock || !block.intersects(Imath::V2i(fileX, fileY))) {
            try {
                readBlockAround(fileX, fileY);
            } catch (const std::exception& e) {
                throw std::runtime_error(
                    formatString("Failed to read OpenEXR file '%s': %s", name, e.what()));
            }
        }
        // For a block starting at (64, 32) and 64 wide, file pixel (70, 34) has index 2 * 64 + 6 =
        // 134.
        const std::size_t index =
            std::size_t(fileY - block.min.y) * std::size_t(widthOf(block)) + std::size_t(fileX - block.min.x);
        // Three slots are enough, as the constructor sets up either one channel or three.
        double values[3] = {};
        for (std::size_t c = 0; c < channels.size(); ++c) {
            const ChannelBlock& channel = channels[c];
            const char* sample = channel.samples.data() + index * sampleBytes(channel.type);
            StoredChannel stored{channel.name, {}, 0};
            if (channel.type == Imf::HALF) {
                std::uint16_t bits;
                // Copied rather than cast, since the samples lie in a plain byte buffer. The text
                // is made from the stored type, not from the widened double, which would show
                // digits the file's precision does not carry.
                std::memcpy(&bits, sample, 2);
                half value;
                value.setBits(bits);
                stored.value = float(value);
                stored.text = shortestHalfText(bits);
            } else if (channel.type == Imf::FLOAT) {
                float value;
                std::memcpy(&value, sample, 4);
                stored.value = value;
                stored.text = shortestFloatText(value);
            } else {
                std::uint32_t value;
                std::memcpy(&value, sample, 4);
                stored.value = value;
                stored.text = std::to_string(value);
            }
            values[c] = stored.value;
            if (present[c]) result.channels.push_back(stored);
        }
        // A single channel, be it Y or one shown alone, is its own luminance.
        result.luminance = channels.size() == 1 ? values[0] : luminanceOf(values);
        result.shownAsGrey = source.view == ExrView::LuminanceOfColour;
        if (colour) {
            // These rows span the whole data window even when the block is one tile, so the column
            // counts from data.min.x while the row counts from block.min.y.
            const Imf::Rgba& rgba = colourRows[std::size_t(fileY - block.min.y) * std::size_t(widthOf(data)) +
                                               std::size_t(fileX - data.min.x)];
            const char* names[] = {"R", "G", "B"};
            const half* halves[] = {&rgba.r, &rgba.g, &rgba.b};
            for (int c = 0; c < 3; ++c)
                result.channels.push_back(
                    {names[c], shortestHalfText(halves[c]->bits()), double(float(*halves[c]))});
        }
        return result;
    }

private:
    // With row vectors, each output component comes from one column of the matrix. The weights are
    // those of Rec.709, which is why the conversion has to come first.
    double luminanceOf(const double rgb[3]) const {
        double r = rgb[0], g = rgb[1], b = rgb[2];
        if (primaries) {
            const Imath::M44f& m = *primaries;
            r = rgb[0] * m[0][0] + rgb[1] * m[1][0] + rgb[2] * m[2][0];
            g = rgb[0] * m[0][1] + rgb[1] * m[1][1] + rgb[2] * m[2][1];
            b = rgb[0] * m[0][2] + rgb[1] * m[1][2] + rgb[2] * m[2][2];
        }
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    }

    // Reads the scan-line chunk or the level-0 tile that holds window pixel (x, y).
    void readBlockAround(int x, int y) {
        // Cleared before the buffers are touched: if a read throws, the old box no longer matches
        // the samples, and the next lookup has to read again.
        haveBlock = false;
        Imath::Box2i box;
        int tileX = 0, tileY = 0;
        if (tiled) {
            const Imf::TileDescription& tiles = tiled->header().tileDescription();
            // Widened to 64 bits because the difference of two int coordinates may not fit an int.
            // With data.min.x = -10 and tiles 64 wide, x = 60 gives 70 / 64 = tile 1.
            tileX = int((std::int64_t(x) - data.min.x) / tiles.xSize);
            tileY = int((std::int64_t(y) - data.min.y) / tiles.ySize);
            // Tiles at the right and bottom edges are clipped to the data window, so the box can
            // be smaller than the nominal tile size.
            box = tiled->dataWindowForTile(tileX, tileY, 0, 0);
        } else {
            const std::int64_t lines = exrLinesPerChunk(scanLines->header());
            // Chunks count from the data window's top, not from row 0: with data.min.y = -5 and 16
            // lines, y = 20 gives -5 + 25 / 16 * 16 = 11, so rows 11 to 26 are read.
            const std::int64_t first = data.min.y + (std::int64_t(y) - data.min.y) / lines * lines;
            box = Imath::Box2i({data.min.x, int(first)},
                               {data.max.x, int(std::min<std::int64_t>(first + lines - 1, data.max.y))});
        }
        const std::size_t width = std::size_t(widthOf(box));
        Imf::FrameBuffer frameBuffer;
        for (ChannelBlock& channel : channels) {
            const std::size_t bytes = sampleBytes(channel.type);
            channel.samples.assign(width * std::size_t(heightOf(box)) * bytes, 0);
            // The library addresses samples by window coordinates, so the base lies before the block.
            const std::intptr_t offset =
                (std::intptr_t(box.min.y) * std::intptr_t(width) + box.min.x) * std::intptr_t(bytes);
            // For a box starting at (10, 20), 100 wide, with 2-byte samples, the offset is (20 *
            // 100 + 10) * 2 = 4020 bytes, and the library's own 20 * 200 + 10 * 2 brings the first
            // sample back to the start of the buffer.
            char* base =
                reinterpret_cast<char*>(reinterpret_cast<std::intptr_t>(channel.samples.data()) - offset);
            // The last argument fills channels the file lacks with 0, which the placeholders for
            // absent channels depend on.
            frameBuffer.insert(channel.name, Imf::Slice(channel.type, base, bytes, bytes * width, 1, 1, 0.0));
        }
        if (tiled) {
            tiled->setFrameBuffer(frameBuffer);
            tiled->readTile(tileX, tileY, 0, 0);
        } else {
            scanLines->setFrameBuffer(frameBuffer);
            scanLines->readPixels(box.min.y, box.max.y);
        }
        if (colour) {
            // Whole rows of the data window: the library reconstructs colour by scan lines.
            const std::size_t rowPixels = std::size_t(widthOf(data));
            colourRows.assign(rowPixels * std::size_t(heightOf(box)),
                              Imf::Rgba(half(0.0f), half(0.0f), half(0.0f)));
            const std::intptr_t offset = (std::intptr_t(box.min.y) * std::intptr_t(rowPixels) + data.min.x) *
                                         std::intptr_t(sizeof(Imf::Rgba));
            // Strides here count pixels, unlike the byte strides of Imf::Slice above.
            colour->setFrameBuffer(
                reinterpret_cast<Imf::Rgba*>(reinterpret_cast<std::intptr_t>(colourRows.data()) - offset), 1,
                rowPixels);
            colour->readPixels(box.min.y, box.max.y);
        }
        // Recorded only after both reads have succeeded, so a held block has its samples and its
        // colour rows complete.
        block = box;
        haveBlock = true;
    }

    std::string name;
    // Declaration order matters from here on: the stream reads from the file, the parts from the
    // stream, and the part readers from the parts. Members are destroyed in reverse, so each user
    // goes before what it uses.
    std::ifstream file;
    std::unique_ptr<Imf::StdIFStream> stream;
    std::unique_ptr<Imf::MultiPartInputFile> parts;
    ExrSource source;
    Imath::Box2i data;
    Imath::Box2i decoded; // the file pixels of the image's pixels
    std::vector<ChannelBlock> channels;
    // Parallel to channels: whether the file really has the channel at that index.
    std::vector<bool> present;
    std::optional<Imath::M44f> primaries;
    std::unique_ptr<Imf::TiledInputPart> tiled;
    std::unique_ptr<Imf::InputPart> scanLines;
    // Luminance/chroma files: the library's colour over the rows of the block last read.
    std::ifstream colourFile;
    std::unique_ptr<Imf::StdIFStream> colourStream;
    std::unique_ptr<Imf::RgbaInputFile> colour;
    std::vector<Imf::Rgba> colourRows;
    // Box of the samples now held, in file coordinates; meaningful only while haveBlock is true.
    Imath::Box2i block;
    bool haveBlock = false;
};

} // namespace

// Headers are read and the layer is chosen here, so an unreadable file or unknown layer throws now
// rather than at the first pixel.
std::unique_ptr<StoredValueSource> openExrValues(const std::string& fileName, const LayerChoice& layer) {
    return std::make_unique<ExrValues>(fileName, layer);
}
