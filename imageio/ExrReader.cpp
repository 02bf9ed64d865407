#include "ExrReader.h"

#include "ExrHeaderCheck.h"
#include "ExrSource.h"
#include "ExrThreads.h"
#include "FloatToRgbe.h"
#include "FormatString.h"

#include <Iex.h>
#include <Imath/half.h>
#include <ImfChannelList.h>
#include <ImfChromaticities.h>
#include <ImfEnvmapAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfInputPart.h>
#include <ImfMultiPartInputFile.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStdIO.h>
#include <ImfThreading.h>
#include <ImfTileDescription.h>
#include <ImfTiledInputFile.h>
#include <ImfTiledInputPart.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace {

using Kind = ExrChannelKind;
using Source = ExrSource;

// The reader's blocks of pixels stay below this many bytes, one chunk at least.
constexpr std::int64_t blockBudget = std::int64_t(16) << 20;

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

// The display window's pixels, black where the data window does not reach them, with the rectangle
// of data inside it; or, for a data window inside the display window of a 2:1 panorama, the data
// window alone, placed on the sphere where it lies in the display window.
struct Placement {
    Imath::Box2i data;
    Imath::Box2i display;
    Imath::Box2i shown;  // data ∩ display; empty when min > max
    Imath::Box2i output; // the pixels decoded into the image: display, or shown when on the sphere

    bool anyShown() const { return shown.min.x <= shown.max.x && shown.min.y <= shown.max.y; }
};

Placement placementOf(const Imf::Header& header, const std::string& fileName,
                      std::int64_t largestPixelCount) {
    Placement placement{header.dataWindow(), header.displayWindow(), {}, {}};
    const std::int64_t width = widthOf(placement.display);
    const std::int64_t height = heightOf(placement.display);
    if (width * height > largestPixelCount)
        throw ExrError(formatString("Invalid size of OpenEXR file '%s': display window %d x %d", fileName,
                                    width, height));
    placement.shown.min.x = std::max(placement.data.min.x, placement.display.min.x);
    placement.shown.min.y = std::max(placement.data.min.y, placement.display.min.y);
    placement.shown.max.x = std::min(placement.data.max.x, placement.display.max.x);
    placement.shown.max.y = std::min(placement.data.max.y, placement.display.max.y);
    placement.output = exrDecodedWindow(placement.data, placement.display);
    return placement;
}

bool coversOutput(const Placement& placement) {
    return placement.shown.min == placement.output.min && placement.shown.max == placement.output.max;
}

// Where a data window decoded alone lies on the sphere; the file's cube map; else nothing.
std::optional<SpherePlacement> spherePlacementOf(const Imf::Header& header, const Placement& placement) {
    SpherePlacement sphere;
    if (Imf::hasEnvmap(header) && Imf::envmap(header) == Imf::ENVMAP_CUBE) {
        sphere.layout = SphereLayout::CubeMap;
        return sphere;
    }
    if (placement.output == placement.display) return std::nullopt;
    const double width = double(widthOf(placement.display)), height = double(heightOf(placement.display));
    sphere.area = {(placement.output.min.x - placement.display.min.x) / width,
                   (placement.output.min.y - placement.display.min.y) / height,
                   widthOf(placement.output) / width, heightOf(placement.output) / height};
    return sphere;
}

// The display window's RGBE pixels. Where data covers all of it, every byte is written by the
// conversion; otherwise the buffer starts black, and a large display window with little data (as a
// damaged header may claim) costs only the pages written.
DecodedImage displayImage(const Placement& placement) {
    DecodedImage image;
    image.width = std::int32_t(widthOf(placement.output));
    image.height = std::int32_t(heightOf(placement.output));
    image.layout = PixelLayout::RGBE;
    const std::size_t size = std::size_t(image.width) * std::size_t(image.height) * 4;
    image.pixels = coversOutput(placement) ? PixelBuffer(size) : PixelBuffer::zeroed(size);
    if (placement.anyShown())
        image.dataRect = PixelRect{
            placement.shown.min.x - placement.output.min.x, placement.shown.min.y - placement.output.min.y,
            std::int32_t(widthOf(placement.shown)), std::int32_t(heightOf(placement.shown))};
    else
        image.dataRect = PixelRect{};
    return image;
}

// Four values (red, green, blue, unused) per pixel of a rectangle of the data window, and the base
// address the library's frame buffers take: that of pixel (0, 0), computed as an integer since it
// usually lies outside the buffer.
template <typename Value> class Band {
public:
    Band(std::int64_t largestWidth, std::int64_t largestHeight)
        : values(new Value[std::size_t(largestWidth) * std::size_t(largestHeight) * 4]) {}

    // Covers `pixels`, no more than the size the band was made for.
    void place(const Imath::Box2i& pixels) {
        box = pixels;
        width = widthOf(pixels);
    }
    char* base() const {
        const std::intptr_t offset =
            (std::intptr_t(box.min.y) * width + box.min.x) * std::intptr_t(pixelBytes());
        return reinterpret_cast<char*>(reinterpret_cast<std::intptr_t>(values.get()) - offset);
    }
    static std::size_t pixelBytes() { return 4 * sizeof(Value); }
    std::size_t rowBytes() const { return std::size_t(width) * pixelBytes(); }
    // The pixel at window coordinates (x, y).
    Value* pixel(std::int64_t x, std::int64_t y) {
        return values.get() +
               (std::size_t(y - box.min.y) * std::size_t(width) + std::size_t(x - box.min.x)) * 4;
    }

    Imath::Box2i box;
    std::int64_t width = 0;

private:
    // Not cleared: the library writes every pixel of the rows or tiles read (filling missing channels),
    // and the fourth value of a pixel is never read.
    std::unique_ptr<Value[]> values;
};

// Turns rows of a band into RGBE: grey from the first value, Rec.709 from the file's primaries, or grey
// from the luminance of the Rec.709 colour.
class RowConverter {
public:
    enum class Mode { Colour, Grey, Luminance };
    RowConverter(Mode conversion, std::optional<Imath::M44f> primaries) : mode(conversion), toRec709(primaries) {}

    void operator()(std::uint16_t* rgbx, std::size_t count, std::uint8_t* rgbe) {
        if (mode == Mode::Grey) fillGrey(rgbx, count);
        if (mode == Mode::Grey || (mode == Mode::Colour && !toRec709)) return halfToRgbe(rgbx, count, rgbe);
        floats.resize(count * 4);
        half value;
        for (std::size_t i = 0; i < count * 4; ++i) {
            value.setBits(rgbx[i]);
            floats[i] = float(value);
        }
        (*this)(floats.data(), count, rgbe);
    }
    void operator()(float* rgbx, std::size_t count, std::uint8_t* rgbe) {
        if (mode == Mode::Grey) fillGrey(rgbx, count);
        if (mode != Mode::Grey && toRec709) convertPrimaries(rgbx, count);
        if (mode == Mode::Luminance) fillLuminance(rgbx, count);
        floatToRgbe(rgbx, count, rgbe);
    }

private:
    template <typename Value> static void fillGrey(Value* rgbx, std::size_t count) {
        for (std::size_t x = 0; x < count; ++x)
            rgbx[4 * x + 1] = rgbx[4 * x + 2] = rgbx[4 * x];
    }
    static void fillLuminance(float* rgbx, std::size_t count) {
        for (float* p = rgbx; p < rgbx + 4 * count; p += 4)
            p[0] = p[1] = p[2] = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
    }
    void convertPrimaries(float* rgbx, std::size_t count) const {
        const Imath::M44f& m = *toRec709;
        for (float* p = rgbx; p < rgbx + 4 * count; p += 4) {
            const float r = p[0], g = p[1], b = p[2];
            p[0] = r * m[0][0] + g * m[1][0] + b * m[2][0];
            p[1] = r * m[0][1] + g * m[1][1] + b * m[2][1];
            p[2] = r * m[0][2] + g * m[1][2] + b * m[2][2];
        }
    }

    Mode mode;
    std::optional<Imath::M44f> toRec709;
    std::vector<float> floats;
};

// Converts the band's shown pixels into the image.
template <typename Value>
void convertShown(Band<Value>& band, const Placement& placement, RowConverter& convert, DecodedImage& image) {
    const Imath::Box2i& shown = placement.shown;
    const std::int64_t left = std::max(band.box.min.x, shown.min.x),
                       right = std::min(band.box.max.x, shown.max.x);
    if (left > right) return;
    for (std::int64_t y = std::max(band.box.min.y, shown.min.y); y <= std::min(band.box.max.y, shown.max.y);
         ++y) {
        std::uint8_t* const out =
            image.pixels.data() + (std::size_t(y - placement.output.min.y) * std::size_t(image.width) +
                                   std::size_t(left - placement.output.min.x)) *
                                      4;
        convert(band.pixel(left, y), std::size_t(right - left + 1), out);
    }
}

// What the caller's callbacks throw leaves the reader as thrown, past the wrapping of the library's
// exceptions.
struct CallerError {
    std::exception_ptr error;
};

void reportRows(const DecodeControl& control, std::int64_t done, std::int64_t total) {
    try {
        control.rowsDone(done, total);
    } catch (...) {
        throw CallerError{std::current_exception()};
    }
}

// Reads the shown rows block by block through `readRows(band, firstRow, lastRow)` and converts them. A
// block is whole chunks of the full data width (the library writes whole rows), several of them so that
// every thread has work, while it stays below the block budget.
template <typename Value, typename ReadRows>
void readScanLineBlocks(const Imf::Header& header, const Placement& placement, RowConverter& convert,
                        DecodedImage& image, const DecodeControl& control, ReadRows readRows) {
    const Imath::Box2i& data = placement.data;
    const Imath::Box2i& shown = placement.shown;
    const std::int64_t lines = exrLinesPerChunk(header);
    const std::int64_t chunkBytes = lines * widthOf(data) * std::int64_t(Band<Value>::pixelBytes());
    const std::int64_t chunks = std::max<std::int64_t>(
        1, std::min<std::int64_t>(std::max(2, 2 * Imf::globalThreadCount()), blockBudget / chunkBytes));
    const std::int64_t rowsPerBlock = std::min(lines * chunks, heightOf(data));
    Band<Value> band(widthOf(data), rowsPerBlock);
    // Blocks start on chunk boundaries counted from the data window's top.
    const std::int64_t top = data.min.y + (shown.min.y - data.min.y) / lines * lines;
    const std::int64_t total = shown.max.y - top + 1;
    reportRows(control, 0, total);
    for (std::int64_t first = top; first <= shown.max.y; first += rowsPerBlock) {
        const std::int64_t last = std::min<std::int64_t>(shown.max.y, first + rowsPerBlock - 1);
        band.place(Imath::Box2i({data.min.x, int(first)}, {data.max.x, int(last)}));
        readRows(band, int(first), int(last));
        convertShown(band, placement, convert, image);
        reportRows(control, last - top + 1, total);
    }
}

template <typename Value>
Imf::FrameBuffer frameBufferOf(const Band<Value>& band, const std::vector<std::string>& names) {
    constexpr Imf::PixelType type = sizeof(Value) == 2 ? Imf::HALF : Imf::FLOAT;
    Imf::FrameBuffer frameBuffer;
    for (std::size_t lane = 0; lane < names.size(); ++lane)
        frameBuffer.insert(names[lane], Imf::Slice(type, band.base() + lane * sizeof(Value),
                                                   band.pixelBytes(), band.rowBytes(), 1, 1, 0.0));
    return frameBuffer;
}

// Reads the level-0 tiles that hold shown pixels, in bands of whole tiles no wider than the shown
// columns (one tile at least) and below the block budget, and converts them.
template <typename Value, typename TiledInput>
void readTileBands(TiledInput& input, const std::vector<std::string>& names, const Placement& placement,
                   RowConverter& convert, DecodedImage& image, const DecodeControl& control) {
    const Imath::Box2i& data = placement.data;
    const Imath::Box2i& shown = placement.shown;
    const Imf::TileDescription& tiles = input.header().tileDescription();
    const std::int64_t tileWidth = std::min<std::int64_t>(tiles.xSize, widthOf(data));
    const std::int64_t tileHeight = std::min<std::int64_t>(tiles.ySize, heightOf(data));
    const std::int64_t tileBytes = tileWidth * tileHeight * std::int64_t(Band<Value>::pixelBytes());
    const int tilesPerBand =
        int(std::max<std::int64_t>(1, std::min(widthOf(shown) / tileWidth, blockBudget / tileBytes)));
    const int left = int((shown.min.x - data.min.x) / tiles.xSize),
              right = int((shown.max.x - data.min.x) / tiles.xSize);
    const int top = int((shown.min.y - data.min.y) / tiles.ySize),
              bottom = int((shown.max.y - data.min.y) / tiles.ySize);
    Band<Value> band(tilesPerBand * tileWidth, tileHeight);
    const std::int64_t total = std::int64_t(bottom - top + 1) * (right - left + 1);
    reportRows(control, 0, total);
    for (int ty = top; ty <= bottom; ++ty)
        for (int tx = left; tx <= right; tx += tilesPerBand) {
            const int last = std::min(right, tx + tilesPerBand - 1);
            const Imath::Box2i first = input.dataWindowForTile(tx, ty, 0, 0);
            const Imath::Box2i end = input.dataWindowForTile(last, ty, 0, 0);
            band.place(Imath::Box2i(first.min, end.max));
            input.setFrameBuffer(frameBufferOf(band, names));
            input.readTiles(tx, last, ty, ty, 0, 0);
            convertShown(band, placement, convert, image);
            reportRows(control, std::int64_t(ty - top) * (right - left + 1) + (last - left + 1), total);
        }
}

// Refuses a file whose pixel data the library knows to be missing (chunks without offsets), which it
// would otherwise read as zeros.
template <typename Input> void checkComplete(const Input& input, const std::string& fileName) {
    if (!input.isComplete())
        throw ExrError(formatString("Incomplete OpenEXR file '%s': pixel data is missing", fileName));
}

bool overlaps(const Imath::Box2i& a, const Imath::Box2i& b) {
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y;
}

// Damage in the chunks that are not decoded (chunks of the wrong part or place, cut short) is reported
// too: those of every other image part, and those of the shown part that hold no shown pixel, are read
// raw, without decoding.
void checkUndecodedChunks(Imf::MultiPartInputFile& file, int shownPart, const Placement& placement,
                          const std::string& fileName) {
    const Imath::Box2i& decoded = placement.shown;
    for (int part = 0; part < file.parts(); ++part) {
        const Imf::Header& header = file.header(part);
        if (header.hasType() && !Imf::isImage(header.type())) continue;
        const bool shown = part == shownPart && placement.anyShown();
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
                            if (shown && lx == 0 && ly == 0 &&
                                overlaps(input.dataWindowForTile(tx, ty, 0, 0), decoded))
                                continue;
                            int dx = tx, dy = ty, x = lx, y = ly;
                            input.rawTileData(dx, dy, x, y, bytes, size);
                        }
                }
        } else {
            Imf::InputPart input(file, part);
            checkComplete(input, fileName);
            const Imath::Box2i& data = header.dataWindow();
            const std::int64_t lines = exrLinesPerChunk(header);
            for (std::int64_t y = data.min.y; y <= data.max.y; y += lines) {
                if (shown && y <= decoded.max.y && y + lines - 1 >= decoded.min.y) continue;
                input.rawPixelData(int(y), bytes, size);
            }
        }
    }
}

// The channels read into a band's four lanes.
std::vector<std::string> laneNames(const Source& source) {
    if (source.view == ExrView::Channel) return {source.channel};
    std::vector<std::string> names;
    for (const char* name : source.kind == Kind::Luminance && source.view == ExrView::Layer
                                ? std::vector<const char*>{"Y"}
                                : std::vector<const char*>{"R", "G", "B"})
        names.push_back(exrChannelName(source.layer, name));
    return names;
}

RowConverter::Mode conversionOf(const Source& source) {
    if (source.view == ExrView::Channel || source.kind == Kind::Luminance) return RowConverter::Mode::Grey;
    return source.view == ExrView::LuminanceOfColour ? RowConverter::Mode::Luminance
                                                     : RowConverter::Mode::Colour;
}

void checkSampling(const Imf::Header& header, const std::vector<std::string>& names,
                   const std::string& fileName) {
    for (const std::string& name : names)
        if (const Imf::Channel* channel = header.channels().findChannel(name))
            if (channel->xSampling != 1 || channel->ySampling != 1)
                throw ExrError(
                    formatString("Unsupported OpenEXR file '%s': channel %s is subsampled", fileName, name));
}

bool allHalf(const Imf::Header& header, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (const Imf::Channel* channel = header.channels().findChannel(name))
            if (channel->type != Imf::HALF) return false;
    return true;
}

// Reads the source's colour or luminance channels from a scan-line or tiled input.
template <typename Value, typename Input>
void readChannels(Input& input, const std::vector<std::string>& names, const Placement& placement,
                  RowConverter& convert, DecodedImage& image, const DecodeControl& control,
                  const std::string& fileName) {
    checkComplete(input, fileName);
    if (!placement.anyShown()) return;
    if constexpr (std::is_same_v<Input, Imf::TiledInputFile> || std::is_same_v<Input, Imf::TiledInputPart>) {
        readTileBands<Value>(input, names, placement, convert, image, control);
    } else {
        readScanLineBlocks<Value>(input.header(), placement, convert, image, control,
                                  [&](Band<Value>& band, int first, int last) {
                                      input.setFrameBuffer(frameBufferOf(band, names));
                                      input.readPixels(first, last);
                                  });
    }
}

template <typename Input>
void readColourOrLuminance(Input& input, const Source& source, const Placement& placement,
                           RowConverter& convert, DecodedImage& image, const DecodeControl& control,
                           const std::string& fileName) {
    const std::vector<std::string> names = laneNames(source);
    checkSampling(input.header(), names, fileName);
    if (allHalf(input.header(), names))
        readChannels<std::uint16_t>(input, names, placement, convert, image, control, fileName);
    else
        readChannels<float>(input, names, placement, convert, image, control, fileName);
}

void readLuminanceChroma(Imf::IStream& stream, const Source& source, const Placement& placement,
                         RowConverter& convert, DecodedImage& image, const DecodeControl& control,
                         const std::string& fileName) {
    Imf::RgbaInputFile input(stream, source.layer, Imf::globalThreadCount());
    checkComplete(input, fileName);
    if (!placement.anyShown()) return;
    static_assert(sizeof(Imf::Rgba) == 4 * sizeof(std::uint16_t), "Rgba is four halves");
    readScanLineBlocks<std::uint16_t>(input.header(), placement, convert, image, control,
                                      [&](Band<std::uint16_t>& band, int first, int last) {
                                          input.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(band.base()), 1,
                                                               std::size_t(band.width));
                                          input.readPixels(first, last);
                                      });
}

DecodedImage readExrStream(Imf::IStream& stream, std::uint64_t size, const std::string& fileName,
                           std::int64_t largestPixelCount, const DecodeControl& control) {
    configureExrLibrary();
    checkExrHeaderSizes(stream, size, fileName);
    try {
        std::unique_ptr<Imf::MultiPartInputFile> file(
            new Imf::MultiPartInputFile(stream, Imf::globalThreadCount()));
        const Source source = chooseExrSource(*file, fileName, control.layer);
        const bool luminanceChroma = source.kind == Kind::LuminanceChroma && source.view == ExrView::Layer;
        const Imf::Header& header = file->header(source.part);
        const Placement placement = placementOf(header, fileName, largestPixelCount);
        try {
            control.sizeKnown(int(widthOf(placement.output)), int(heightOf(placement.output)));
        } catch (...) {
            throw CallerError{std::current_exception()};
        }
        // The RGBA interface, which converts luminance and chroma, reads a file's first part only.
        if (luminanceChroma && source.part != 0)
            throw ExrError(formatString("Unsupported OpenEXR file '%s': luminance/chroma channels in part %d",
                                        fileName, source.part));
        const RowConverter::Mode mode = conversionOf(source);
        const std::optional<Imath::M44f> primaries =
            mode == RowConverter::Mode::Grey ? std::nullopt : exrToRec709(header, fileName);
        RowConverter convert(mode, primaries);
        checkUndecodedChunks(*file, source.part, placement, fileName);
        DecodedImage image = displayImage(placement);
        if (const std::string note = exrSourceNote(source); !note.empty()) image.notes.push_back(note);
        image.layers = source.layers;
        image.shownLayer = source.shown;
        if (primaries) image.notes.push_back("converted from the file's primaries to Rec.709");
        image.placement = spherePlacementOf(header, placement);
        if (image.placement && image.placement->layout == SphereLayout::CubeMap)
            image.notes.push_back("cube map (envmap attribute)");
        else if (image.placement)
            image.notes.push_back(formatString("data window %d x %d placed in the %d x %d display window",
                                               widthOf(placement.output), heightOf(placement.output),
                                               widthOf(placement.display), heightOf(placement.display)));
        if (source.part == 0) {
            // A file's first part is read through the library's single-part interfaces, which also
            // report a part whose chunk table lacks entries as incomplete.
            const bool tiled = header.hasTileDescription();
            file.reset();
            stream.seekg(0);
            stream.clear();
            if (luminanceChroma) {
                readLuminanceChroma(stream, source, placement, convert, image, control, fileName);
            } else if (tiled) {
                Imf::TiledInputFile input(stream, Imf::globalThreadCount());
                readColourOrLuminance(input, source, placement, convert, image, control, fileName);
            } else {
                Imf::InputFile input(stream, Imf::globalThreadCount());
                readColourOrLuminance(input, source, placement, convert, image, control, fileName);
            }
        } else if (header.hasTileDescription()) {
            Imf::TiledInputPart input(*file, source.part);
            readColourOrLuminance(input, source, placement, convert, image, control, fileName);
        } else {
            Imf::InputPart input(*file, source.part);
            readColourOrLuminance(input, source, placement, convert, image, control, fileName);
        }
        if (!placement.anyShown()) reportRows(control, 1, 1);
        return image;
    } catch (const CallerError& caller) {
        std::rethrow_exception(caller.error);
    } catch (const ExrError&) {
        throw;
    } catch (const std::exception& e) {
        throw std::runtime_error(formatString("Failed to read OpenEXR file '%s': %s", fileName, e.what()));
    }
}

} // namespace

DecodedImage readExrImage(const std::string& fileName, const DecodeControl& control) {
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
        throw std::runtime_error(
            formatString("Failed to open file '%s': %s", fileName, std::strerror(errno)));
    file.seekg(0, std::ios::end);
    const std::uint64_t size = std::uint64_t(file.tellg());
    file.seekg(0);
    Imf::StdIFStream stream(file, fileName.c_str());
    return readExrStream(stream, size, fileName, largestExrPixelCount, control);
}

DecodedImage readExrImage(const std::uint8_t* data, std::size_t size, const std::string& fileName,
                          std::int64_t largestPixelCount, const DecodeControl& control) {
    MemoryStream stream(data, size, fileName);
    return readExrStream(stream, size, fileName, std::min(largestPixelCount, largestExrPixelCount), control);
}
