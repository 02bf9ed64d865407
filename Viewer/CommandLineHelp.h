#pragma once

// The command line's own documentation: one table feeds both `--help` and the manual page, so the
// two cannot drift apart. Plain C++ without Qt: the answers are given before any toolkit object
// exists, and the manual page generator links nothing else.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One term (an option, a key, a path) and what it does, in a single line of plain text.
struct UsageEntry {
    std::string_view term;
    std::string_view description;
};

// A titled group of entries: "Options", "Keys", "Files"... `inHelp` is false for the groups only
// the manual page lists.
struct UsageSection {
    std::string_view title;
    bool inHelp;
    std::vector<UsageEntry> entries;
};

struct CommandLineUsage {
    std::string_view program;                  // the installed command's name
    std::string_view summary;                  // one line: what the program is
    std::vector<std::string_view> synopsis;    // argument patterns, one per way of calling it
    std::vector<std::string_view> description; // paragraphs
    std::vector<UsageSection> sections;
};

const CommandLineUsage& commandLineUsage();

// The text printed for --help: synopsis, options, keys and mouse in short, where settings live.
std::string helpText();

// The text printed for --version.
std::string versionText(std::string_view version);

// What to print instead of starting the viewer, when the first argument after the program name is
// exactly "--help", "-h" or "--version" (compared like the full-screen switch: case-sensitively,
// first position only; later ones are file names). Nothing otherwise.
std::optional<std::string> informationAnswer(int argc, const char* const* argv, std::string_view version);
