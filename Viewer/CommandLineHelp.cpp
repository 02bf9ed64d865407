#include "CommandLineHelp.h"

#include <algorithm>

namespace {

// Help lines stay within a terminal of 80 columns.
constexpr std::size_t lineWidth = 79;
constexpr std::size_t termColumn = 2;
constexpr std::size_t descriptionColumn = 24;

// Appends `text` word by word, breaking lines before lineWidth; continuation lines start at `indent`.
// `column` is where the text starts on the current line.
void appendWrapped(std::string& out, std::string_view text, std::size_t column, std::size_t indent) {
    bool lineHasWords = false;
    while (!text.empty()) {
        const std::size_t wordEnd = std::min(text.find(' '), text.size());
        const std::string_view word = text.substr(0, wordEnd);
        text.remove_prefix(std::min(wordEnd + 1, text.size()));
        if (word.empty()) continue;
        if (lineHasWords && column + 1 + word.size() > lineWidth) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
            lineHasWords = false;
        }
        if (lineHasWords) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineHasWords = true;
    }
    out += '\n';
}

} // namespace

const CommandLineUsage& commandLineUsage() {
    static const CommandLineUsage usage{
        "kestrova-viewer",
        "viewer for equirectangular panoramas and HDR images",
        {"[-f | /f] [FILE...]", "--help | -h | --version"},
        {"Kestrova Viewer shows each FILE as a panorama: flat, as a perspective view of the sphere or as a "
         "whole-sphere overview. It reads RADIANCE (.hdr), OpenEXR (.exr), PFM, JPEG, PNG, TIFF, BMP and "
         "PNM images, and the previews of camera raw files (.cr2). With no FILE it asks for images in an "
         "open dialog.",
         "Only the first argument can be an option; every later argument is a file name. A file whose name "
         "is also an option is opened by a path, for example ./--help.",
         "The shader files viewer.vert, viewer.frag and stdlib.frag are read from the directory of the "
         "program (lib/kestrova-viewer under the installation prefix), also when it is started through a "
         "link."},
        {
            {"Options",
             true,
             {{"-f, /f", "Start in full screen."},
              {"-h, --help", "Print this help and exit."},
              {"--version", "Print the version and exit."}}},
            {"Keys",
             true,
             {{"+, -", "Zoom in, zoom out."},
              {"0", "Fit the whole image."},
              {"1 to 5", "Zoom 1x, 2x, 4x, 8x, 16x."},
              {", and .", "Lower and raise the exposure of an HDR image."},
              {"t", "Tone mapping on or off."},
              {"p", "Switch between the flat and the perspective view."},
              {"s", "Whole-sphere overview."},
              {"a", "Automatic rotation on or off."},
              {"i", "Information overlay on or off."},
              {"r, g, b, c", "Show the red, green or blue channel, or all channels."},
              {"<, > or y", "Previous, next image."},
              {"R", "Reload the image."},
              {"u", "Rebuild the shaders from their files."},
              {"o", "Open images."},
              {"f", "Full screen on or off."},
              {"h, ? or space", "Help."},
              {"q, Escape", "Quit."}}},
            {"Mouse",
             true,
             {{"left drag", "Look around (pan in the flat view)."},
              {"wheel", "Zoom."},
              {"right drag", "Zoom (up and down)."},
              {"right button + wheel", "Exposure of an HDR image."},
              {"left + right drag", "Exposure of an HDR image."},
              {"right click", "A menu with the same commands."},
              {"drag and drop", "Open the dropped .hdr and .jpg files."}}},
            {"Files",
             true,
             {{"~/.config/Kestrova/Kestrova Viewer.conf",
               "Settings: the folder of the last opened image. The folder ~/.config is $XDG_CONFIG_HOME "
               "when that is set."}}},
            {"Environment",
             false,
             {{"USE_ARRAY_TEXTURE",
               "When set (to any value), images are kept as layers of one array texture."},
              {"KESTROVA_SELFEXTRACTOR",
               "When set (to any value), the About box describes a stand-alone application."}}},
            {"Exit status",
             false,
             {{"0", "The viewer was closed, the start-up open dialog was cancelled, or --help or --version "
                    "was answered."},
              {"1", "The answer to --help or --version could not be written."},
              {"255", "OpenGL 2.0 is not available."}}},
        }};
    return usage;
}

std::string helpText() {
    const CommandLineUsage& usage = commandLineUsage();
    std::string text;
    const std::string usagePrefix = "Usage: ";
    for (std::size_t i = 0; i < usage.synopsis.size(); ++i) {
        text += i == 0 ? usagePrefix : std::string(usagePrefix.size(), ' ');
        text.append(usage.program).append(" ").append(usage.synopsis[i]) += '\n';
    }
    for (const std::string_view paragraph : usage.description) {
        text += '\n';
        appendWrapped(text, paragraph, 0, 0);
    }
    for (const UsageSection& section : usage.sections) {
        if (!section.inHelp) continue;
        text.append("\n").append(section.title).append(":\n");
        for (const UsageEntry& entry : section.entries) {
            text.append(termColumn, ' ').append(entry.term);
            std::size_t column = termColumn + entry.term.size();
            // A term too long for its column gets the description on a line of its own.
            if (column + 2 > descriptionColumn) {
                text += '\n';
                column = 0;
            }
            text.append(descriptionColumn - column, ' ');
            appendWrapped(text, entry.description, descriptionColumn, descriptionColumn);
        }
    }
    return text;
}

std::string versionText(std::string_view version) {
    return std::string("Kestrova Viewer ").append(version) + '\n';
}

std::optional<std::string> informationAnswer(int argc, const char* const* argv, std::string_view version) {
    if (argc < 2 || !argv[1]) return std::nullopt;
    const std::string_view first = argv[1];
    if (first == "--help" || first == "-h") return helpText();
    if (first == "--version") return versionText(version);
    return std::nullopt;
}
