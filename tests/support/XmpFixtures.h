#pragma once

// XMP metadata put into JPEG files by tests: GPano packets, the APP1 segments that carry a standard
// packet and an extended packet split into chunks, and their insertion after a JPEG file's SOI marker.
// Header-only, standard library only.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace fixtures {

// An XMP packet whose rdf:Description carries the given attributes (name="value" pairs already
// written, e.g. `GPano:FullPanoWidthPixels="4000"`) and, inside it, the given elements.
inline std::string xmpPacket(const std::string& attributes, const std::string& elements = "") {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\"\n"
           "    xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\"\n"
           "    xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\"\n    " +
           attributes + ">\n" + elements +
           "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>";
}

// The GPano cropped-area attributes.
inline std::string gpanoArea(int fullWidth, int fullHeight, int width, int height, int left, int top) {
    const auto attribute = [](const char* name, int value) {
        return std::string(" GPano:") + name + "=\"" + std::to_string(value) + "\"";
    };
    return " GPano:ProjectionType=\"equirectangular\"" + attribute("FullPanoWidthPixels", fullWidth) +
           attribute("FullPanoHeightPixels", fullHeight) + attribute("CroppedAreaImageWidthPixels", width) +
           attribute("CroppedAreaImageHeightPixels", height) + attribute("CroppedAreaLeftPixels", left) +
           attribute("CroppedAreaTopPixels", top);
}

// The APP1 payload of a standard XMP packet.
inline std::string standardXmpSegment(const std::string& packet) {
    return std::string("http://ns.adobe.com/xap/1.0/", 29) + packet;
}

// The APP1 payloads of an extended packet cut into chunks of chunkSize bytes, each with the 32-character
// GUID, the full length and the chunk's offset (big-endian).
inline std::vector<std::string> extendedXmpSegments(const std::string& guid, const std::string& packet,
                                                    std::size_t chunkSize) {
    if (guid.size() != 32) throw std::invalid_argument("an extended XMP GUID has 32 characters");
    const auto bigEndian = [](std::uint32_t value) {
        return std::string{char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    };
    std::vector<std::string> segments;
    for (std::size_t offset = 0; offset < packet.size(); offset += chunkSize)
        segments.push_back(std::string("http://ns.adobe.com/xmp/extension/", 35) + guid +
                           bigEndian(std::uint32_t(packet.size())) + bigEndian(std::uint32_t(offset)) +
                           packet.substr(offset, chunkSize));
    return segments;
}

// The JPEG file with APP1 segments of the given payloads inserted right after its SOI marker.
inline std::string withApp1Segments(const std::string& jpeg, const std::vector<std::string>& payloads) {
    if (jpeg.size() < 2 || std::uint8_t(jpeg[0]) != 0xFF || std::uint8_t(jpeg[1]) != 0xD8)
        throw std::invalid_argument("not a JPEG file");
    std::string segments;
    for (const std::string& payload : payloads) {
        const std::size_t length = payload.size() + 2;
        if (length > 0xFFFF) throw std::invalid_argument("an APP1 segment holds at most 65533 bytes");
        segments += std::string{char(0xFF), char(0xE1), char(length >> 8), char(length & 0xFF)} + payload;
    }
    return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

} // namespace fixtures
