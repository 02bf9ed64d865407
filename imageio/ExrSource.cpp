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
#include <cctype>
#include <functional>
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

// The last dot-separated word of a layer's name, in lower case: Blender's multilayer files keep the
// rendered picture in a layer "Combined" of each view layer, other renderers in one named "beauty".
bool isRenderedPicture(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    std::string word = name.substr(dot == std::string::npos ? 0 : dot + 1);
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return word == "combined" || word == "beauty";
}

struct FileLayer {
    int part;
    std::string prefix;
    ExrChannelKind kind;
    ImageLayer layer;
};

// The views a layer offers, its own first: colour, luminance, then each channel alone.
std::vector<std::string> viewsOf(const Imf::ChannelList& channels, const std::string& prefix,
                                 ExrChannelKind kind) {
    std::vector<std::string> views;
    if (kind == ExrChannelKind::Colour || kind == ExrChannelKind::LuminanceChroma) views.push_back("RGB");
    if (kind == ExrChannelKind::Colour || kind == ExrChannelKind::Luminance) views.push_back("Y");
    for (auto channel = channels.begin(); channel != channels.end(); ++channel) {
        const std::string name = channel.name();
        const std::size_t dot = name.rfind('.');
        const std::string layer = dot == std::string::npos ? std::string() : name.substr(0, dot);
        const std::string own = dot == std::string::npos ? name : name.substr(dot + 1);
        if (layer == prefix && std::find(views.begin(), views.end(), own) == views.end()) views.push_back(own);
    }
    // Channels in the order people name them: R, G, B, A, then the others as the file lists them.
    const auto rank = [](const std::string& view) {
        const char* const first[] = {"RGB", "Y", "R", "G", "B", "A"};
        return std::find(std::begin(first), std::end(first), view) - std::begin(first);
    };
    std::stable_sort(views.begin(), views.end(),
                     [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    return views;
}

std::vector<FileLayer> layersOfFile(const Imf::MultiPartInputFile& file) {
    std::vector<FileLayer> layers;
    for (int part = 0; part < file.parts(); ++part) {
        const Imf::Header& header = file.header(part);
        if (header.hasType() && !Imf::isImage(header.type())) continue;
        const std::string partName =
            file.parts() == 1 ? std::string()
                              : header.hasName() ? header.name() : formatString("part %d", part + 1);
        for (const std::string& prefix : layersOf(header.channels())) {
            const ExrChannelKind kind = kindOf(header.channels(), prefix);
            std::string name = partName;
            if (!prefix.empty() && prefix != partName) name += (name.empty() ? "" : ".") + prefix;
            layers.push_back({part, prefix, kind, {name, viewsOf(header.channels(), prefix, kind)}});
        }
    }
    return layers;
}

// The layer shown when none is asked for.
std::size_t defaultLayer(const std::vector<FileLayer>& layers, bool singlePart) {
    const auto shows = [](const FileLayer& layer) { return layer.kind != ExrChannelKind::None; };
    const std::function<bool(const FileLayer&)> preferences[] = {
        [&](const FileLayer& layer) { return shows(layer) && singlePart && layer.prefix.empty(); },
        [&](const FileLayer& layer) { return shows(layer) && isRenderedPicture(layer.layer.name); },
        [&](const FileLayer& layer) { return shows(layer) && layer.prefix.empty(); },
        shows,
    };
    for (const auto& preferred : preferences)
        for (std::size_t i = 0; i < layers.size(); ++i)
            if (preferred(layers[i])) return i;
    return 0;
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

ExrSource chooseExrSource(const Imf::MultiPartInputFile& file, const std::string& fileName,
                          const LayerChoice& wanted) {
    const std::vector<FileLayer> fileLayers = layersOfFile(file);
    if (fileLayers.empty()) {
        for (int part = 0; part < file.parts(); ++part)
            if (file.header(part).hasType() && Imf::isDeepData(file.header(part).type()))
                throw ExrError(
                    formatString("Unsupported OpenEXR file '%s': deep images are not supported", fileName));
        throw ExrError(formatString("No channels in OpenEXR file '%s'", fileName));
    }
    ExrSource source;
    for (const FileLayer& layer : fileLayers)
        source.layers.push_back(layer.layer);
    LayerChoice choice = wanted;
    if (choice.isDefault()) choice.layer = fileLayers[defaultLayer(fileLayers, file.parts() == 1)].layer.name;
    try {
        source.shown = resolveLayerChoice(source.layers, choice, fileName);
    } catch (const std::runtime_error& missing) {
        throw ExrError(missing.what());
    }
    const FileLayer& shown = *std::find_if(fileLayers.begin(), fileLayers.end(), [&](const FileLayer& layer) {
        return layer.layer.name == source.shown.layer;
    });
    source.part = shown.part;
    source.layer = shown.prefix;
    source.kind = shown.kind;
    const std::string& view = source.shown.view;
    const bool hasChannel = file.header(shown.part).channels().findChannel(exrChannelName(shown.prefix,
                                                                                          view.c_str()));
    if (view == "RGB" || (view == "Y" && shown.kind == ExrChannelKind::Luminance)) {
        source.view = ExrView::Layer;
    } else if (view == "Y" && !hasChannel) {
        source.view = ExrView::LuminanceOfColour;
    } else {
        source.view = ExrView::Channel;
        source.channel = exrChannelName(shown.prefix, view.c_str());
    }
    return source;
}

std::string exrSourceNote(const ExrSource& source) {
    const bool ownView = !source.layers.empty() && [&] {
        for (const ImageLayer& layer : source.layers)
            if (layer.name == source.shown.layer) return layer.views.front() == source.shown.view;
        return true;
    }();
    if (source.layers.size() <= 1 && ownView && source.shown.layer.empty()) return {};
    std::string note = formatString("layer \"%s\"", layerTitle(source.shown.layer));
    if (source.view == ExrView::Channel)
        note += formatString(", channel %s as grey", source.shown.view);
    else if (source.view == ExrView::LuminanceOfColour)
        note += ", luminance Y of its colour";
    if (source.layers.size() > 1) {
        // Files of many parts name the first few.
        constexpr std::size_t named = 8;
        std::vector<ImageLayer> first(source.layers.begin(),
                                      source.layers.begin() + std::ptrdiff_t(std::min(named, source.layers.size())));
        note += formatString(" (of %d: %s%s)", source.layers.size(), layerList(first),
                             source.layers.size() > named ? ", ..." : "");
    }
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
