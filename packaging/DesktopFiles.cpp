#include "DesktopFiles.h"

#include "ImageFormats.h"

#include <stdexcept>

namespace {

// A magic value as shared-mime-info reads it: backslash escapes, XML-escaped.
std::string magicValue(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

const ImageFormat& formatOfType(std::string_view type) {
    for (const ImageFormat& format : imageFormats())
        for (const std::string& candidate : format.mimeTypes)
            if (candidate == type) return format;
    throw std::logic_error("no image format has the MIME type " + std::string(type));
}

} // namespace

const std::vector<AddedMimeType>& addedMimeTypes() {
    static const std::vector<AddedMimeType> types = {
        {"image/vnd.radiance", "RADIANCE HDR image", "HDR", "High Dynamic Range", {"#?RADIANCE", "#?RGBE"}},
        // "PF" is the colour variant, "Pf" the greyscale one.
        {"image/x-portable-floatmap",
         "Portable float map image",
         "PFM",
         "Portable Float Map",
         {"PF\n", "Pf\n"}},
    };
    return types;
}

std::string desktopMimeTypes() {
    std::string list;
    for (const ImageFormat& format : imageFormats())
        for (const std::string& type : format.mimeTypes)
            list += type + ";";
    return list;
}

std::string mimePackage() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!-- The image types the viewer opens that the shared MIME database of Debian 12 does "
                      "not know. Written from the viewer's format table. -->\n"
                      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const AddedMimeType& added : addedMimeTypes()) {
        xml += "  <mime-type type=\"" + std::string(added.type) + "\">\n";
        xml += "    <comment>" + std::string(added.comment) + "</comment>\n";
        xml += "    <acronym>" + std::string(added.acronym) + "</acronym>\n";
        xml += "    <expanded-acronym>" + std::string(added.expandedAcronym) + "</expanded-acronym>\n";
        xml += "    <generic-icon name=\"image-x-generic\"/>\n";
        xml += "    <magic priority=\"50\">\n";
        for (const std::string_view magic : added.magic)
            xml += "      <match type=\"string\" offset=\"0\" value=\"" + magicValue(magic) + "\"/>\n";
        xml += "    </magic>\n";
        for (const std::string& ending : formatOfType(added.type).endings)
            xml += "    <glob pattern=\"*." + ending + "\"/>\n";
        xml += "  </mime-type>\n";
    }
    return xml + "</mime-info>\n";
}

std::string appstreamMediaTypes(std::string_view indent) {
    std::string lines;
    for (const ImageFormat& format : imageFormats())
        for (const std::string& type : format.mimeTypes)
            lines += std::string(indent) + "<mediatype>" + type + "</mediatype>\n";
    return lines;
}

std::string substitute(std::string text, std::string_view name, std::string_view value) {
    const std::string placeholder = "@" + std::string(name) + "@";
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}
