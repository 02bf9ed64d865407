/*
 * Turns the program's arguments into a request, or into one error message. The option table pairs
 * each option's names with a handler; the parser finds the entry, fetches a value if the entry
 * names one, and lets the handler check it and store it in the request. A handler returns nothing
 * on success, or the words that follow the option's name in the error. Parsing stops at the first
 * error and at help or version; otherwise the finished request is checked for options that do not
 * fit together.
 */
#include "CommandLine.h"

#include "DisplayTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

std::optional<std::string> askForHelp(CommandLineRequest& request, std::string_view) {
    request.action = CommandLineRequest::Action::help;
    return std::nullopt;
}

std::optional<std::string> askForVersion(CommandLineRequest& request, std::string_view) {
    request.action = CommandLineRequest::Action::version;
    return std::nullopt;
}

std::optional<std::string> startFullscreen(CommandLineRequest& request, std::string_view) {
    request.fullscreen = true;
    return std::nullopt;
}

std::optional<std::string> openOnlyNamedFiles(CommandLineRequest& request, std::string_view) {
    request.onlyNamedFiles = true;
    return std::nullopt;
}

std::optional<std::string> watchFiles(CommandLineRequest& request, std::string_view) {
    request.watch = true;
    return std::nullopt;
}

// Accepts plain digits only, so signs, spaces and units are refused.
std::optional<std::string> setMemoryBudget(CommandLineRequest& request, std::string_view value) {
    unsigned long mebibytes = 0;
    for (const char c : value) {
        // The limit is tested before multiplying, so the number never passes 10000009 and cannot
        // overflow, however many digits are given. It lets 1000001 through the loop, which is why
        // the range is tested again afterwards.
        if (c < '0' || c > '9' || mebibytes > 1000000) return "needs a whole number of MiB from 1 to 1000000";
        mebibytes = mebibytes * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value.empty() || mebibytes < 1 || mebibytes > 1000000) return "needs a whole number of MiB from 1 to 1000000";
    request.memoryBudgetMiB = mebibytes;
    return std::nullopt;
}

std::optional<std::string> askForStatistics(CommandLineRequest& request, std::string_view) {
    // Together with the matching test in askForComparison this refuses the pair in either order;
    // whichever option comes second is named in the error.
    if (request.action == CommandLineRequest::Action::compare) return "cannot be combined with --compare";
    request.action = CommandLineRequest::Action::stats;
    return std::nullopt;
}

std::optional<std::string> askForComparison(CommandLineRequest& request, std::string_view reference) {
    if (request.action == CommandLineRequest::Action::stats) return "cannot be combined with --stats";
    // An empty value can arrive through "--compare=", which the parser passes on as given.
    if (reference.empty()) return "needs the reference image's file name";
    request.action = CommandLineRequest::Action::compare;
    request.reference = localFileArgument(reference);
    return std::nullopt;
}

std::optional<std::string> printJson(CommandLineRequest& request, std::string_view) {
    request.json = true;
    return std::nullopt;
}

// What is wrong with a complete request whose options each were right on their own.
std::optional<std::string> requestProblem(const CommandLineRequest& request) {
    using Action = CommandLineRequest::Action;
    // These rules wait for the whole command line because the order is free: --json may come
    // before --stats, and files may come after both.
    const bool batch = request.action == Action::stats || request.action == Action::compare;
    if (request.json && !batch) return "option '--json' needs --stats or --compare";
    if (batch && request.files.empty())
        return request.action == Action::stats ? "option '--stats' needs a file or folder"
                                               : "option '--compare' needs a file or folder to compare";
    return std::nullopt;
}

// The name is stored as text once it is known to be in this list. A new layout also has to be
// added to the message below and to the help text.
std::optional<std::string> setLayout(CommandLineRequest& request, std::string_view value) {
    for (const char* name : {"equirect", "cube", "cross", "angular", "flat"})
        if (value == name) {
            request.layout = std::string(value);
            return std::nullopt;
        }
    return "needs one of equirect, cube, cross, angular, flat";
}

std::optional<std::string> setListen(CommandLineRequest& request, std::string_view value) {
    // The last colon separates the port, so an address with colons of its own still splits
    // correctly: "[::1]:14158" gives port 14158.
    const std::size_t colon = value.rfind(':');
    const std::string_view port = colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
    unsigned long number = 0;
    // 65536 marks a bad port and is sticky: once reached, no later digit can bring the number back
    // into range. "80a1" goes 8, 80, 65536, 65536 and is refused.
    for (const char c : port)
        number = c >= '0' && c <= '9' && number <= 65535 ? number * 10 + static_cast<unsigned long>(c - '0') : 65536;
    if (colon == 0 || colon == std::string_view::npos || port.empty() || number > 65535)
        return "needs HOST:PORT, a port from 0 to 65535 (0: any free port)";
    request.listen = std::string(value);
    request.listenGiven = true;
    return std::nullopt;
}

std::optional<std::string> stopListening(CommandLineRequest& request, std::string_view) {
    // Clearing both fields undoes an earlier --listen, and a later --listen sets them again, so
    // the last of the two wins.
    request.listen.clear();
    request.listenGiven = false;
    return std::nullopt;
}

std::optional<std::string> setLayer(CommandLineRequest& request, std::string_view value) {
    if (value.empty()) return "needs the name of a layer or channel";
    request.layer = std::string(value);
    return std::nullopt;
}

// A finite number within [smallest, largest].
std::optional<float> numberIn(std::string_view value, double smallest, double largest) {
    // strtod needs terminated text, which a string_view does not promise, hence the copy.
    const std::string text(value);
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    // The whole text must be used up, so "1.5x" fails. strtod also reads "inf" and "nan"; the
    // finite test refuses them, and it is needed for NaN, which would pass both range comparisons.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(number) || number < smallest ||
        number > largest)
        return std::nullopt;
    return static_cast<float>(number);
}

std::optional<std::string> setExposure(CommandLineRequest& request, std::string_view value) {
    // A refused value leaves the field empty, which is how the next line recognises the failure.
    request.exposure = numberIn(value, -100, 100);
    if (!request.exposure) return "needs a number of F-stops from -100 to 100";
    return std::nullopt;
}

std::optional<std::string> setOffset(CommandLineRequest& request, std::string_view value) {
    request.offset = numberIn(value, -1000, 1000);
    if (!request.offset) return "needs a number from -1000 to 1000";
    return std::nullopt;
}

std::optional<std::string> setGamma(CommandLineRequest& request, std::string_view value) {
    // The bounds come from DisplayTransform, but the message and the help text spell them out, so
    // all three must change together.
    request.gamma = numberIn(value, DisplayTransform::smallestGamma, DisplayTransform::largestGamma);
    if (!request.gamma) return "needs a number from 0.2 to 5";
    return std::nullopt;
}

std::optional<std::string> setToneCurve(CommandLineRequest& request, std::string_view value) {
    // The curve found here is used only as a check; the request keeps the name.
    if (!toneCurveFromName(value)) return "needs one of " + toneCurveNameList();
    request.toneCurve = std::string(value);
    return std::nullopt;
}

std::optional<std::string> setView(CommandLineRequest& request, std::string_view value) {
    request.view = parseViewNumbers(value);
    if (!request.view)
        return "needs AZIMUTH,ELEVATION,FOV in degrees (elevation from -90 to 90, a field of view above 0 "
               "and below 360)";
    return std::nullopt;
}

// Names starting with a slash count only as the first argument: "/f" there means full screen,
// while later it is a file path. The returned pointer stays valid because the table is static.
const CommandLineOption* findOption(std::string_view name, bool firstArgument) {
    for (const CommandLineOption& option : commandLineOptions())
        for (const std::string_view candidate : option.names)
            if (candidate == name && (candidate.front() != '/' || firstArgument)) return &option;
    return nullptr;
}

// Returns -1 for a character that is not a hexadecimal digit, so callers must test the result
// before computing with it.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

const std::vector<CommandLineOption>& commandLineOptions() {
    // Built on the first call and shared afterwards. An entry holds the names, the value's name,
    // the help text and the handler; an empty value name tells the parser that the option takes no
    // value.
    static const std::vector<CommandLineOption> options = {
        {{"-f", "--fullscreen", "/f"}, {}, "Start in full screen.", startFullscreen},
        {{"--only"}, {}, "Open exactly the named files, not the other images of a single file's folder.",
         openOnlyNamedFiles},
        {{"--watch"}, {}, "Reload the shown image when its file is rewritten, and follow the opened folder.",
         watchFiles},
        {{"--memory-budget"}, "MIB",
         "Memory on the graphics card for the shown image's neighbours, in MiB (default 1024); the shown "
         "image is always held. With --stats or --compare: the decoded images held at once.",
         setMemoryBudget},
        {{"--layout"}, "NAME",
         "How the images lie on the sphere: equirect, cube, cross (a horizontal or vertical cross of cube "
         "faces), angular (a light probe) or flat; by default as the file says.",
         setLayout},
        {{"--stats"}, {},
         "Print the light figures of each FILE (the images of each FOLDER) as tab-separated values under a "
         "header line, without a window, and exit.",
         askForStatistics},
        {{"--compare"}, "REFERENCE",
         "Print the error figures of each FILE against REFERENCE (MAE, RMSE, mean relative error, PSNR; "
         "over the sphere when both are panoramas), without a window, and exit.",
         askForComparison},
        {{"--json"}, {}, "With --stats or --compare: one JSON object per line instead of the table.", printJson},
        {{"--listen"}, "HOST:PORT",
         "Take images from renderers over TCP at this address (default 127.0.0.1:14158, this machine "
         "only): a renderer's display server, as pbrt --display-server HOST:PORT. Given without files, the "
         "window waits for images.",
         setListen},
        {{"--no-listen"}, {}, "Take no images over TCP.", stopListening},
        {{"--layer"}, "NAME",
         "Open images with layers (OpenEXR parts and channel-name prefixes) in the layer of that name, or "
         "with a channel of it alone as grey (beauty, beauty.A, or Z for an unprefixed channel); a file "
         "without it says which layers it has. By default the unprefixed colour, else a layer named "
         "beauty or Combined, else the first with colour.",
         setLayer},
        {{"--exposure"}, "STOPS", "The exposure in F-stops that HDR images open with (default 0).", setExposure},
        {{"--offset"}, "VALUE", "A value added to the linear values before the tone curve (default 0).",
         setOffset},
        {{"--gamma"}, "EXPONENT",
         "The exponent of the gamma curve, from 0.2 to 5 (default 2.2); without --tonemap it picks that curve.",
         setGamma},
        {{"--tonemap"}, "NAME",
         "The tone curve: srgb (clipped, the default), gamma, reinhard (luminance), aces (Narkowicz's fit of "
         "the ACES filmic curve) or pbr-neutral (Khronos PBR neutral).",
         setToneCurve},
        {{"--view"}, "AZIMUTH,ELEVATION,FOV",
         "Open the first image looking at that azimuth and elevation with that horizontal field of view, in "
         "degrees, as the overlay gives them and Ctrl+Shift+C copies them.",
         setView},
        {{"-h", "--help"}, {}, "Print this help and exit.", askForHelp},
        {{"--version"}, {}, "Print the version and exit.", askForVersion},
    };
    return options;
}

// Options and files may be mixed in any order. On an error the request holds what was read up to
// that point, so the error must be looked at first.
ParsedCommandLine parseCommandLine(const std::vector<std::string_view>& arguments) {
    ParsedCommandLine parsed;
    CommandLineRequest& request = parsed.request;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // "-" alone, and "/" or "" (no option either), are file names.
        if (optionsEnded || argument.size() < 2 || (argument.front() != '-' && argument.front() != '/')) {
            request.files.push_back(localFileArgument(argument));
            continue;
        }
        // The first "--" is dropped and everything after it is a file name, even "--stats" or a
        // second "--".
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const bool isLong = argument.rfind("--", 0) == 0;
        // Only long options are split at "=". "--gamma=2.2" gives the name "--gamma", while "-f=1"
        // is looked up whole and reported as unknown.
        const std::size_t equals = isLong ? argument.find('=') : std::string_view::npos;
        const std::string_view name = argument.substr(0, equals);
        const CommandLineOption* option = findOption(name, i == 0);
        if (!option) {
            // A path from the root is a file, unless it is the old switch form.
            if (argument.front() == '/') {
                // Taken as it stands: an argument that starts with a slash cannot be a file URL.
                request.files.push_back(std::string(argument));
                continue;
            }
            parsed.error = "unknown option '" + std::string(name) + "'";
            return parsed;
        }
        std::string_view value;
        if (option->valueName.empty()) {
            // A value is refused even when empty, so "--json=" is an error too.
            if (equals != std::string_view::npos) {
                parsed.error = "option '" + std::string(name) + "' takes no value";
                return parsed;
            }
        } else if (equals != std::string_view::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken whatever it looks like, which lets "--exposure -2" work;
            // advancing the index keeps it from being read again as an option or file.
            value = arguments[++i];
        } else {
            parsed.error = "option '" + std::string(name) + "' needs a value (" + std::string(name) + "=" +
                           std::string(option->valueName) + ")";
            return parsed;
        }
        if (const std::optional<std::string> problem = option->apply(request, value)) {
            // The handler's words complete the sentence, as in "option '--layer' needs the name of
            // a layer or channel".
            parsed.error = "option '" + std::string(name) + "' " + *problem;
            return parsed;
        }
        // Returning at once skips the remaining arguments and the final check, so "--json --help"
        // shows the help instead of complaining about --json. An error before this point still
        // wins.
        if (request.action == CommandLineRequest::Action::help ||
            request.action == CommandLineRequest::Action::version)
            return parsed;
    }
    if (const std::optional<std::string> problem = requestProblem(request)) parsed.error = *problem;
    return parsed;
}

// Skips the program's name and null entries. The views point into argv, but the request stores its
// own strings.
ParsedCommandLine parseCommandLine(int argc, const char* const* argv) {
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i)
        if (argv[i]) arguments.emplace_back(argv[i]);
    return parseCommandLine(arguments);
}

std::string localFileArgument(std::string_view argument) {
    constexpr std::string_view scheme = "file://";
    if (argument.size() <= scheme.size() || argument.substr(0, scheme.size()) != scheme)
        return std::string(argument);
    std::string_view rest = argument.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    // A URL without a path, or one that names another host, is kept as text; an empty host and
    // "localhost" both mean this machine.
    if (slash == std::string_view::npos || (!host.empty() && host != "localhost"))
        return std::string(argument);
    rest.remove_prefix(slash);
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // A percent sign without two hexadecimal digits after it is kept literally, so "/50%"
        // survives. The length test keeps both look-aheads inside the text.
        if (rest[i] == '%' && i + 2 < rest.size() && hexDigit(rest[i + 1]) >= 0 &&
            hexDigit(rest[i + 2]) >= 0) {
            // "%20" gives 2 * 16 + 0 = 32, a space. Each escape yields one byte, so multi-byte
            // characters pass through, and decoded text is not scanned again: "%2541" becomes
            // "%41".
            path += static_cast<char>(hexDigit(rest[i + 1]) * 16 + hexDigit(rest[i + 2]));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

// Gives two complete lines, each with its line break, ready to be written as they are.
std::string commandLineErrorText(std::string_view program, std::string_view error) {
    const std::string name(program);
    return name + ": " + std::string(error) + "\nTry '" + name + " --help' for more information.\n";
}
