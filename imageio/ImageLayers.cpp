/*
 * Turns typed or stepped choices of an image's layer and view into choices that name entries of
 * the file's layer list. Typed text goes through layerChoiceByName, which resolveLayerChoice calls
 * when no view is given before it settles the view and checks that the layer offers it. Stepping
 * never throws for an unknown name: it starts from the first entry instead. No state is kept
 * between calls.
 */
#include "ImageLayers.h"

#include "FormatString.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Both shown as a title and accepted as typed input, so a title copied from the error message's
// list finds its layer.
const char* const noPrefix = "(no prefix)";

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Also 0 for an empty list, so callers must rule that out before indexing.
std::size_t indexOf(const std::vector<ImageLayer>& layers, const LayerChoice& shown) {
    const auto found = std::find_if(layers.begin(), layers.end(),
                                    [&](const ImageLayer& layer) { return layer.name == shown.layer; });
    return found == layers.end() ? 0 : std::size_t(found - layers.begin());
}

// i + steps, wrapped into 0 .. count - 1.
std::size_t wrapped(std::size_t i, int steps, std::size_t count) {
    // Signed arithmetic, because % keeps the sign of a negative sum: from 0, -1 step among 3 gives
    // -1, then 2 after adding n. A count of 0 would divide by zero.
    const long long n = static_cast<long long>(count);
    return std::size_t(((static_cast<long long>(i) + steps) % n + n) % n);
}

} // namespace

std::string layerTitle(const std::string& name) {
    return name.empty() ? noPrefix : name;
}

std::string layerList(const std::vector<ImageLayer>& layers) {
    std::vector<std::string> titles;
    for (const ImageLayer& layer : layers)
        titles.push_back(layerTitle(layer.name));
    return joined(titles);
}

LayerChoice layerChoiceByName(const std::vector<ImageLayer>& layers, const std::string& typed,
                              const std::string& fileName) {
    const auto named = [&](const std::string& name) {
        return std::find_if(layers.begin(), layers.end(), [&](const ImageLayer& layer) {
            return layer.name == name || (name == noPrefix && layer.name.empty());
        });
    };
    // The whole text is tried first, so a layer named "diffuse.albedo" wins over a channel
    // "albedo" of layer "diffuse".
    if (const auto layer = named(typed); layer != layers.end()) return {layer->name, {}};
    // A layer's name may hold dots itself: the channel is what follows the last one.
    const std::size_t dot = typed.rfind('.');
    // Without a dot the layer name stays empty, so "Z" is sought in the unprefixed layer;
    // "diffuse.albedo.R" splits into "diffuse.albedo" and "R".
    const std::string layerName = dot == std::string::npos ? std::string() : typed.substr(0, dot);
    const std::string channel = dot == std::string::npos ? typed : typed.substr(dot + 1);
    if (const auto layer = named(layerName); layer != layers.end() && !channel.empty() &&
                                             std::count(layer->views.begin(), layer->views.end(), channel))
        return {layer->name, channel};
    throw std::runtime_error(formatString("No layer or channel '%s' in '%s'; its layers are: %s", typed,
                                          fileName, layerList(layers)));
}

LayerChoice resolveLayerChoice(const std::vector<ImageLayer>& layers, const LayerChoice& choice,
                               const std::string& fileName) {
    LayerChoice resolved = choice;
    // The lookup may fill in the view too: "beauty.A" becomes layer "beauty" with view "A".
    if (choice.view.empty()) resolved = layerChoiceByName(layers, choice.layer, fileName);
    const auto layer = std::find_if(layers.begin(), layers.end(),
                                    [&](const ImageLayer& each) { return each.name == resolved.layer; });
    if (layer == layers.end()) return layerChoiceByName(layers, choice.layer, fileName);
    // A layer without views leaves this empty, and the check below then throws.
    if (resolved.view.empty() && !layer->views.empty()) resolved.view = layer->views.front();
    if (!std::count(layer->views.begin(), layer->views.end(), resolved.view))
        throw std::runtime_error(formatString("No view '%s' of layer '%s' in '%s'; it has: %s", resolved.view,
                                              layerTitle(layer->name), fileName, joined(layer->views)));
    return resolved;
}

LayerChoice steppedLayer(const std::vector<ImageLayer>& layers, const LayerChoice& shown, int steps) {
    if (layers.empty()) return shown;
    // The view is given: a choice without one, of the unprefixed layer, would ask for the file's default.
    const ImageLayer& layer = layers[wrapped(indexOf(layers, shown), steps, layers.size())];
    return {layer.name, layer.views.empty() ? std::string() : layer.views.front()};
}

LayerChoice nextLayerView(const std::vector<ImageLayer>& layers, const LayerChoice& shown) {
    if (layers.empty()) return shown;
    const ImageLayer& layer = layers[indexOf(layers, shown)];
    if (layer.views.empty()) return {layer.name, {}};
    const auto view = std::find(layer.views.begin(), layer.views.end(), shown.view);
    // An empty or unknown view counts as index 0, so with views "RGB", "Y", "Z" the next is "Y"; a
    // single view yields itself.
    const std::size_t at = view == layer.views.end() ? 0 : std::size_t(view - layer.views.begin());
    return {layer.name, layer.views[wrapped(at, 1, layer.views.size())]};
}
