#include "JpegSecondaryImage.h"

#include "TextNumber.h"

#include <cstring>

namespace {

bool startsJpeg(const std::uint8_t* data, std::size_t size, const ByteRange& range) {
    return range.offset < size && range.length >= 3 && range.length <= size - range.offset &&
           data[range.offset] == 0xFF && data[range.offset + 1] == 0xD8 && data[range.offset + 2] == 0xFF;
}

// Reads the TIFF-style index of a Multi-Picture Format segment (CIPA DC-007): offsets count from the
// index's byte order mark, which follows "MPF\0" at `base` in the file.
std::optional<ByteRange> fromMpfIndex(const std::uint8_t* data, std::size_t size, std::size_t base,
                                      std::size_t indexBytes) {
    const std::uint8_t* index = data + base;
    if (indexBytes < 8) return std::nullopt;
    const bool little = std::memcmp(index, "II*\0", 4) == 0;
    if (!little && std::memcmp(index, "MM\0*", 4) != 0) return std::nullopt;
    const auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? index[at] | index[at + 1] << 8 : index[at] << 8 | index[at + 1];
    };
    const auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    const std::size_t directory = u32(4);
    if (directory > indexBytes || indexBytes - directory < 2) return std::nullopt;
    const std::size_t entries = u16(directory);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + 12 * i;
        if (entry + 12 > indexBytes) return std::nullopt;
        // MP Entry: 16 bytes an image (attribute, size, offset, two dependent image numbers).
        if (u16(entry) != 0xB002) continue;
        const std::size_t count = u32(entry + 4);
        const std::size_t list = u32(entry + 8);
        if (count < 32 || list > indexBytes || indexBytes - list < count) return std::nullopt;
        const ByteRange second{base + u32(list + 16 + 8), u32(list + 16 + 4)};
        if (u32(list + 16 + 8) == 0 || !startsJpeg(data, size, second)) return std::nullopt;
        return second;
    }
    return std::nullopt;
}

// Items after the primary are appended to it in the directory's order, so the second item ends where the
// lengths of the items after it begin, counted back from the end of the file.
std::optional<ByteRange> fromContainerDirectory(const std::uint8_t* data, std::size_t size,
                                                const XmpProperties& xmp) {
    const XmpProperties::Key semantic{containerItemNamespace(), "Semantic"};
    const XmpProperties::Key length{containerItemNamespace(), "Length"};
    std::vector<std::size_t> lengths;
    for (const auto& attributes : xmp.attributeSets) {
        if (attributes.count(semantic) == 0) continue;
        const auto given = attributes.find(length);
        const std::optional<double> bytes = given == attributes.end() ? 0.0 : parseDecimal(given->second);
        if (!bytes || *bytes < 0 || *bytes > double(size)) return std::nullopt;
        lengths.push_back(std::size_t(*bytes));
    }
    if (lengths.size() < 2) return std::nullopt;
    std::size_t after = 0; // bytes of the items after the primary
    for (std::size_t i = 1; i < lengths.size(); ++i) {
        if (lengths[i] > size - after) return std::nullopt;
        after += lengths[i];
    }
    const ByteRange second{size - after, lengths[1]};
    if (!startsJpeg(data, size, second)) return std::nullopt;
    return second;
}

} // namespace

void forEachJpegSegment(const std::uint8_t* data, std::size_t size,
                        const std::function<bool(int, const std::uint8_t*, std::size_t)>& segment) {
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return;
    std::size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return;
        const int marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return;               // start of scan, end of image
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // no length
            at += 2;
            continue;
        }
        const std::size_t length = std::size_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || length > size - at - 2) return;
        if (!segment(marker, data + at + 4, length - 2)) return;
        at += 2 + length;
    }
}

std::optional<ByteRange> secondaryJpegImage(const std::uint8_t* data, std::size_t size,
                                            const XmpProperties& xmp) {
    std::optional<ByteRange> found;
    forEachJpegSegment(data, size, [&](int marker, const std::uint8_t* payload, std::size_t length) {
        if (marker != 0xE2 || length < 4 || std::memcmp(payload, "MPF\0", 4) != 0) return true;
        found = fromMpfIndex(data, size, std::size_t(payload + 4 - data), length - 4);
        return false;
    });
    return found ? found : fromContainerDirectory(data, size, xmp);
}
