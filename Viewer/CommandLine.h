#pragma once

// The command line: one table of options, read by the parser, --help and the manual page. Plain C++
// without Qt, so that the command line is answered before the toolkit starts and needs no display.

#include "ViewNumbers.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the command line asks for.
struct CommandLineRequest {
    // stats and compare print figures for scripts, without a window.
    enum class Action { view, help, version, stats, compare };
    Action action = Action::view;
    bool fullscreen = false;
    bool onlyNamedFiles = false; // not the other images of a single file's folder
    bool watch = false;          // reload rewritten files, follow the opened folder
    std::optional<unsigned long> memoryBudgetMiB;
    std::string layout; // --layout NAME; empty when not given
    // Where the live image channel listens (--listen HOST:PORT); empty with --no-listen. listenGiven:
    // asked for on the command line, so that a start without files waits for images instead of asking
    // for a file.
    std::string listen = "127.0.0.1:14158";
    bool listenGiven = false;
    std::string layer;  // --layer NAME; empty when not given
    // How the picture is shown at first: --exposure (F-stops), --offset, --gamma, --tonemap NAME.
    std::optional<float> exposure;
    std::optional<float> offset;
    std::optional<float> gamma;
    std::string toneCurve;
    // --view AZIMUTH,ELEVATION,FOV: where the first image opens.
    std::optional<ViewNumbers> view;
    std::vector<std::string> files; // local names; file:// URIs are already turned into paths
    std::string reference;          // --compare REFERENCE
    bool json = false;              // --json: figures as JSON lines
};

struct CommandLineOption {
    // "-f", "--fullscreen"... A name starting with '/' is the old switch form, taken only as the first
    // argument.
    std::vector<std::string_view> names;
    // The value's name as --help shows it (--name=VALUE); empty when the option takes no value.
    std::string_view valueName;
    std::string_view description;
    // Records the option in the request; returns what is wrong with the value when it cannot take it
    // ("needs ...", said after the option's name).
    std::optional<std::string> (*apply)(CommandLineRequest& request, std::string_view value);
};

// Every option, in the order --help lists them.
const std::vector<CommandLineOption>& commandLineOptions();

struct ParsedCommandLine {
    CommandLineRequest request;
    std::string error; // empty when the command line is valid: "unknown option '--foo'"
};

// Reads the arguments after the program name. Options may stand anywhere up to "--", which ends
// them; "-" alone and every other argument is a file. An option's value follows '=' or is the next
// argument. The first --help or --version ends the parsing. --stats and --compare need a file and
// exclude each other; --json needs one of them.
ParsedCommandLine parseCommandLine(const std::vector<std::string_view>& arguments);
ParsedCommandLine parseCommandLine(int argc, const char* const* argv);

// The local file a file:// URI names (percent escapes decoded, host empty or "localhost"); any other
// argument unchanged.
std::string localFileArgument(std::string_view argument);

// What goes to standard error for a command line error: the error and a pointer to --help.
std::string commandLineErrorText(std::string_view program, std::string_view error);
