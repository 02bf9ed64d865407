// The layers of OpenEXR files: every part and channel-name prefix is listed and can be decoded alone, in
// colour, as luminance or one channel as grey; the default layer; layers named as --layer takes them;
// stepping through layers and views; the file's own values of the layer and view shown.
#include "ExrReader.h"

#include "ExrFixtures.h"
#include "ImageLayers.h"
#include "ImageLoad.h"
#include "StoredPixelReader.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace exrfixtures;

constexpr int width = 12, height = 7;
// Imath boxes include their maximum corner, so 12 by 7 pixels end at (11, 6).
const Imath::Box2i window({0, 0}, {width - 1, height - 1});
constexpr std::size_t pixelCount = std::size_t(width) * height;

std::vector<std::uint8_t> pixelsOf(const DecodedImage& image) {
    return std::vector<std::uint8_t>(image.pixels.data(), image.pixels.data() + image.pixels.size());
}

// Files whose every channel holds values of its own, kept by full channel name (the part's name first
// in a multi-part file: "depth/Z").
class ExrLayers : public ::testing::Test {
protected:
    void SetUp() override {
        renderer = write("renderer.exr",
                         {{"", {"albedo.R", "albedo.G", "albedo.B", "beauty.R", "beauty.G", "beauty.B", "beauty.A",
                                "Z"}}});
        // The part diffuse repeats its own name as the prefix and is still listed as "diffuse";
        // passes holds two prefixes, which become the layers passes.albedo and passes.emission;
        // beauty and depth have unprefixed channels and go by the part's name alone.
        parts = write("parts.exr", {{"diffuse", {"diffuse.R", "diffuse.G", "diffuse.B"}},
                                    {"beauty", {"R", "G", "B", "A"}},
                                    {"passes", {"albedo.R", "albedo.G", "albedo.B", "emission.R", "emission.G",
                                                "emission.B"}},
                                    {"depth", {"Z"}}});
    }

    struct PartChannels {
        std::string part;
        std::vector<std::string> channels;
    };
    // Writes one file into the test's directory and returns its path. Each channel's noise is
    // remembered in values under "file:part/channel", from which a test can work out what a layer
    // should show. The part is empty in single-part files: "renderer.exr:/Z", but
    // "parts.exr:depth/Z".
    std::string write(const std::string& name, const std::vector<PartChannels>& channelsOfParts) {
        std::vector<Part> written;
        for (const PartChannels& part : channelsOfParts) {
            Layout layout;
            // The values reach up to 2^40, far above 65504, the largest finite half; 32-bit
            // channels keep them exactly.
            layout.type = Imf::FLOAT;
            layout.channels = part.channels;
            layout.dataWindow = layout.displayWindow = window;
            std::vector<float> interleaved(pixelCount * part.channels.size());
            for (std::size_t c = 0; c < part.channels.size(); ++c) {
                std::vector<float>& own = values[name + ":" + part.part + "/" + part.channels[c]];
                // The map entry for this channel exists by now, so the size used as the seed
                // already counts it. Seeds thus run 1, 2, 3 and on across the files of a test as
                // long as each key is new. With equal seeds the channels would hold equal values,
                // and a reader that mixed them up would go unnoticed.
                own = spreadValues(pixelCount, unsigned(values.size()), true);
                // Channels lie side by side within a pixel: beauty.R is number 3 of the 8 in
                // renderer.exr, so its value for pixel 2 goes to 2 * 8 + 3 = 19.
                for (std::size_t i = 0; i < pixelCount; ++i)
                    interleaved[i * part.channels.size() + c] = own[i];
            }
            written.push_back({part.part, layout, interleaved});
        }
        const std::string path = (directory.path / name).string();
        if (written.size() == 1)
            writeExr(path, written[0].layout, written[0].values);
        else
            writeMultiPartExr(path, written);
        return path;
    }

    // A channel's values, zeros for a channel the file does not have.
    std::vector<float> channel(const std::string& key) const {
        // The test of every view relies on the zeros: it fetches R, G and B even for a layer such
        // as depth, which has only Z.
        const auto found = values.find(key);
        return found == values.end() ? std::vector<float>(pixelCount, 0.0f) : found->second;
    }

    TemporaryDirectory directory;
    std::map<std::string, std::vector<float>> values;
    std::string renderer, parts;
};

// An empty view in the choice leaves the view to the reader, and the layer may then also be a
// layer and channel joined, such as "beauty.A".
DecodedImage readLayer(const std::string& path, const LayerChoice& choice) {
    DecodeControl control;
    control.layer = choice;
    return readExrImage(path, control);
}

TEST_F(ExrLayers, EveryPartAndPrefixIsListedWithItsViews) {
    struct Case {
        std::string file;
        std::vector<std::pair<std::string, std::vector<std::string>>> layers;
    };
    // RGB and Y are offered where R, G and B are present and come before the single channels.
    // Order is part of the comparison: parts as they stand in the file, the unprefixed layer ahead
    // of the prefixes.
    const std::vector<Case> cases = {
        {renderer,
         {{"", {"Z"}},
          {"albedo", {"RGB", "Y", "R", "G", "B"}},
          {"beauty", {"RGB", "Y", "R", "G", "B", "A"}}}},
        {parts,
         {{"diffuse", {"RGB", "Y", "R", "G", "B"}},
          {"beauty", {"RGB", "Y", "R", "G", "B", "A"}},
          {"passes.albedo", {"RGB", "Y", "R", "G", "B"}},
          {"passes.emission", {"RGB", "Y", "R", "G", "B"}},
          {"depth", {"Z"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const DecodedImage image = readExrImage(c.file);
        std::vector<std::pair<std::string, std::vector<std::string>>> listed;
        for (const ImageLayer& layer : image.layers)
            listed.emplace_back(layer.name, layer.views);
        EXPECT_EQ(listed, c.layers);
    }
}

// Every view of every layer of both files draws the values of its own channels: R, G, B as colour,
// their Rec. 709 luminance as grey, or one channel as grey; the image says what it shows.
TEST_F(ExrLayers, EveryViewOfEveryLayerDrawsItsOwnChannels) {
    for (const auto& [path, stem, multiPart] :
         {std::tuple{renderer, std::string("renderer.exr"), false}, std::tuple{parts, std::string("parts.exr"), true}}) {
        // This read serves only for its list of layers. One absent from the list would not be
        // tried here; the listing test above covers that.
        const DecodedImage listing = readExrImage(path);
        for (const ImageLayer& layer : listing.layers)
            for (const std::string& view : layer.views) {
                SCOPED_TRACE(layer.name + " " + view);
                // The channels' keys: the part is the name's first word in a multi-part file.
                std::string part, prefix = layer.name;
                // Splits at the first dot: "passes.emission" is part passes with prefix emission.
                // In a single-part file the part stays empty and the whole layer name is the
                // prefix.
                if (multiPart) {
                    const std::size_t dot = layer.name.find('.');
                    part = layer.name.substr(0, dot);
                    prefix = dot == std::string::npos ? std::string() : layer.name.substr(dot + 1);
                    // For "diffuse" there is no key "parts.exr:diffuse/R", but
                    // "parts.exr:diffuse/diffuse.R" exists, so the part's name is the prefix too.
                    // "depth" has neither key and keeps the empty prefix, which leads to
                    // "parts.exr:depth/Z".
                    if (!values.count(stem + ":" + part + "/" + prefix + (prefix.empty() ? "" : ".") + "R") &&
                        values.count(stem + ":" + part + "/" + part + ".R"))
                        prefix = part;
                }
                // A lambda may not capture a structured binding before C++20: the stem is copied.
                const auto key = [&, fileStem = std::string(stem)](const std::string& own) {
                    return fileStem + ":" + part + "/" + (prefix.empty() ? own : prefix + "." + own);
                };
                const std::vector<float> r = channel(key("R")), g = channel(key("G")), b = channel(key("B"));
                std::vector<float> rgb(pixelCount * 3);
                for (std::size_t i = 0; i < pixelCount; ++i) {
                    float shown[3] = {r[i], g[i], b[i]};
                    // Neither file stores a channel called Y, so this view is computed from the
                    // three colours. The images are compared byte for byte, so weights or rounding
                    // that differ from the reader's can make the test fail.
                    if (view == "Y")
                        shown[0] = shown[1] = shown[2] = 0.2126f * r[i] + 0.7152f * g[i] + 0.0722f * b[i];
                    else if (view != "RGB")
                        shown[0] = shown[1] = shown[2] = channel(key(view))[i];
                    std::copy(shown, shown + 3, rgb.begin() + std::ptrdiff_t(3 * i));
                }
                const DecodedImage image = readLayer(path, {layer.name, view});
                EXPECT_EQ(pixelsOf(image), expectedRgbe(rgb, window, window));
                EXPECT_EQ(image.shownLayer, (LayerChoice{layer.name, view}));
                // Fatal when empty, because front() needs an element.
                ASSERT_FALSE(image.notes.empty());
                EXPECT_NE(image.notes.front().find("layer \"" + layerTitle(layer.name) + "\""), std::string::npos)
                    << image.notes.front();
            }
    }
}

TEST_F(ExrLayers, TheDefaultIsTheUnprefixedColourElseBeautyElseTheFirstWithColour) {
    const std::string depthOnly = write("depth.exr", {{"", {"Z"}}});
    const std::string colourAndBeauty = write("both.exr", {{"", {"R", "G", "B", "beauty.R", "beauty.G", "beauty.B"}}});
    const std::string firstColour = write("passes.exr", {{"", {"mask.A", "specular.R", "specular.G", "specular.B",
                                                               "zdiffuse.R", "zdiffuse.G", "zdiffuse.B"}}});
    struct Case {
        std::string file;
        LayerChoice shown;
        std::string note;
    };
    // In renderer.exr the unprefixed layer has only Z, so beauty is next in line; in parts.exr
    // beauty wins although diffuse comes earlier and has colour. In passes.exr mask is passed
    // over, as it holds only A, which leaves specular. A file with one layer gets no note.
    const std::vector<Case> cases = {
        {renderer, {"beauty", "RGB"}, "layer \"beauty\" (of 3: (no prefix), albedo, beauty)"},
        {parts, {"beauty", "RGB"}, "layer \"beauty\" (of 5: diffuse, beauty, passes.albedo, passes.emission, depth)"},
        {depthOnly, {"", "Z"}, ""},
        {colourAndBeauty, {"", "RGB"}, "layer \"(no prefix)\" (of 2: (no prefix), beauty)"},
        {firstColour, {"specular", "RGB"}, "layer \"specular\" (of 3: mask, specular, zdiffuse)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const DecodedImage image = readExrImage(c.file);
        EXPECT_EQ(image.shownLayer, c.shown);
        EXPECT_EQ(image.notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
    }
    // A depth map alone is drawn as grey: its values, not black.
    std::vector<float> grey;
    for (float z : channel("depth.exr:/Z"))
        grey.insert(grey.end(), {z, z, z});
    EXPECT_EQ(pixelsOf(readExrImage(depthOnly)), expectedRgbe(grey, window, window));
}

// Names as --layer takes them: a layer, a channel of a layer, an unprefixed channel, the unprefixed
// layer's title; a name that is none of these is refused with the file's layers named.
TEST_F(ExrLayers, NamesAsTypedAndAMissingNameListsTheLayers) {
    struct Case {
        std::string file;
        std::string typed;
        LayerChoice shown;
    };
    // A dot does not settle where the layer ends: "passes.emission" is a layer as it stands, while
    // "passes.emission.G" is a channel of it. A layer named without a view opens on its first one,
    // which is Z for "(no prefix)".
    const std::vector<Case> cases = {
        {renderer, "albedo", {"albedo", "RGB"}},
        {renderer, "beauty.A", {"beauty", "A"}},
        {renderer, "Z", {"", "Z"}},
        {renderer, "(no prefix)", {"", "Z"}},
        {renderer, "albedo.Y", {"albedo", "Y"}},
        {parts, "passes.emission", {"passes.emission", "RGB"}},
        {parts, "passes.emission.G", {"passes.emission", "G"}},
        {parts, "depth.Z", {"depth", "Z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(readLayer(c.file, {c.typed, {}}).shownLayer, c.shown);
    }
    // Layer beauty and channel Z both exist, but not together. "passes" names a part, not a layer,
    // since its channels all sit under two prefixes. In the last case only the view is missing, so
    // the message lists that layer's views instead of the layers.
    const struct {
        std::string file;
        LayerChoice asked;
        std::string message;
    } missing[] = {
        {renderer, {"specular", {}},
         "No layer or channel 'specular' in '" + renderer + "'; its layers are: (no prefix), albedo, beauty"},
        {renderer, {"beauty.Z", {}},
         "No layer or channel 'beauty.Z' in '" + renderer + "'; its layers are: (no prefix), albedo, beauty"},
        {parts, {"passes", {}},
         "No layer or channel 'passes' in '" + parts +
             "'; its layers are: diffuse, beauty, passes.albedo, passes.emission, depth"},
        {renderer, {"albedo", "A"}, "No view 'A' of layer 'albedo' in '" + renderer + "'; it has: RGB, Y, R, G, B"},
    };
    for (const auto& m : missing) {
        SCOPED_TRACE(m.asked.layer);
        try {
            readLayer(m.file, m.asked);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), m.message);
        }
    }
    // Through the loader, the same words as the file's fault.
    DecodeControl control;
    control.layer = {"specular", {}};
    try {
        loadImageFile(renderer, control);
        ADD_FAILURE() << "no error";
    } catch (const ImageFileError& error) {
        // Only the list of layers is searched for, so the loader is free to word the rest of the
        // reason.
        EXPECT_NE(error.reason().find("its layers are: (no prefix), albedo, beauty"), std::string::npos)
            << error.reason();
    }
}

TEST(ImageLayers, SteppingWrapsAndViewsCycleWithinTheLayer) {
    const std::vector<ImageLayer> layers = {{"", {"Z"}}, {"albedo", {"RGB", "Y", "R"}}, {"beauty", {"RGB", "A"}}};
    struct Case {
        LayerChoice shown;
        int steps;
        LayerChoice stepped; // by steppedLayer
        LayerChoice nextView;
    };
    // Steps count modulo 3: one back from index 0 lands on 2, where a plain % in C++ would leave
    // -1; 1 + 2 = 3 and 1 - 4 = -3 both wrap to 0. A step opens the target's first view, even with
    // 0 steps. An empty view counts as the first, so the next one in beauty is A.
    const std::vector<Case> cases = {
        {{"", "Z"}, 1, {"albedo", "RGB"}, {"", "Z"}},
        {{"", "Z"}, -1, {"beauty", "RGB"}, {"", "Z"}},
        {{"albedo", "Y"}, 2, {"", "Z"}, {"albedo", "R"}},
        {{"albedo", "R"}, -4, {"", "Z"}, {"albedo", "RGB"}},
        {{"beauty", ""}, 0, {"beauty", "RGB"}, {"beauty", "A"}},
        // A layer the list does not have counts as the first.
        {{"gone", "X"}, 1, {"albedo", "RGB"}, {"", "Z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.layer + " " + c.shown.view + " " + std::to_string(c.steps));
        EXPECT_EQ(steppedLayer(layers, c.shown, c.steps), c.stepped);
        EXPECT_EQ(nextLayerView(layers, c.shown), c.nextView);
    }
}

// The readout's values are those of the layer and view shown, exact as stored.
TEST_F(ExrLayers, StoredValuesAreThoseOfTheLayerAndViewShown) {
    struct Case {
        std::string file;
        LayerChoice shown;
        std::vector<std::string> channels; // the keys of the channels given
        std::vector<std::string> names;
    };
    // The empty choice means the default layer, beauty here. View Y gives the three stored
    // channels it is computed from, not the luminance. The names keep the prefix but leave out the
    // part, so passes.emission gives "emission.R".
    const std::vector<Case> cases = {
        {renderer, {}, {"renderer.exr:/beauty.R", "renderer.exr:/beauty.G", "renderer.exr:/beauty.B"},
         {"beauty.R", "beauty.G", "beauty.B"}},
        {renderer, {"", "Z"}, {"renderer.exr:/Z"}, {"Z"}},
        {renderer, {"beauty", "A"}, {"renderer.exr:/beauty.A"}, {"beauty.A"}},
        {renderer, {"albedo", "Y"}, {"renderer.exr:/albedo.R", "renderer.exr:/albedo.G", "renderer.exr:/albedo.B"},
         {"albedo.R", "albedo.G", "albedo.B"}},
        {parts, {"depth", "Z"}, {"parts.exr:depth/Z"}, {"Z"}},
        {parts, {"passes.emission", "RGB"},
         {"parts.exr:passes/emission.R", "parts.exr:passes/emission.G", "parts.exr:passes/emission.B"},
         {"emission.R", "emission.G", "emission.B"}},
    };
    const int x = 7, y = 4;
    // Values are kept row by row, so this is 4 * 12 + 7 = 55.
    const std::size_t at = std::size_t(y) * width + x;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.shown.layer + " " + c.shown.view);
        const StoredPixel pixel = openExrValues(c.file, c.shown)->pixel(x, y);
        ASSERT_EQ(pixel.state, StoredPixel::State::Values) << pixel.reason;
        // The loop indexes by the expected count, so a differing number of channels must end the
        // test here.
        ASSERT_EQ(pixel.channels.size(), c.channels.size());
        for (std::size_t k = 0; k < c.channels.size(); ++k) {
            EXPECT_EQ(pixel.channels[k].name, c.names[k]);
            // Every float value converts to double without loss, so no tolerance is needed.
            EXPECT_EQ(pixel.channels[k].value, double(channel(c.channels[k])[at]));
            // The text must carry enough digits to parse back to the same float; 9 significant
            // ones are enough for any 32-bit float.
            EXPECT_EQ(std::strtof(pixel.channels[k].text.c_str(), nullptr), channel(c.channels[k])[at]);
        }
    }
}

} // namespace
