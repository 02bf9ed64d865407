/*
 * Decides which reader takes a file, from its leading bytes first and its name second. One table
 * joins each format's endings and MIME types with a signature test and a read function, and the
 * lookups walk it from the top and return the first match. Table order therefore matters wherever
 * two signature tests accept the same bytes. The signature tests look only at the bytes they are
 * given and check the size before reading, so short or empty files simply match nothing.
 */
#include "ImageFormats.h"

#include "AvifReader.h"
#include "CImgReader.h"
#include "ExrReader.h"
#include "HeicReader.h"
#include "JpegDecoder.h"
#include "JpegXlReader.h"
#include "PfmReader.h"
#include "PngReader.h"
#include "RadianceReader.h"
#include "RawPreviewPipe.h"
#include "TiffReader.h"
#include "WebpReader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <stdexcept>

namespace {

// Takes the length explicitly because some signatures contain zero bytes, where strlen would stop
// early. The size is tested first, so memcmp does not read past a short head.
bool startsWith(const std::uint8_t* head, std::size_t size, const char* signature, std::size_t length) {
    return size >= length && std::memcmp(head, signature, length) == 0;
}

// N counts the literal's closing zero, which is not part of the signature: "BM" has N = 3 and
// compares 2 bytes.
template <std::size_t N>
bool startsWith(const std::uint8_t* head, std::size_t size, const char (&signature)[N]) {
    return startsWith(head, size, signature, N - 1);
}

bool isWhiteSpace(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isRadiance(const std::uint8_t* head, std::size_t size) {
    return startsWith(head, size, "#?RADIANCE") || startsWith(head, size, "#?RGBE");
}
bool isExr(const std::uint8_t* head, std::size_t size) {
    return startsWith(head, size, "\x76\x2f\x31\x01");
}
bool isPfm(const std::uint8_t* head, std::size_t size) {
    // The white space after the two letters is required, so text that merely begins with "PF" or
    // "Pf" does not match.
    return size >= 3 && head[0] == 'P' && (head[1] == 'F' || head[1] == 'f') && isWhiteSpace(head[2]);
}
bool isJpeg(const std::uint8_t* head, std::size_t size) {
    return startsWith(head, size, "\xFF\xD8\xFF");
}
bool isPng(const std::uint8_t* head, std::size_t size) {
    return startsWith(head, size, "\x89PNG\r\n\x1A\n");
}
// Classic TIFF (42) and BigTIFF (43), in either byte order.
bool isTiff(const std::uint8_t* head, std::size_t size) {
    // Also true for CR2 files, which is why the table has to try isCr2 earlier.
    return startsWith(head, size, "II*\0", 4) || startsWith(head, size, "MM\0*", 4) ||
           startsWith(head, size, "II+\0", 4) || startsWith(head, size, "MM\0+", 4);
}
// A Canon CR2 file is a TIFF file with "CR" and a major version 2 at offset 8.
bool isCr2(const std::uint8_t* head, std::size_t size) {
    // Needs 11 bytes because the version is read from head[10]. Only the little-endian signature
    // is accepted.
    return startsWith(head, size, "II*\0", 4) && size >= 11 && head[8] == 'C' && head[9] == 'R' &&
           head[10] == 2;
}
bool isBmp(const std::uint8_t* head, std::size_t size) {
    return startsWith(head, size, "BM");
}
bool isPnm(const std::uint8_t* head, std::size_t size) {
    // Accepts P1 to P6, the plain and binary forms of bitmap, greymap and pixmap. PF and Pf fall
    // outside the digit range, so this test and isPfm cannot both match.
    return size >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' && isWhiteSpace(head[2]);
}
bool isJpegXl(const std::uint8_t* head, std::size_t size) {
    // The two-byte form is a bare codestream, the twelve-byte form the container. The latter
    // begins with zero bytes.
    return startsWith(head, size, "\xFF\x0A") || startsWith(head, size, "\0\0\0\x0CJXL \x0D\x0A\x87\x0A", 12);
}
bool isWebp(const std::uint8_t* head, std::size_t size) {
    // Bytes 4 to 7 hold the RIFF chunk's length, which varies from file to file and is skipped.
    return startsWith(head, size, "RIFF") && size >= 12 && std::memcmp(head + 8, "WEBP", 4) == 0;
}
// An ISO base media file ('ftyp' box first) whose major or compatible brands, as far as the head holds
// them, include one of `brands`.
bool hasBrand(const std::uint8_t* head, std::size_t size, std::initializer_list<const char*> brands) {
    if (size < 12 || std::memcmp(head + 4, "ftyp", 4) != 0) return false;
    // The box size is stored big-endian: bytes 0, 0, 0, 28 mean 28.
    const std::size_t boxSize =
        std::size_t(head[0]) << 24 | std::size_t(head[1]) << 16 | std::size_t(head[2]) << 8 | head[3];
    // Stops at the end of the box or of the head, whichever comes first, so data after the box is
    // not mistaken for a brand. A box size below 12 leaves no brand to look at, and nothing
    // matches.
    const std::size_t end = std::min(size, boxSize);
    // The major brand is at 8 and the minor version at 12, so the first step is 8 bytes and later
    // ones 4. A 28-byte box is read at 8, 16, 20 and 24.
    for (std::size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4)
        for (const char* brand : brands)
            if (std::memcmp(head + at, brand, 4) == 0) return true;
    return false;
}
bool isAvif(const std::uint8_t* head, std::size_t size) {
    return hasBrand(head, size, {"avif", "avis"});
}
bool isHeif(const std::uint8_t* head, std::size_t size) {
    // Includes the generic brands 'mif1' and 'msf1', so some AVIF files pass this test too; the
    // table order settles those.
    return hasBrand(head, size, {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"});
}

// This wrapper and the ones below give each reader the two-argument form that ImageFormat::read
// points to.
DecodedImage readRadiance(const std::string& name, const DecodeControl& control) {
    return readRadianceImage(name, control);
}
DecodedImage readExr(const std::string& name, const DecodeControl& control) { return readExrImage(name, control); }
DecodedImage readPfm(const std::string& name, const DecodeControl& control) { return readPfmImage(name, control); }
DecodedImage readJpeg(const std::string& name, const DecodeControl& control) {
    return decodeJpegImage(name, control);
}
DecodedImage readPng(const std::string& name, const DecodeControl& control) { return readPngImage(name, control); }
DecodedImage readTiff(const std::string& name, const DecodeControl& control) { return readTiffImage(name, control); }
DecodedImage readBmp(const std::string& name, const DecodeControl& control) {
    // BMP and PNM share one reader; the CImgFormat value tells it which of the two to expect.
    return readImageFile(name, CImgFormat::Bmp, control);
}
DecodedImage readPnm(const std::string& name, const DecodeControl& control) {
    return readImageFile(name, CImgFormat::Pnm, control);
}
// The embedded preview, through dcraw and djpeg; the pipe and both commands are gone when this returns.
DecodedImage readCameraRaw(const std::string& name, const DecodeControl& control) {
    // Checked before the pipe is opened, so that a missing program is reported by name with the
    // packages to install rather than as a failed read.
    const std::string missing = missingRawPreviewCommand();
    if (!missing.empty())
        throw std::runtime_error(
            "Showing camera raw files needs the programs dcraw and djpeg (Debian packages "
            "dcraw and libjpeg-turbo-progs), and " +
            missing + " is not installed.");
    // A local object, so its destructor also runs when readPnmStream throws. It has to stay alive
    // while the stream is read.
    RawPreviewPipe pipe(name);
    return readPnmStream(pipe.stream(), name, control);
}

std::string lowerCaseEnding(const std::string& fileName) {
    const std::size_t slash = fileName.find_last_of('/');
    const std::size_t dot = fileName.find_last_of('.');
    // A dot before the last slash belongs to a directory: "/data.v2/sky" has no ending, while
    // "/data.v2/sky.HDR" gives "hdr". A name that ends in a dot gives an empty string as well.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ending = fileName.substr(dot + 1);
    // The lambda takes unsigned char because tolower is undefined for negative values, which plain
    // char can hold for non-ASCII bytes.
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ending;
}

} // namespace

// Built on the first call and not changed afterwards, so the pointers to entries that the lookups
// return stay valid until the program's static objects are destroyed. Each row follows the field
// order of ImageFormat.
const std::vector<ImageFormat>& imageFormats() {
    // CR2 comes before TIFF, whose signature it shares.
    static const std::vector<ImageFormat> formats = {
        {"RADIANCE", {"hdr", "pic", "rgbe"}, {"image/vnd.radiance"}, isRadiance, readRadiance, true},
        {"OpenEXR", {"exr"}, {"image/x-exr"}, isExr, readExr, true},
        {"PFM", {"pfm"}, {"image/x-portable-floatmap"}, isPfm, readPfm, true},
        {"JPEG", {"jpg", "jpeg", "jpe", "jfif"}, {"image/jpeg"}, isJpeg, readJpeg, false},
        {"Canon raw (preview)", {"cr2"}, {"image/x-canon-cr2"}, isCr2, readCameraRaw, false},
        {"PNG", {"png"}, {"image/png"}, isPng, readPng, false},
        {"TIFF", {"tif", "tiff"}, {"image/tiff"}, isTiff, readTiff, false},
        {"BMP", {"bmp"}, {"image/bmp"}, isBmp, readBmp, false},
        {"PNM",
         {"pnm", "ppm", "pgm", "pbm"},
         {"image/x-portable-anymap", "image/x-portable-pixmap", "image/x-portable-graymap",
          "image/x-portable-bitmap"},
         isPnm,
         readPnm,
         false},
        {"JPEG XL", {"jxl"}, {"image/jxl"}, isJpegXl, readJpegXlImage, true},
        // AVIF before HEIF: an AVIF file may name the generic HEIF brand 'mif1' first.
        {"AVIF", {"avif"}, {"image/avif"}, isAvif, readAvifImage, true},
        {"HEIC", {"heic", "heif", "hif"}, {"image/heif"}, isHeif, readHeicImage, true},
        {"WebP", {"webp"}, {"image/webp"}, isWebp, readWebpImage, false},
    };
    return formats;
}

// A size of 0 fails each test before head is read, so an empty or unopened file gives null here.
const ImageFormat* formatByContent(const std::uint8_t* head, std::size_t size) {
    for (const ImageFormat& format : imageFormats())
        if (format.matchesContent(head, size)) return &format;
    return nullptr;
}

// Endings in the table are lower case, and so is the text searched for. The first entry that lists
// the ending wins.
const ImageFormat* formatByName(const std::string& fileName) {
    const std::string ending = lowerCaseEnding(fileName);
    if (ending.empty()) return nullptr;
    for (const ImageFormat& format : imageFormats())
        if (std::find(format.endings.begin(), format.endings.end(), ending) != format.endings.end())
            return &format;
    return nullptr;
}

const ImageFormat* formatOfFile(const std::string& fileName) {
    std::uint8_t head[formatSignatureBytes] = {};
    std::size_t size = 0;
    // A file shorter than the buffer ends the read early, but gcount still gives the bytes that
    // arrived. If opening fails, size stays 0 and only the name decides.
    if (std::ifstream file{fileName, std::ios::binary}) {
        file.read(reinterpret_cast<char*>(head), sizeof head);
        size = static_cast<std::size_t>(file.gcount());
    }
    // A PNG file named "sky.jpg" is therefore read as PNG.
    if (const ImageFormat* byContent = formatByContent(head, size)) return byContent;
    return formatByName(fileName);
}

std::vector<std::string> allImageEndings() {
    std::vector<std::string> endings;
    // Keeps the first occurrence of an ending, so the result follows table order. The linear
    // search is cheap for a list this short.
    for (const ImageFormat& format : imageFormats())
        for (const std::string& ending : format.endings)
            if (std::find(endings.begin(), endings.end(), ending) == endings.end()) endings.push_back(ending);
    return endings;
}
