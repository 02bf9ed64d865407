#pragma once

#include "DecodeControl.h"
#include "DecodedImage.h"
#include "GainMapMetadata.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A JPEG file's gain map: its metadata and, when asked for, its picture as stored.
struct JpegGainMap {
    GainMapMetadata metadata;
    DecodedImage map; // empty unless decoded
};

struct JpegGainMapSearch {
    std::optional<JpegGainMap> found;
    // Why a gain map the file announces cannot be used ("the gain map image is damaged: ..."); empty when
    // it can, or when the file announces none.
    std::string unusable;
};

// Looks for the gain map of a JPEG file (the whole file in `data`) whose primary image is
// baseWidth x baseHeight pixels and carries the XMP `primaryXmp`: the second image of the file (see
// secondaryJpegImage) with hdrgm metadata in its own XMP or in the primary's. With decodeMap the map's
// picture is decoded too, refused when it is larger than the base. A plain multi-picture file (a camera's
// preview image) finds nothing and says nothing. Throws only DecodeCancelled and std::bad_alloc.
JpegGainMapSearch findJpegGainMap(const std::uint8_t* data, std::size_t size,
                                  const std::vector<std::string>& primaryXmp, int baseWidth, int baseHeight,
                                  bool decodeMap, const std::atomic<bool>* cancel);
