/*
 * Builds the answers to --help and --version from one data structure. On its first call
 * commandLineUsage() gathers the tables of options, key bindings and image formats, together with
 * fixed prose, into a static object. helpText() then lays out the parts marked inHelp, while
 * versionText() takes the program's name and home page from the same object. The data holds each
 * text as one unbroken line; wrapping happens only in helpText(), through appendWrapped().
 */
#include "CommandLineHelp.h"

#include "CommandLine.h"
#include "ImageFormats.h"
#include "KeyBindings.h"

#include <algorithm>

namespace {

// Help lines stay within a terminal of 80 columns.
constexpr std::size_t lineWidth = 79;
// Spaces before an option or key in the help.
constexpr std::size_t termColumn = 2;
// Column, counted from 0, where descriptions start; with lineWidth 79 it leaves them 55 columns.
constexpr std::size_t descriptionColumn = 24;

// Appends `text` word by word, breaking lines before lineWidth; continuation lines start at `indent`.
// `column` is where the text starts on the current line.
void appendWrapped(std::string& out, std::string_view text, std::size_t column, std::size_t indent) {
    // False at the start of a line, so its first word is written without a width check: a word
    // longer than the line runs over instead of being split. The caller must already have padded
    // `out` to `column`. Widths are counted in bytes, which equal columns for ASCII text.
    bool lineHasWords = false;
    while (!text.empty()) {
        // Without a further space find() returns npos, which min() turns into the length of the
        // rest.
        const std::size_t wordEnd = std::min(text.find(' '), text.size());
        const std::string_view word = text.substr(0, wordEnd);
        // Drops the word and the space after it. The last word has no such space, and removing
        // more than the view holds is undefined, hence the min().
        text.remove_prefix(std::min(wordEnd + 1, text.size()));
        // Two spaces in a row give an empty word; skipping it makes them print as one.
        if (word.empty()) continue;
        // The 1 stands for the space before the word. At column 70 a word of 8 letters ends at 79
        // and stays; one of 9 would end at 80 and moves to the next line.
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
    // Written for empty text too, so that an entry without a description still ends its line.
    out += '\n';
}

// Makes one entry per option, in the table's order, with all its names joined into the term.
UsageSection optionsSection() {
    UsageSection section{"Options", true, {}};
    for (const CommandLineOption& option : commandLineOptions()) {
        std::string term;
        for (const std::string_view name : option.names) {
            if (!term.empty()) term += ", ";
            term += name;
            // rfind() from position 0 can only match at the start, so this tests for a leading
            // "--". Only the long names show the value: "-x" and "--xyz" taking NAME give "-x,
            // --xyz=NAME".
            if (!option.valueName.empty() && name.rfind("--", 0) == 0)
                term.append("=").append(option.valueName);
        }
        section.entries.push_back({term, std::string(option.description)});
    }
    return section;
}

// Picks the bindings of one input kind and keeps their order in the table, so the same table fills
// both the Keys and the Mouse section.
UsageSection bindingsSection(const char* title, KeyBinding::Input input) {
    UsageSection section{title, true, {}};
    for (const KeyBinding& binding : keyBindings())
        if (binding.input == input)
            section.entries.push_back({joinedKeys(binding), std::string(binding.action)});
    return section;
}

// The dot is added here, so the table's endings must come without one: "a" and "b" with separator
// ", " give ".a, .b".
std::string endingsText(const ImageFormat& format, const char* separator) {
    std::string text;
    for (const std::string& ending : format.endings) {
        if (!text.empty()) text += separator;
        text += "." + ending;
    }
    return text;
}

// Left out of --help, where the shorter formatsLine() stands in the description instead.
UsageSection formatsSection() {
    UsageSection section{"Formats", false, {}};
    for (const ImageFormat& format : imageFormats()) {
        std::string types;
        for (const std::string& type : format.mimeTypes)
            types += (types.empty() ? "" : ", ") + type;
        // The prefix is made a std::string first because two character pointers cannot be joined
        // with +.
        section.entries.push_back({format.name, std::string(format.isHDR ? "High dynamic range. " : "") +
                                                    "Endings " + endingsText(format, ", ") + "; MIME type " +
                                                    types + "."});
    }
    return section;
}

} // namespace

// One sentence in which a comma follows each format but the last, which gets the full stop. The
// endings of a format are parted by spaces only, so that the commas separate formats.
std::string formatsLine() {
    std::string line = "Formats:";
    const std::vector<ImageFormat>& formats = imageFormats();
    for (std::size_t i = 0; i < formats.size(); ++i)
        line +=
            " " + formats[i].name + " " + endingsText(formats[i], " ") + (i + 1 < formats.size() ? "," : ".");
    return line;
}

// Built on the first call and kept until the program ends, so the returned reference stays valid
// and callers need no copy. The braces fill CommandLineUsage and its nested structs by position: a
// member added or moved there must be added or moved here too. The sections print in the order
// they are listed.
const CommandLineUsage& commandLineUsage() {
    static const CommandLineUsage usage{
        "kestrova-viewer",
        "viewer for equirectangular panoramas and HDR images",
        {"[OPTION]... [FILE]...", "--stats [--json] FILE|FOLDER...",
         "--compare=REFERENCE [--json] FILE|FOLDER...", "--help | --version"},
        {{"Kestrova Viewer shows each FILE as a panorama: flat, as a perspective view of the sphere or as a "
          "whole-sphere overview. A FILE may also be a file:// URI. With no FILE it asks for images in an "
          "open dialog.",
          true},
         {formatsLine() + " A file is recognised by its content first, then by its name's ending.", true},
         {"With --stats or --compare it opens no window and needs no display: it prints the figures of "
          "each image (a FOLDER's images as it lists them), decoding as many files at once as there are "
          "cores within the memory budget, and one line on standard error for each file it cannot read.",
          true},
         {"Options may stand anywhere before \"--\", which ends them: every argument after it is a file "
          "name, also one that starts with a dash.",
          true},
         {"The shader files viewer.vert, viewer.frag, stdlib.frag and projection.glsl are read from the directory of the "
          "program (lib/kestrova-viewer under the installation prefix), also when it is started through a "
          "link.",
          false}},
        {
            optionsSection(),
            bindingsSection("Keys", KeyBinding::Input::key),
            bindingsSection("Mouse", KeyBinding::Input::mouse),
            formatsSection(),
            {"Files",
             true,
             {{"~/.config/Kestrova/Kestrova Viewer.conf",
               "Settings: the folder of the last opened image. The folder ~/.config is $XDG_CONFIG_HOME "
               "when that is set."}}},
            {"Environment",
             false,
             {{"DISPLAY", "The X display the window opens on."},
              {"QT_QPA_PLATFORM",
               "The toolkit's window system (default xcb, X11); only for X11 is the display checked before "
               "the window opens."},
              {"XDG_CONFIG_HOME", "Where the settings file lives (default ~/.config)."},
              {"PATH", "Where dcraw and djpeg are looked up to show camera raw previews."},
              {"USE_ARRAY_TEXTURE",
               "When set (to any value), images are kept as layers of one array texture."},
              {"KESTROVA_SELFEXTRACTOR",
               "When set (to any value), the About box describes a stand-alone application."},
              {"KESTROVA_RLE_PATH",
               "The run-length decoding path for RADIANCE images: scalar, sse2 or avx2 (default: the fastest "
               "the processor has)."},
              {"KESTROVA_RLE_THREADS",
               "1 decodes every RADIANCE image on one thread, 2 on two threads (default: two for images of 4 "
               "MiB and more)."},
              {"KESTROVA_EXR_THREADS",
               "The number of threads (0 to 64) that decode OpenEXR images; 0 decodes on the calling thread "
               "(default: one per core)."}}},
            {"Exit status",
             false,
             {{"0", "The viewer was closed, the start-up open dialog was cancelled, --help or --version "
                    "was answered, or --stats or --compare read every file."},
              {"1", "The display could not be opened, the answer to --help or --version could not be "
                    "written, or a file given to --stats or --compare could not be read."},
              {"2", "The command line was wrong: an unknown option, or a value missing."},
              {"255", "OpenGL 2.0 is not available."}}},
        },
        KESTROVA_SUPPORT_EMAIL,
        KESTROVA_WEBSITE,
        {"xdg-mime(1)", "update-mime-database(1)", "dcraw(1)", "djpeg(1)"}};
    return usage;
}

// Prints synopsis, paragraphs, sections and contact lines in that order. A blank line goes before
// each paragraph and section rather than after it, so skipped ones leave no gap.
std::string helpText() {
    const CommandLineUsage& usage = commandLineUsage();
    std::string text;
    const std::string usagePrefix = "Usage: ";
    for (std::size_t i = 0; i < usage.synopsis.size(); ++i) {
        // Later synopsis lines get 7 spaces, the length of "Usage: ", so that the program names
        // stand below each other.
        text += i == 0 ? usagePrefix : std::string(usagePrefix.size(), ' ');
        text.append(usage.program).append(" ").append(usage.synopsis[i]) += '\n';
    }
    for (const UsageParagraph& paragraph : usage.description) {
        if (!paragraph.inHelp) continue;
        text += '\n';
        appendWrapped(text, paragraph.text, 0, 0);
    }
    for (const UsageSection& section : usage.sections) {
        if (!section.inHelp) continue;
        text.append("\n").append(section.title).append(":\n");
        for (const UsageEntry& entry : section.entries) {
            text.append(termColumn, ' ').append(entry.term);
            // Two spaces must remain before the description. A term of 20 characters ends at
            // column 22 and keeps its description on the same line; one of 21 ends at 23 and
            // pushes it to the next.
            std::size_t column = termColumn + entry.term.size();
            // A term too long for its column gets the description on a line of its own.
            if (column + 2 > descriptionColumn) {
                text += '\n';
                // The new line is empty, so the padding below fills all 24 columns.
                column = 0;
            }
            // The unsigned subtraction cannot wrap: here `column` is either 0 or at most 22.
            text.append(descriptionColumn - column, ' ');
            appendWrapped(text, entry.description, descriptionColumn, descriptionColumn);
        }
    }
    text += "\nReport bugs to: " + usage.bugAddress + "\n";
    text += "Kestrova Viewer home page: <" + usage.homePage + ">\n";
    return text;
}

// The caller supplies the version; the name and the licence address come from the usage data, so
// they match --help.
std::string versionText(std::string_view version) {
    const CommandLineUsage& usage = commandLineUsage();
    return usage.program + " (Kestrova Viewer) " + std::string(version) +
           "\n"
           "Copyright (C) 2026 Kestrova.\n"
           "License: the terms of use published by Kestrova at <" +
           usage.homePage +
           ">.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}
