#pragma once

#include <Imath/ImathBox.h>
#include <Imath/ImathMatrix.h>
#include <ImfHeader.h>
#include <ImfMultiPartInputFile.h>

#include "ImageLayers.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// What the OpenEXR reader and the stored-value reader agree on: which part and layer of a file is
// shown, how its colours are converted, and how its chunks are laid out.

// Our own refusals, kept apart from the library's exceptions, which are wrapped with the file's name.
class ExrError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sizes the library's thread pool (KESTROVA_EXR_THREADS) and its header limits, once per process.
void configureExrLibrary();

inline std::int64_t widthOf(const Imath::Box2i& box) {
    return std::int64_t(box.max.x) - box.min.x + 1;
}
inline std::int64_t heightOf(const Imath::Box2i& box) {
    return std::int64_t(box.max.y) - box.min.y + 1;
}

// Channels shown from one layer: colour (any of R, G, B), else luminance Y, with or without chroma RY, BY.
enum class ExrChannelKind { None, Colour, Luminance, LuminanceChroma };

// A layer's channel: "R" of layer "diffuse" is "diffuse.R"; the unnamed layer's channels have bare names.
std::string exrChannelName(const std::string& layer, const char* name);

// How a layer's channels are shown: as the layer's kind says (colour, luminance, luminance/chroma), as the
// luminance of its colour, or one channel alone as grey.
enum class ExrView { Layer, LuminanceOfColour, Channel };

// The part and layer shown, and how.
struct ExrSource {
    int part = -1;
    std::string layer; // the channel names' prefix
    ExrChannelKind kind = ExrChannelKind::None;
    ExrView view = ExrView::Layer;
    std::string channel; // the full name of the channel shown alone
    // Every layer of the file's image parts, and the one shown with its view, as the user names them.
    std::vector<ImageLayer> layers;
    LayerChoice shown;
};

// The layer asked for (see resolveLayerChoice), or by default the unprefixed colour or luminance of a
// single-part file, else a layer named "beauty" or "Combined" (as Blender writes them), else the first
// unprefixed colour or luminance across parts, else the first layer with colour or luminance, else the
// first layer's first channel as grey. A layer is a part's channels with one prefix (the channel name up
// to its last dot); in a multi-part file its name starts with the part's. Throws ExrError when the file
// has no channels or no layer has the name asked for.
ExrSource chooseExrSource(const Imf::MultiPartInputFile& file, const std::string& fileName,
                          const LayerChoice& wanted = {});

// Names the layer shown, its view and the other layers; empty for a file of one layer shown as it is.
std::string exrSourceNote(const ExrSource& source);

// The matrix taking the file's RGB to Rec.709 RGB (Imath's row vectors), when its chromaticities
// attribute names other primaries or another white.
std::optional<Imath::M44f> exrToRec709(const Imf::Header& header, const std::string& fileName);

// The window of file pixels decoded into the image: the display window, or the data window alone when it
// lies wholly inside a 2:1 display window it does not fill (a part of a panorama, placed on the sphere).
Imath::Box2i exrDecodedWindow(const Imath::Box2i& data, const Imath::Box2i& display);

// Scan lines per chunk: rows read together so that no chunk is decoded twice; at least 1 and at most the
// data window's height, since a damaged header may claim any tile size.
std::int64_t exrLinesPerChunk(const Imf::Header& header);
