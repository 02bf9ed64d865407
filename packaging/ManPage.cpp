#include "ManPage.h"

#include <cctype>

namespace {

// Plain text as roff input: backslashes escaped, a hyphen that starts an option or a dash written as
// a minus sign (so that searching and copying "-f" works), and a text that would start a line with a
// control character made safe.
std::string roff(std::string_view text) {
    std::string out;
    if (!text.empty() && (text.front() == '.' || text.front() == '\'')) out += "\\&";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool wordStart = i == 0 || text[i - 1] == ' ' || text[i - 1] == '-' || text[i - 1] == '/' ||
                               text[i - 1] == '(' || text[i - 1] == '[' || text[i - 1] == '|';
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-' && wordStart) {
            out += "\\-";
        } else {
            out += c;
        }
    }
    return out;
}

std::string upperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::string manPage(const CommandLineUsage& usage, std::string_view version, std::string_view date) {
    const std::string program = roff(usage.program);
    std::string page;
    page += ".TH " + upperCase(program) + " 1 \"" + roff(date) + "\" \"Kestrova Viewer " + roff(version) +
            "\" \"User Commands\"\n";
    page += ".SH NAME\n" + program + " \\- " + roff(usage.summary) + "\n";
    page += ".SH SYNOPSIS\n";
    for (std::size_t i = 0; i < usage.synopsis.size(); ++i) {
        if (i > 0) page += ".br\n";
        page += ".B " + program + "\n" + roff(usage.synopsis[i]) + "\n";
    }
    page += ".SH DESCRIPTION\n";
    for (std::size_t i = 0; i < usage.description.size(); ++i) {
        if (i > 0) page += ".PP\n";
        page += roff(usage.description[i].text) + "\n";
    }
    for (const UsageSection& section : usage.sections) {
        page += ".SH \"" + upperCase(section.title) + "\"\n";
        for (const UsageEntry& entry : section.entries) {
            page += ".TP\n\\fB" + roff(entry.term) + "\\fR\n" + roff(entry.description) + "\n";
        }
    }
    page += ".SH \"REPORTING BUGS\"\nReport bugs to " + roff(usage.bugAddress) +
            ".\n.br\nHome page: " + roff(usage.homePage) + "\n";
    page += ".SH \"SEE ALSO\"\n";
    for (std::size_t i = 0; i < usage.seeAlso.size(); ++i) {
        const std::string& reference = usage.seeAlso[i];
        const std::size_t parenthesis = reference.find('(');
        page += ".BR " + roff(reference.substr(0, parenthesis)) + " " + reference.substr(parenthesis) +
                (i + 1 < usage.seeAlso.size() ? " ," : "") + "\n";
    }
    return page;
}
