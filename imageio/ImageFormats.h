#pragma once

#include "DecodeControl.h"
#include "DecodedImage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One image format the viewer reads: the single place that says which files are images and which
// reader takes them. The loader, the open dialog, drag and drop, the folder listing, --help, the
// manual page, the desktop entry and the MIME file all read this table.
struct ImageFormat {
    std::string name;                 // "RADIANCE", "OpenEXR", ...: shown to users
    std::vector<std::string> endings; // lower case, without the dot; the first is the usual one
    std::vector<std::string> mimeTypes;
    // True when the file's leading bytes are this format's (a format with no signature of its own,
    // such as a camera raw file, never matches by content).
    bool (*matchesContent)(const std::uint8_t* head, std::size_t size);
    DecodedImage (*read)(const std::string& fileName, const DecodeControl& control);
    bool isHDR;
};

// Every format, in the order content signatures are tried (the more specific first).
const std::vector<ImageFormat>& imageFormats();

// How many leading bytes the signatures need (an ISO media file's brands run to byte 32).
constexpr std::size_t formatSignatureBytes = 32;

// The format whose signature the leading bytes carry, or null.
const ImageFormat* formatByContent(const std::uint8_t* head, std::size_t size);
// The format whose ending the name has (the text after the last dot, any letter case), or null.
const ImageFormat* formatByName(const std::string& fileName);
// The format of a file: by its content when the content has a known signature (a name can lie), else
// by its name. Null when neither knows it; reads the first bytes of the file (none if it cannot be opened).
const ImageFormat* formatOfFile(const std::string& fileName);

// Every ending of every format, in table order, without duplicates.
std::vector<std::string> allImageEndings();
