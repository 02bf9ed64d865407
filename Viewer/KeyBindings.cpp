/*
 * Holds the table of keys and mouse actions with their effects, and derives other forms from it:
 * commands with one key each, a plain list of a binding's keys, and a Markdown table. The entries
 * are text alone; nothing here acts on a key. The functions change neither the table nor the
 * binding they are given, so they may be called in any order. One entry stands for seven digit
 * keys and is recognised by comparing its text with digitRange, so the two spellings must stay
 * equal.
 */
#include "KeyBindings.h"

namespace {

// The zoom steps' keys, one binding for seven keys.
constexpr std::string_view digitRange = "1 to 7";

} // namespace

// The table is built at the first call and kept until the program ends, so callers may hold on to
// the reference.
const std::vector<KeyBinding>& keyBindings() {
    using Input = KeyBinding::Input;
    // Each entry gives the kind of input, its keys, a sentence on the effect and, where its keys
    // do different things, one command name per key. Names pair with keys by position, so both
    // lists must keep the same order: "Lower the exposure" goes with the comma, "Raise the
    // exposure" with the dot. Without names the keys are alternatives for one command, and
    // keyCommands() gives the first of them: of h, ?, space and F1 that is h. Case matters: t and
    // T are separate entries.
    static const std::vector<KeyBinding> bindings = {
        {Input::key, {"+", "-"}, "Zoom in, zoom out.", {"Zoom in", "Zoom out"}},
        {Input::key, {"0"}, "Fit the whole image."},
        {Input::key,
         {"1 to 7"},
         "Zoom 1x, 2x, 4x, 8x, 16x, 32x, 64x: from 8x the flat view shows crisp pixels and a grid, from 32x "
         "each pixel's values.",
         {"Zoom 1x", "Zoom 2x", "Zoom 4x", "Zoom 8x", "Zoom 16x", "Zoom 32x", "Zoom 64x"}},
        {Input::key,
         {",", "."},
         "Lower and raise the exposure of an HDR image.",
         {"Lower the exposure", "Raise the exposure"}},
        {Input::key,
         {"t", "Ctrl+T"},
         "Tone curve on or off: the curve picked last (Reinhard at first), or plain sRGB clipped."},
        {Input::key,
         {"T"},
         "Next tone curve: sRGB (clipped), gamma, Reinhard (luminance), ACES filmic (Narkowicz's fit), "
         "Khronos PBR neutral."},
        {Input::key,
         {"j", "k"},
         "Lower and raise the gamma curve's exponent: by 0.1, from 0.2 to 5 (2.2 at first); this picks the gamma "
         "curve.",
         {"Lower the gamma", "Raise the gamma"}},
        {Input::key,
         {"J", "K"},
         "Lower and raise the offset: added to the linear values before the tone curve, by 0.005.",
         {"Lower the offset", "Raise the offset"}},
        {Input::key, {"p"}, "Switch between the flat and the perspective view."},
        {Input::key,
         {"P"},
         "Next projection: flat, perspective, overview, stereographic (up to 300 degrees across; looking "
         "down, a little planet), equisolid fisheye (up to 360), Pannini (up to 170; verticals stay "
         "straight)."},
        {Input::key, {"s"}, "Whole-sphere overview."},
        {Input::key,
         {"Ctrl+S"},
         "Save the view as the window shows it (projection, exposure, tone mapping) as PNG, at the window's "
         "size."},
        {Input::key,
         {"Ctrl+Shift+S"},
         "Save the same view unclipped as OpenEXR: the image's own linear values, before exposure and tone "
         "mapping."},
        {Input::key, {"a", "Ctrl+A"}, "Automatic rotation on or off."},
        {Input::key, {"i"}, "Information overlay (with the file's full path) on or off."},
        {Input::key,
         {"v"},
         "Values of the pixel under the pointer on or off: position, stored R G B, and for HDR images "
         "luminance and EV; with a reference in the split or difference view also the reference's values "
         "(ref.) and the difference (diff.)."},
        {Input::key, {"Ctrl+C"}, "Copy those values as one line."},
        {Input::key,
         {"Ctrl+Shift+C"},
         "Copy the view: --view AZIMUTH,ELEVATION,FOV with the overlay's numbers, which reopens it there."},
        {Input::key,
         {"l"},
         "List of the open images on or off: thumbnail, name, size and state of each; a click shows an "
         "image, Ctrl+click or its menu makes it the reference."},
        {Input::key, {"/"}, "Filter the list of images by name: Up and Down then move through the rows it keeps."},
        {Input::key, {"e", "Ctrl+E"}, "False colour on or off: luminance in stops, with a legend."},
        {Input::key, {"H", "Shift+H"}, "Histogram of the luminance over the sphere on or off."},
        {Input::key, {"S", "Shift+S"}, "Turn the view to the brightest light."},
        {Input::key,
         {"n"},
         "Figures of an area on or off: while on, a left drag on the flat view picks the area whose "
         "minimum, maximum and mean per channel the information overlay gives beside the whole image's."},
        {Input::key,
         {"m", "Ctrl+M"},
         "Make the shown image the reference of a comparison (on the reference itself: no reference)."},
        {Input::key,
         {"x", "X", "Shift+X"},
         "Flip to the reference: it shows in place of the shown image, at the same view and exposure, while "
         "x is held; X turns the flip on or off."},
        {Input::key, {"w"}, "Split view: the reference left of a divider, the shown image right of it."},
        {Input::key,
         {"d"},
         "Difference with the reference on or off: of luminance in false colour, or per channel, with a "
         "legend."},
        {Input::key, {"D", "Shift+D"}, "Next kind of difference: absolute, relative, signed."},
        {Input::key,
         {"C", "Shift+C"},
         "Difference per channel (each channel's difference as its brightness) or of luminance."},
        {Input::key,
         {"r", "g", "b", "c"},
         "Show the red, green or blue channel, or all channels.",
         {"Red channel only", "Green channel only", "Blue channel only", "All channels"}},
        {Input::key,
         {"[", "]"},
         "Previous and next layer of an image with layers (an OpenEXR file's parts and layers).",
         {"Previous layer", "Next layer"}},
        {Input::key,
         {"\\"},
         "Next view of the shown layer: its colour, its luminance Y, each of its channels alone as grey "
         "(depth, alpha)."},
        {Input::key, {"<", "Left", "Page Up"}, "Previous image."},
        {Input::key, {">", "y", "Right", "Page Down"}, "Next image."},
        {Input::key, {"Home", "End"}, "First image, last image.", {"First image", "Last image"}},
        {Input::key, {"R"}, "Reload the image."},
        {Input::key,
         {"G", "Shift+G"},
         "The SDR base alone, or the HDR picture again, of a JPEG with a gain map (per image)."},
        {Input::key, {"u"}, "Rebuild the shaders from their files."},
        {Input::key, {"o", "Ctrl+O"}, "Open images."},
        {Input::key, {"f", "F11", "Ctrl+F"}, "Full screen on or off."},
        {Input::key, {"h", "?", "space", "F1"}, "Help."},
        {Input::key, {"q", "Escape", "Ctrl+Q", "Ctrl+W"}, "Quit."},
        {Input::mouse, {"left drag"}, "Look around (pan in the flat view)."},
        {Input::mouse, {"wheel"}, "Zoom."},
        {Input::mouse, {"right drag"}, "Zoom (up and down)."},
        {Input::mouse, {"right button + wheel", "left + right drag"}, "Exposure of an HDR image."},
        {Input::mouse, {"middle drag"}, "Move the divider of the split view."},
        {Input::mouse, {"right click"}, "A menu with the same commands."},
        {Input::mouse, {"drag and drop"}, "Open the dropped images."},
    };
    return bindings;
}

std::vector<KeyCommand> keyCommands(const KeyBinding& binding) {
    // Without names the whole binding is one command, under its full sentence and first key: the
    // entry of q and Escape yields "Quit." with q. at() throws for a binding without keys; every
    // entry of the table has at least one.
    if (binding.commands.empty()) return {{binding.action, std::string(binding.keys.at(0))}};
    std::vector<std::string> keys;
    // The digit range is written out as seven keys so that the names pair up: "Zoom 4x", the third
    // name, gets 3. Left whole it would be a single key, and the loop below would stop after "Zoom
    // 1x".
    for (const std::string_view key : binding.keys)
        if (key == digitRange)
            for (const char digit : {'1', '2', '3', '4', '5', '6', '7'})
                keys.emplace_back(1, digit);
        else
            keys.emplace_back(key);
    std::vector<KeyCommand> commands;
    // Stops at the shorter list, so a key without a name, or a name without a key, is dropped
    // silently. In the table both lengths agree once the digits are written out.
    for (std::size_t i = 0; i < binding.commands.size() && i < keys.size(); ++i)
        commands.push_back({binding.commands[i], keys[i]});
    return commands;
}

// Keys appear in order as the table spells them, without quotes: t and Ctrl+T give "t, Ctrl+T",
// and the digit range stays "1 to 7". A binding without keys gives an empty text.
std::string joinedKeys(const KeyBinding& binding) {
    std::string text;
    for (const std::string_view key : binding.keys) {
        if (!text.empty()) text += ", ";
        text += key;
    }
    return text;
}

// Writes the two header lines, then one row per binding in the table's order; of the effect only
// the sentence appears, not the command names.
std::string keyBindingsMarkdown() {
    std::string table = "| Input | Effect |\n|---|---|\n";
    for (const KeyBinding& binding : keyBindings()) {
        std::string keys;
        // Keys go between backticks, which also keeps the backslash key literal in Markdown. The
        // digit range gets them around its two ends only, and mouse actions get none.
        for (const std::string_view key : binding.keys) {
            if (!keys.empty()) keys += ", ";
            // Mouse actions are words; keys are what one types.
            if (binding.input == KeyBinding::Input::key && key != digitRange)
                keys.append("`").append(key).append("`");
            else if (key == digitRange)
                keys += "`1` to `7`";
            else
                keys += key;
        }
        // The sentence goes in unescaped, so a vertical bar or a line break in an action would
        // break up the row; the table's texts contain neither.
        table += "| " + keys + " | " + std::string(binding.action) + " |\n";
    }
    return table;
}
