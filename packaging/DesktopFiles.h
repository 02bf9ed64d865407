#pragma once

// The desktop's view of the image formats, written at build time from the format table: the desktop
// entry's MimeType list, the MIME package with the types the shared MIME database lacks, and the
// media types of the AppStream metainfo.

#include <string>
#include <string_view>
#include <vector>

// A MIME type the viewer reads that the shared MIME database of Debian 12 does not define. Its file
// name patterns come from the format table; its content signatures are listed here as the database
// needs them, literal strings at offset 0.
struct AddedMimeType {
    std::string_view type;
    std::string_view comment;
    std::string_view acronym;
    std::string_view expandedAcronym;
    std::vector<std::string_view> magic;
};

const std::vector<AddedMimeType>& addedMimeTypes();

// Every MIME type of the format table, in table order, each followed by ';'.
std::string desktopMimeTypes();

// The shared-mime-info package XML for addedMimeTypes.
std::string mimePackage();

// <mediatype> lines for the AppStream metainfo's <provides>, one per MIME type of the table.
std::string appstreamMediaTypes(std::string_view indent);

// The text with every "@NAME@" replaced by its value.
std::string substitute(std::string text, std::string_view name, std::string_view value);
