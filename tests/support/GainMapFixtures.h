#pragma once

// JPEG files with a gain map, written with libjpeg to the published layout: an SDR base whose XMP names
// the gain map (hdrgm:Version), the gain-map JPEG appended after it with the hdrgm values in its own XMP,
// and the second image located by a Multi-Picture Format index (APP2 "MPF") or by a container directory
// in the base's XMP. Header-only.

#include "JpegFixtures.h"
#include "XmpFixtures.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

struct GainMapValues {
    std::array<double, 3> min{0, 0, 0}; // log2 boosts
    std::array<double, 3> max{2, 2, 2};
    std::array<double, 3> gamma{1, 1, 1};
    std::array<double, 3> offsetSdr{1.0 / 64, 1.0 / 64, 1.0 / 64};
    std::array<double, 3> offsetHdr{1.0 / 64, 1.0 / 64, 1.0 / 64};
    double capacityMin = 0;
    double capacityMax = 2;
    bool perChannel = false; // each value an rdf:Seq of three, else the first channel's as an attribute
};

enum class SecondaryImageIndex { mpf, containerDirectory, none };

struct GainMapJpeg {
    int width = 0, height = 0;
    std::vector<std::uint8_t> base; // RGB
    int mapWidth = 0, mapHeight = 0, mapChannels = 1;
    std::vector<std::uint8_t> map;
    GainMapValues values;
    SecondaryImageIndex index = SecondaryImageIndex::mpf;
    bool valuesInBaseXmp = false; // the hdrgm values in the base's XMP instead of the map's
    int quality = 95;
    std::vector<std::uint8_t> baseProfile; // an ICC profile for the base, when not empty
};

inline std::string hdrgmNamespaces() {
    return " xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\""
           " xmlns:Container=\"http://ns.google.com/photos/1.0/container/\""
           " xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\"";
}

// The hdrgm values as attributes and (per channel) elements of an rdf:Description.
inline std::pair<std::string, std::string> hdrgmProperties(const GainMapValues& v) {
    std::string attributes = " hdrgm:Version=\"1.0\" hdrgm:HDRCapacityMin=\"" +
                             std::to_string(v.capacityMin) + "\" hdrgm:HDRCapacityMax=\"" +
                             std::to_string(v.capacityMax) + "\"";
    std::string elements;
    const std::pair<const char*, const std::array<double, 3>*> perChannel[] = {{"GainMapMin", &v.min},
                                                                               {"GainMapMax", &v.max},
                                                                               {"Gamma", &v.gamma},
                                                                               {"OffsetSDR", &v.offsetSdr},
                                                                               {"OffsetHDR", &v.offsetHdr}};
    for (const auto& [name, values] : perChannel) {
        if (!v.perChannel) {
            attributes += std::string(" hdrgm:") + name + "=\"" + std::to_string((*values)[0]) + "\"";
            continue;
        }
        elements += std::string("   <hdrgm:") + name + "><rdf:Seq>";
        for (double value : *values)
            elements += "<rdf:li>" + std::to_string(value) + "</rdf:li>";
        elements += std::string("</rdf:Seq></hdrgm:") + name + ">\n";
    }
    return {attributes, elements};
}

// The file with segments of the given marker and payloads inserted right after its SOI marker.
inline std::string withSegments(const std::string& jpeg, int marker,
                                const std::vector<std::string>& payloads) {
    std::string segments;
    for (const std::string& payload : payloads) {
        const std::size_t length = payload.size() + 2;
        segments += std::string{char(0xFF), char(marker), char(length >> 8), char(length & 0xFF)} + payload;
    }
    return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

// A big-endian Multi-Picture Format index of two images: the primary (offset 0) and the second one at
// `secondOffset` from the index's byte order mark.
inline std::string mpfPayload(std::uint32_t primaryBytes, std::uint32_t secondBytes,
                              std::uint32_t secondOffset) {
    const auto u16 = [](unsigned v) { return std::string{char(v >> 8), char(v & 0xFF)}; };
    const auto u32 = [&](std::uint32_t v) { return u16(v >> 16) + u16(v & 0xFFFF); };
    std::string index = std::string("MPF\0", 4) + "MM" + u16(42) + u32(8);
    index += u16(3);
    index += u16(0xB000) + u16(7) + u32(4) + "0100";
    index += u16(0xB001) + u16(4) + u32(1) + u32(2);
    index += u16(0xB002) + u16(7) + u32(32) + u32(50);
    index += u32(0);
    index += u32(0x030000) + u32(primaryBytes) + u32(0) + u16(0) + u16(0);
    index += u32(0) + u32(secondBytes) + u32(secondOffset) + u16(0) + u16(0);
    return index;
}

// The base image (with its metadata) and the gain-map image; the file is the one followed by the other.
struct GainMapParts {
    std::string base;
    std::string map;
    std::string file() const { return base + map; }
};

inline GainMapParts gainMapJpeg(const GainMapJpeg& f) {
    const auto [hdrgmAttributes, hdrgmElements] = hdrgmProperties(f.values);
    JpegEncoding mapEncoding;
    mapEncoding.input = f.mapChannels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    mapEncoding.stored = f.mapChannels == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
    mapEncoding.quality = f.quality;
    if (!f.valuesInBaseXmp)
        mapEncoding.app1 = standardXmpSegment(xmpPacket(hdrgmNamespaces() + hdrgmAttributes, hdrgmElements));
    const std::string map = encodeJpeg(f.map, f.mapWidth, f.mapHeight, mapEncoding);

    std::string baseAttributes =
        hdrgmNamespaces() + (f.valuesInBaseXmp ? hdrgmAttributes : " hdrgm:Version=\"1.0\"");
    std::string baseElements = f.valuesInBaseXmp ? hdrgmElements : "";
    if (f.index == SecondaryImageIndex::containerDirectory)
        baseElements += "   <Container:Directory><rdf:Seq>\n"
                        "    <rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Semantic=\"Primary\" "
                        "Item:Mime=\"image/jpeg\"/></rdf:li>\n"
                        "    <rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Semantic=\"GainMap\" "
                        "Item:Mime=\"image/jpeg\" Item:Length=\"" +
                        std::to_string(map.size()) + "\"/></rdf:li>\n   </rdf:Seq></Container:Directory>\n";
    JpegEncoding baseEncoding;
    baseEncoding.quality = f.quality;
    baseEncoding.iccProfile = f.baseProfile;
    std::string base = encodeJpeg(f.base, f.width, f.height, baseEncoding);
    std::vector<std::string> app2;
    if (f.index == SecondaryImageIndex::mpf) app2.push_back(mpfPayload(0, 0, 0));
    base = withSegments(base, 0xE2, app2);
    base = withApp1Segments(base, {standardXmpSegment(xmpPacket(baseAttributes, baseElements))});
    if (f.index == SecondaryImageIndex::mpf) {
        // The index's offsets count from its byte order mark; the map follows the primary image.
        const std::size_t mark = base.find(std::string("MPF\0", 4)) + 4;
        const std::string index = mpfPayload(std::uint32_t(base.size()), std::uint32_t(map.size()),
                                             std::uint32_t(base.size() - mark));
        base.replace(mark - 4, index.size(), index);
    }
    return {base, map};
}

} // namespace fixtures
