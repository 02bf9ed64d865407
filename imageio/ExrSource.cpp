#include "ExrSource.h"

#include "ExrHeaderCheck.h"
#include "ExrThreads.h"
#include "FormatString.h"

#include <ImfChannelList.h>
#include <ImfChromaticities.h>
#include <ImfPartType.h>
#include <ImfStandardAttributes.h>
#include <ImfThreading.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>

namespace {

// Data windows and tiles larger than these are refused by the library while it reads the header, before
// it sizes its offset tables and line buffers: a few bytes claiming a huge image then cost nothing.
// Wider than any panorama whose RGBE pixels fit in 2^31 bytes; tiles as large as any writer uses.
constexpr int largestDataSide = 1 << 17;
constexpr int largestTileSide = 1 << 12;

ExrChannelKind kindOf(const Imf::ChannelList& channels, const std::string& layer) {
    const auto has = [&](const char* name) {
        return channels.findChannel(exrChannelName(layer, name)) != nullptr;
    };
    if (has("R") || has("G") || has("B")) return ExrChannelKind::Colour;
    if (!has("Y")) return ExrChannelKind::None;
    return has("RY") || has("BY") ? ExrChannelKind::LuminanceChroma : ExrChannelKind::Luminance;
}

// The layers of a part's channels (a channel's layer is its name up to the last dot), unnamed first, then
// in the channel list's alphabetical order.
std::set<std::string> layersOf(const Imf::ChannelList& channels) {
    std::set<std::string> layers;
    for (auto channel = channels.begin(); channel != channels.end(); ++channel) {
        const std::string name = channel.name();
        const std::size_t dot = name.rfind('.');
        layers.insert(dot == std::string::npos ? std::string() : name.substr(0, dot));
    }
    return layers;
}

// Blender's multilayer files keep the rendered picture in a layer "Combined" of each view layer.
bool isCombined(const std::string& layer) {
    const std::size_t dot = layer.rfind('.');
    return layer.substr(dot == std::string::npos ? 0 : dot + 1) == "Combined";
}

} // namespace

void configureExrLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        Imf::setGlobalThreadCount(exrThreadCount(std::getenv("KESTROVA_EXR_THREADS")));
        Imf::Header::setMaxImageSize(largestDataSide, largestDataSide);
        Imf::Header::setMaxTileSize(largestTileSide, largestTileSide);
    });
}

// A layer's channel: "R" of layer "diffuse" is "diffuse.R"; the unnamed layer's channels have bare names.
std::string exrChannelName(const std::string& layer, const char* name) {
    return layer.empty() ? std::string(name) : layer + "." + name;
}

// The first layer with colour or luminance, across parts, preferring the unnamed layer, then "Combined".
ExrSource chooseExrSource(const Imf::MultiPartInputFile& file, const std::string& fileName) {
    ExrSource unnamed, combined, first;
    bool deep = false;
    for (int part = 0; part < file.parts(); ++part) {
        const Imf::Header& header = file.header(part);
        if (header.hasType() && !Imf::isImage(header.type())) {
            deep = deep || Imf::isDeepData(header.type());
            continue;
        }
        for (const std::string& layer : layersOf(header.channels())) {
            const ExrSource source{part, layer, kindOf(header.channels(), layer)};
            if (source.kind == ExrChannelKind::None) continue;
            if (layer.empty() && unnamed.part < 0) unnamed = source;
            if (isCombined(layer) && combined.part < 0) combined = source;
            if (first.part < 0) first = source;
        }
    }
    for (const ExrSource* source : {&unnamed, &combined, &first})
        if (source->part >= 0) return *source;
    if (deep)
        throw ExrError(
            formatString("Unsupported OpenEXR file '%s': deep images are not supported", fileName));
    throw ExrError(formatString("No colour or luminance channels in OpenEXR file '%s'", fileName));
}

// Names the part (of several) and the layer shown; empty for a single part's unnamed layer.
std::string exrSourceNote(const Imf::MultiPartInputFile& file, const ExrSource& source) {
    std::string note;
    if (file.parts() > 1) {
        note = formatString("part %d", source.part + 1);
        if (file.header(source.part).hasName())
            note += formatString(" \"%s\"", file.header(source.part).name());
    }
    if (!source.layer.empty()) note += formatString("%slayer \"%s\"", note.empty() ? "" : ", ", source.layer);
    return note;
}

// The matrix taking the file's RGB to Rec.709 RGB (Imath's row vectors), when its chromaticities
// attribute names other primaries or another white.
std::optional<Imath::M44f> exrToRec709(const Imf::Header& header, const std::string& fileName) {
    if (!Imf::hasChromaticities(header)) return std::nullopt;
    const Imf::Chromaticities& file = Imf::chromaticities(header);
    const Imf::Chromaticities rec709;
    const auto same = [](const Imath::V2f& a, const Imath::V2f& b) {
        return std::abs(a.x - b.x) < 1e-4f && std::abs(a.y - b.y) < 1e-4f;
    };
    if (same(file.red, rec709.red) && same(file.green, rec709.green) && same(file.blue, rec709.blue) &&
        same(file.white, rec709.white))
        return std::nullopt;
    const Imath::M44f matrix = Imf::RGBtoXYZ(file, 1) * Imf::XYZtoRGB(rec709, 1);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            if (!std::isfinite(matrix[row][column]))
                throw ExrError(formatString("Invalid chromaticities in OpenEXR file '%s'", fileName));
    return matrix;
}

// Scan lines per chunk: rows read together so that no chunk is decoded twice; at least 1 and at most the
// data window's height, since a damaged header may claim any tile size.
std::int64_t exrLinesPerChunk(const Imf::Header& header) {
    const std::int64_t lines = header.hasTileDescription() ? std::int64_t(header.tileDescription().ySize)
                                                           : linesPerExrChunk(header.compression());
    return std::max<std::int64_t>(1, std::min(heightOf(header.dataWindow()), lines));
}
Imath::Box2i exrDecodedWindow(const Imath::Box2i& data, const Imath::Box2i& display) {
    const bool dataInside = data.min.x >= display.min.x && data.min.y >= display.min.y &&
                            data.max.x <= display.max.x && data.max.y <= display.max.y;
    const bool same = data.min == display.min && data.max == display.max;
    return widthOf(display) == 2 * heightOf(display) && dataInside && !same ? data : display;
}
