#pragma once

#include <Imath/ImathBox.h>
#include <Imath/ImathMatrix.h>
#include <ImfHeader.h>
#include <ImfMultiPartInputFile.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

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

// The part and layer shown.
struct ExrSource {
    int part = -1;
    std::string layer;
    ExrChannelKind kind = ExrChannelKind::None;
};

// The first layer with colour or luminance, across parts, preferring the unnamed layer, then "Combined"
// (a layer is the part of a channel name before its last dot). Throws ExrError when there is none.
ExrSource chooseExrSource(const Imf::MultiPartInputFile& file, const std::string& fileName);

// Names the part (of several) and the layer shown; empty for a single part's unnamed layer.
std::string exrSourceNote(const Imf::MultiPartInputFile& file, const ExrSource& source);

// The matrix taking the file's RGB to Rec.709 RGB (Imath's row vectors), when its chromaticities
// attribute names other primaries or another white.
std::optional<Imath::M44f> exrToRec709(const Imf::Header& header, const std::string& fileName);

// The window of file pixels decoded into the image: the display window, or the data window alone when it
// lies wholly inside a 2:1 display window it does not fill (a part of a panorama, placed on the sphere).
Imath::Box2i exrDecodedWindow(const Imath::Box2i& data, const Imath::Box2i& display);

// Scan lines per chunk: rows read together so that no chunk is decoded twice; at least 1 and at most the
// data window's height, since a damaged header may claim any tile size.
std::int64_t exrLinesPerChunk(const Imf::Header& header);
