#pragma once

#include "SpherePlacement.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Collects the XMP metadata of a JPEG file from its APP1 segments: the standard packet (at most 64 KiB)
// and the extended packet that writers split over further segments, each chunk tagged with the
// packet's GUID, its full length and its offset. Chunks may come in any order. Only the extended packet
// the standard one names is assembled, and only once its chunks cover it: a packet is never longer than
// the bytes that arrived for it, so a small file cannot make the collector allocate more than its size.
class JpegXmpCollector {
public:
    // sourceBytes: the size of the file the segments come from; a chunk of a longer packet is ignored.
    explicit JpegXmpCollector(std::size_t sourceBytes);
    // One APP1 segment's payload (the bytes after the segment length); segments other than XMP are
    // ignored.
    void addSegment(const std::uint8_t* data, std::size_t size);
    // The standard packet and, when it is complete, the extended packet its xmpNote:HasExtendedXMP
    // names; none without XMP.
    std::vector<std::string> packets() const;

private:
    struct Chunk {
        std::string guid;
        std::uint32_t fullLength = 0;
        std::uint32_t offset = 0;
        std::string bytes;
    };
    std::size_t sourceBytes;
    std::string standard;
    std::vector<Chunk> chunks;
};

// The GPano properties of an XMP text, checked.
struct GPanoReading {
    // Empty when the text holds no GPano property, or its cropped area is unusable.
    std::optional<SpherePlacement> placement;
    // What the file gave, for the information overlay ("GPano: 360 x 120 degrees at ...").
    std::vector<std::string> notes;
    // Why values were ignored, for standard error; empty when none were.
    std::vector<std::string> problems;
};

// Reads FullPanoWidthPixels, FullPanoHeightPixels, CroppedAreaImageWidthPixels,
// CroppedAreaImageHeightPixels, CroppedAreaLeftPixels and CroppedAreaTopPixels (as attributes or as
// elements, under whatever prefix the GPano namespace is bound to; see XmpProperties), the pose and the
// initial view, for an image of imageWidth x imageHeight pixels. The cropped area may wrap around the 360
// degree seam. An area outside the full panorama, sizes that are zero or negative, sizes or offsets beyond
// 2^30 pixels, a partial set of these six, a projection other than equirectangular, or an image whose
// shape differs from the cropped area's make the area ignored; a pose or view angle out of range is
// ignored alone. XML faults of the packets are named among the problems.
// `cancel`, when given and set, makes the reading throw DecodeCancelled.
GPanoReading readGPano(const std::vector<std::string>& packets, int imageWidth, int imageHeight,
                       const std::atomic<bool>* cancel = nullptr);
