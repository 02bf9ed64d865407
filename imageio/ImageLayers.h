#pragma once

#include <string>
#include <vector>

// The layers a file holds (an OpenEXR file's parts and channel-name prefixes) and the views each offers:
// "RGB" (its colour), "Y" (luminance: of its colour, or its luminance channel) and each of its channels
// alone as grey, by its name within the layer ("Z", "A").
struct ImageLayer {
    // As the user names it: "beauty", "diffuse.albedo" (part "diffuse" of a multi-part file, channels
    // "albedo.*"); empty for the unprefixed channels of a single-part file.
    std::string name;
    // The first is the layer's own view, shown when none is asked for.
    std::vector<std::string> views;
};

// What to show of a file with layers. An empty layer name with no view asks for the file's default layer.
struct LayerChoice {
    std::string layer;
    std::string view; // empty: the layer's own view
    bool operator==(const LayerChoice& other) const { return layer == other.layer && view == other.view; }
    bool operator!=(const LayerChoice& other) const { return !(*this == other); }
    bool isDefault() const { return layer.empty() && view.empty(); }
};

// The name a menu and a message give a layer: its name, or "(no prefix)" for the unprefixed channels.
std::string layerTitle(const std::string& name);

// The choice a typed name asks for (as --layer takes it): a layer by name ("beauty"), else a channel of a
// layer as grey ("beauty.A", or "Z" for an unprefixed channel), the title "(no prefix)" included. Empty
// view for a whole layer. Throws std::runtime_error naming fileName and listing the layers when no layer
// or channel has that name.
LayerChoice layerChoiceByName(const std::vector<ImageLayer>& layers, const std::string& typed,
                              const std::string& fileName);

// The choice resolved against the layers: its layer (a name as layerChoiceByName takes it when no view is
// given) and a view the layer offers, its own view when none is given. Throws as layerChoiceByName does,
// and for a view the layer does not offer.
LayerChoice resolveLayerChoice(const std::vector<ImageLayer>& layers, const LayerChoice& choice,
                               const std::string& fileName);

// The layer `steps` layers on from the shown one (wrapping), in its own view (named); and the shown layer in its
// next view (wrapping). A shown layer not among the layers counts as the first; an empty view as the
// layer's own.
LayerChoice steppedLayer(const std::vector<ImageLayer>& layers, const LayerChoice& shown, int steps);
LayerChoice nextLayerView(const std::vector<ImageLayer>& layers, const LayerChoice& shown);

// The layers' titles, separated by commas.
std::string layerList(const std::vector<ImageLayer>& layers);
