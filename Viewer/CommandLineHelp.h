#pragma once

// The command line's own documentation: --help, --version and the manual page are written from the
// same tables (options, keys and mouse, image formats), so that they cannot drift apart. Plain C++
// without Qt: the answers are given before any toolkit object exists, and the manual page generator
// links nothing else.

#include <string>
#include <string_view>
#include <vector>

// One term (an option, a key, a path) and what it does, in a single line of plain text.
struct UsageEntry {
    std::string term;
    std::string description;
};

// A titled group of entries: "Options", "Keys", "Files"... `inHelp` is false for the groups only
// the manual page lists.
struct UsageSection {
    std::string title;
    bool inHelp;
    std::vector<UsageEntry> entries;
};

struct UsageParagraph {
    std::string text;
    bool inHelp; // false: only in the manual page (details for developers)
};

struct CommandLineUsage {
    std::string program;               // the installed command's name
    std::string summary;               // one line: what the program is
    std::vector<std::string> synopsis; // argument patterns, one per way of calling it
    std::vector<UsageParagraph> description;
    std::vector<UsageSection> sections;
    std::string bugAddress; // where to report bugs
    std::string homePage;
    std::vector<std::string> seeAlso; // manual pages: "xdg-mime(1)"
};

const CommandLineUsage& commandLineUsage();

// The text printed for --help: synopsis, options, keys and mouse in short, where settings live, where
// to report bugs and the home page.
std::string helpText();

// The text printed for --version, in the GNU form: name and version, copyright, licence.
std::string versionText(std::string_view version);

// One line naming every image format the viewer reads with its file name endings.
std::string formatsLine();
