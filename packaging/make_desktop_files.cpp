// Writes the desktop files that list the image formats, from the format table:
//   make_desktop_files DESKTOP_IN DESKTOP_OUT METAINFO_IN METAINFO_OUT MIME_OUT
// The two templates have their other values filled in by CMake already; @MIME_TYPES@ and
// @MEDIA_TYPES@ are filled in here.
#include "DesktopFiles.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

std::optional<std::string> readFile(const char* name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFile(const char* name, const std::string& text) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) std::fprintf(stderr, "make_desktop_files: cannot write %s\n", name);
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: make_desktop_files DESKTOP_IN DESKTOP_OUT METAINFO_IN METAINFO_OUT MIME_OUT\n");
        return 2;
    }
    const std::optional<std::string> desktop = readFile(argv[1]);
    const std::optional<std::string> metainfo = readFile(argv[3]);
    if (!desktop || !metainfo) {
        std::fprintf(stderr, "make_desktop_files: cannot read %s\n", !desktop ? argv[1] : argv[3]);
        return 1;
    }
    const bool written =
        writeFile(argv[2], substitute(*desktop, "MIME_TYPES", desktopMimeTypes())) &&
        writeFile(argv[4], substitute(*metainfo, "MEDIA_TYPES", appstreamMediaTypes("    "))) &&
        writeFile(argv[5], mimePackage());
    return written ? 0 : 1;
}
