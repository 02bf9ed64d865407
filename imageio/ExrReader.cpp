#include "ExrReader.h"

#include "ExrHeaderCheck.h"
#include "ExrThreads.h"
#include "FloatToRgbe.h"
#include "FormatString.h"

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfInputPart.h>
#include <ImfMultiPartInputFile.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>
#include <ImfStdIO.h>
#include <ImfThreading.h>
#include <ImfTileDescription.h>
#include <ImfTiledInputPart.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

// Data windows and tiles larger than these are refused by the library while it reads the header, before
// it sizes its offset tables and line buffers: a few bytes claiming a huge image then cost nothing.
// Wider than any panorama whose RGBE pixels fit in 2^31 bytes; tiles as large as any writer uses.
constexpr int largestDataSide = 1 << 17;
constexpr int largestTileSide = 1 << 12;

// Our own refusals, kept apart from the library's exceptions, which are wrapped with the file's name.
class ExrError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void configureLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        Imf::setGlobalThreadCount(exrThreadCount(std::getenv("KESTROVA_EXR_THREADS")));
        Imf::Header::setMaxImageSize(largestDataSide, largestDataSide);
        Imf::Header::setMaxTileSize(largestTileSide, largestTileSide);
    });
}

// A file's bytes in memory as the library's input stream.
class MemoryStream : public Imf::IStream {
public:
    MemoryStream(const std::uint8_t* bytes, std::size_t byteCount, const std::string& name)
        : Imf::IStream(name.c_str()), data(bytes), size(byteCount) {}

    bool read(char c[], int n) override {
        if (n < 0 || position > size || std::uint64_t(n) > size - position)
            throw Iex::InputExc("Unexpected end of file.");
        std::memcpy(c, data + position, std::size_t(n));
        position += std::uint64_t(n);
        return position < size;
    }
    std::uint64_t tellg() override { return position; }
    void seekg(std::uint64_t target) override { position = target; }

private:
    const std::uint8_t* data;
    std::uint64_t size;
    std::uint64_t position = 0;
};

std::int64_t widthOf(const Imath::Box2i& box) {
    return std::int64_t(box.max.x) - box.min.x + 1;
}
std::int64_t heightOf(const Imath::Box2i& box) {
    return std::int64_t(box.max.y) - box.min.y + 1;
}

// What the reader takes from a part: colour channels (any of R, G, B), else luminance Y, with or
// without chroma RY, BY.
enum class PartKind { None, Colour, Luminance, LuminanceChroma };

PartKind kindOf(const Imf::Header& header) {
    if (header.hasType() && !Imf::isImage(header.type())) return PartKind::None; // deep data
    const Imf::ChannelList& channels = header.channels();
    if (channels.findChannel("R") || channels.findChannel("G") || channels.findChannel("B"))
        return PartKind::Colour;
    if (!channels.findChannel("Y")) return PartKind::None;
    return channels.findChannel("RY") || channels.findChannel("BY") ? PartKind::LuminanceChroma
                                                                    : PartKind::Luminance;
}

// Scan lines per chunk, as the header claims: rows read together so that no chunk is decoded twice.
std::int64_t chunkLines(const Imf::Header& header) {
    if (header.hasTileDescription()) return std::int64_t(header.tileDescription().ySize);
    switch (header.compression()) {
    case Imf::ZIP_COMPRESSION:
    case Imf::PXR24_COMPRESSION:
        return 16;
    case Imf::PIZ_COMPRESSION:
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
    case Imf::DWAA_COMPRESSION:
        return 32;
    case Imf::DWAB_COMPRESSION:
        return 256;
    default:
        return 1;
    }
}

// The same, at least 1 and at most the data window's height: a damaged header may claim any tile size.
std::int64_t linesPerChunk(const Imf::Header& header) {
    const std::int64_t height = std::int64_t(header.dataWindow().max.y) - header.dataWindow().min.y + 1;
    return std::max<std::int64_t>(1, std::min(height, chunkLines(header)));
}

// The display window's pixels, black where the data window does not reach them, with the rectangle
// of data inside it.
struct Placement {
    Imath::Box2i data;
    Imath::Box2i display;
    Imath::Box2i shown; // data ∩ display; empty when min > max
};

Placement placementOf(const Imf::Header& header, const std::string& fileName,
                      std::int64_t largestPixelCount) {
    Placement placement{header.dataWindow(), header.displayWindow(), {}};
    const std::int64_t width = widthOf(placement.display);
    const std::int64_t height = heightOf(placement.display);
    if (width * height > largestPixelCount)
        throw ExrError(formatString("Invalid size of OpenEXR file '%s': display window %d x %d", fileName,
                                    width, height));
    placement.shown.min.x = std::max(placement.data.min.x, placement.display.min.x);
    placement.shown.min.y = std::max(placement.data.min.y, placement.display.min.y);
    placement.shown.max.x = std::min(placement.data.max.x, placement.display.max.x);
    placement.shown.max.y = std::min(placement.data.max.y, placement.display.max.y);
    return placement;
}

bool coversDisplay(const Placement& placement) {
    return placement.shown.min == placement.display.min && placement.shown.max == placement.display.max;
}

// The display window's RGBE pixels. Where data covers all of it, every byte is written by the
// conversion; otherwise the buffer starts black, and a large display window with little data (as a
// damaged header may claim) costs only the pages written.
DecodedImage displayImage(const Placement& placement) {
    DecodedImage image;
    image.width = std::int32_t(widthOf(placement.display));
    image.height = std::int32_t(heightOf(placement.display));
    image.layout = PixelLayout::RGBE;
    const std::size_t size = std::size_t(image.width) * std::size_t(image.height) * 4;
    image.pixels = coversDisplay(placement) ? PixelBuffer(size) : PixelBuffer::zeroed(size);
    return image;
}

// A buffer for one block of data rows, four values (red, green, blue, unused) per pixel, and the base
// address the library's frame buffers take: that of pixel (0, 0) when row firstRow and column
// data.min.x are the buffer's start. Computed as an integer, since it usually lies outside the buffer.
template <typename Value> struct BlockBuffer {
    BlockBuffer(std::int64_t dataWidth, int rows)
        : width(dataWidth), values(new Value[std::size_t(dataWidth) * rows * 4]) {}

    char* base(const Imath::Box2i& data, int firstRow) const {
        const std::intptr_t offset =
            (std::intptr_t(firstRow) * width + data.min.x) * std::intptr_t(pixelBytes());
        return reinterpret_cast<char*>(reinterpret_cast<std::intptr_t>(values.get()) - offset);
    }
    std::size_t pixelBytes() const { return 4 * sizeof(Value); }
    std::size_t rowBytes() const { return std::size_t(width) * pixelBytes(); }
    const Value* pixel(std::int64_t row, std::int64_t column) const {
        return values.get() + (std::size_t(row) * std::size_t(width) + std::size_t(column)) * 4;
    }
    Value* pixel(std::int64_t row, std::int64_t column) {
        return values.get() + (std::size_t(row) * std::size_t(width) + std::size_t(column)) * 4;
    }

    std::int64_t width;
    // Not cleared: the library writes every pixel of the rows read (filling missing channels), and the
    // fourth value of a pixel is never read.
    std::unique_ptr<Value[]> values;
};

void convertRow(const std::uint16_t* rgbx, std::size_t count, std::uint8_t* rgbe) {
    halfToRgbe(rgbx, count, rgbe);
}
void convertRow(const float* rgbx, std::size_t count, std::uint8_t* rgbe) {
    floatToRgbe(rgbx, count, rgbe);
}

// Reads every row of the data window block by block through `readBlock(buffer, firstRow, lastRow)`,
// which fills the buffer's rows from firstRow, and converts each block's shown pixels into the image.
// Rows outside the display window are decoded too, so that damage anywhere in the part is reported.
template <typename Value, typename ReadBlock>
void readBlocks(DecodedImage& image, const Placement& placement, int rowsPerBlock, bool grey,
                ReadBlock readBlock) {
    const Imath::Box2i& data = placement.data;
    const Imath::Box2i& shown = placement.shown;
    const bool anyShown = shown.min.x <= shown.max.x && shown.min.y <= shown.max.y;
    BlockBuffer<Value> buffer(widthOf(data), rowsPerBlock);
    const std::size_t count = anyShown ? std::size_t(shown.max.x - shown.min.x + 1) : 0;
    const std::int64_t firstColumn = shown.min.x - data.min.x;
    // Blocks start on chunk boundaries counted from the data window's top.
    for (std::int64_t first = data.min.y; first <= data.max.y; first += rowsPerBlock) {
        const std::int64_t last = std::min<std::int64_t>(data.max.y, first + rowsPerBlock - 1);
        readBlock(buffer, int(first), int(last));
        if (!anyShown) continue;
        for (std::int64_t y = std::max<std::int64_t>(first, shown.min.y);
             y <= std::min<std::int64_t>(last, shown.max.y); ++y) {
            Value* const pixels = buffer.pixel(y - first, firstColumn);
            if (grey)
                for (std::size_t x = 0; x < count; ++x)
                    pixels[4 * x + 1] = pixels[4 * x + 2] = pixels[4 * x];
            std::uint8_t* const out =
                image.pixels.data() + (std::size_t(y - placement.display.min.y) * std::size_t(image.width) +
                                       std::size_t(shown.min.x - placement.display.min.x)) *
                                          4;
            convertRow(pixels, count, out);
        }
    }
}

// Refuses a file whose pixel data the library knows to be missing (chunks without offsets), which it
// would otherwise read as zeros.
template <typename Input> void checkComplete(const Input& input, const std::string& fileName) {
    if (!input.isComplete())
        throw ExrError(formatString("Incomplete OpenEXR file '%s': pixel data is missing", fileName));
}

// A multi-part file whose other image parts are damaged (chunks of the wrong part or place, cut short)
// is refused too: their chunks are read raw, without decoding.
void checkOtherParts(Imf::MultiPartInputFile& file, int shownPart, const std::string& fileName) {
    for (int part = 0; part < file.parts(); ++part) {
        const Imf::Header& header = file.header(part);
        if (part == shownPart || (header.hasType() && !Imf::isImage(header.type()))) continue;
        const char* bytes = nullptr;
        int size = 0;
        if (header.hasTileDescription()) {
            Imf::TiledInputPart input(file, part);
            checkComplete(input, fileName);
            for (int ly = 0; ly < input.numYLevels(); ++ly)
                for (int lx = 0; lx < input.numXLevels(); ++lx) {
                    if (!input.isValidLevel(lx, ly)) continue;
                    for (int ty = 0; ty < input.numYTiles(ly); ++ty)
                        for (int tx = 0; tx < input.numXTiles(lx); ++tx) {
                            int dx = tx, dy = ty, x = lx, y = ly;
                            input.rawTileData(dx, dy, x, y, bytes, size);
                        }
                }
        } else {
            Imf::InputPart input(file, part);
            checkComplete(input, fileName);
            const Imath::Box2i& data = header.dataWindow();
            for (std::int64_t y = data.min.y; y <= data.max.y; y += linesPerChunk(header))
                input.rawPixelData(int(y), bytes, size);
        }
    }
}

template <typename Value, typename Input>
void readColourOrLuminance(Input& input, PartKind kind, const Placement& placement, DecodedImage& image,
                           const std::string& fileName) {
    const Imf::Header& header = input.header();
    const bool grey = kind == PartKind::Luminance;
    const std::vector<const char*> names =
        grey ? std::vector<const char*>{"Y"} : std::vector<const char*>{"R", "G", "B"};
    for (const char* name : names)
        if (const Imf::Channel* channel = header.channels().findChannel(name))
            if (channel->xSampling != 1 || channel->ySampling != 1)
                throw ExrError(
                    formatString("Unsupported OpenEXR file '%s': channel %s is subsampled", fileName, name));
    constexpr Imf::PixelType type = sizeof(Value) == 2 ? Imf::HALF : Imf::FLOAT;
    // Several chunks per call, so that every thread has work, while the block stays below 16 MiB (one
    // chunk at least).
    const std::int64_t lines = linesPerChunk(header);
    const std::int64_t chunkBytes = lines * widthOf(header.dataWindow()) * std::int64_t(4 * sizeof(Value));
    const std::int64_t chunks =
        std::max<std::int64_t>(1, std::min<std::int64_t>(std::max(2, 2 * Imf::globalThreadCount()),
                                                         (std::int64_t(16) << 20) / chunkBytes));
    const int rowsPerBlock = int(std::min(lines * chunks, heightOf(header.dataWindow())));
    checkComplete(input, fileName);
    readBlocks<Value>(image, placement, rowsPerBlock, grey,
                      [&](BlockBuffer<Value>& buffer, int first, int last) {
                          Imf::FrameBuffer frameBuffer;
                          char* const base = buffer.base(placement.data, first);
                          for (std::size_t lane = 0; lane < names.size(); ++lane)
                              frameBuffer.insert(names[lane], Imf::Slice(type, base + lane * sizeof(Value),
                                                                         buffer.pixelBytes(),
                                                                         buffer.rowBytes(), 1, 1, 0.0));
                          input.setFrameBuffer(frameBuffer);
                          input.readPixels(first, last);
                      });
}

void readLuminanceChroma(Imf::IStream& stream, const Placement& placement, DecodedImage& image,
                         const std::string& fileName) {
    Imf::RgbaInputFile input(stream, Imf::globalThreadCount());
    checkComplete(input, fileName);
    // The conversion filters chroma over 27 rows, which the library keeps itself; blocks of 32 rows.
    readBlocks<std::uint16_t>(
        image, placement, 32, false, [&](BlockBuffer<std::uint16_t>& buffer, int first, int last) {
            static_assert(sizeof(Imf::Rgba) == 4 * sizeof(std::uint16_t), "Rgba is four halves");
            input.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(buffer.base(placement.data, first)), 1,
                                 std::size_t(buffer.width));
            input.readPixels(first, last);
        });
}

bool allHalf(const Imf::Header& header, PartKind kind) {
    for (const char* name : {"R", "G", "B", "Y"})
        if (const Imf::Channel* channel = header.channels().findChannel(name))
            if ((kind == PartKind::Luminance) == (name[0] == 'Y') && channel->type != Imf::HALF) return false;
    return true;
}

DecodedImage readExrStream(Imf::IStream& stream, std::uint64_t size, const std::string& fileName,
                           std::int64_t largestPixelCount) {
    configureLibrary();
    checkExrHeaderSizes(stream, size, fileName);
    try {
        std::unique_ptr<Imf::MultiPartInputFile> file(
            new Imf::MultiPartInputFile(stream, Imf::globalThreadCount()));
        int part = 0;
        PartKind kind = PartKind::None;
        for (; part < file->parts() && kind == PartKind::None; ++part)
            kind = kindOf(file->header(part));
        --part;
        if (kind == PartKind::None)
            throw ExrError(formatString("No colour or luminance channels in OpenEXR file '%s'", fileName));
        const Placement placement = placementOf(file->header(part), fileName, largestPixelCount);
        DecodedImage image = displayImage(placement);
        checkOtherParts(*file, part, fileName);
        const bool half = allHalf(file->header(part), kind);
        if (part == 0) {
            // A file's first part is read through the library's single-part interfaces, which also
            // report a part whose chunk table lacks entries as incomplete.
            file.reset();
            stream.seekg(0);
            stream.clear();
            if (kind == PartKind::LuminanceChroma) {
                readLuminanceChroma(stream, placement, image, fileName);
            } else {
                Imf::InputFile input(stream, Imf::globalThreadCount());
                if (half)
                    readColourOrLuminance<std::uint16_t>(input, kind, placement, image, fileName);
                else
                    readColourOrLuminance<float>(input, kind, placement, image, fileName);
            }
        } else {
            // The RGBA interface, which converts luminance and chroma, reads a file's first part only.
            if (kind == PartKind::LuminanceChroma)
                throw ExrError(formatString(
                    "Unsupported OpenEXR file '%s': luminance/chroma channels in part %d", fileName, part));
            Imf::InputPart input(*file, part);
            if (half)
                readColourOrLuminance<std::uint16_t>(input, kind, placement, image, fileName);
            else
                readColourOrLuminance<float>(input, kind, placement, image, fileName);
        }
        return image;
    } catch (const ExrError&) {
        throw;
    } catch (const std::exception& e) {
        throw std::runtime_error(formatString("Failed to read OpenEXR file '%s': %s", fileName, e.what()));
    }
}

} // namespace

DecodedImage readExrImage(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
        throw std::runtime_error(
            formatString("Failed to open file '%s': %s", fileName, std::strerror(errno)));
    file.seekg(0, std::ios::end);
    const std::uint64_t size = std::uint64_t(file.tellg());
    file.seekg(0);
    Imf::StdIFStream stream(file, fileName.c_str());
    return readExrStream(stream, size, fileName, largestExrPixelCount);
}

DecodedImage readExrImage(const std::uint8_t* data, std::size_t size, const std::string& fileName,
                          std::int64_t largestPixelCount) {
    MemoryStream stream(data, size, fileName);
    return readExrStream(stream, size, fileName, std::min(largestPixelCount, largestExrPixelCount));
}
