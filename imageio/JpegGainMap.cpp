/*
 * Finds the gain map in a JPEG held in memory by locating the file's second image, reading the
 * map's metadata from XMP and, on request, decoding that image's samples. The result has three
 * states: a map, a reason why an announced map is unusable, or neither, when nothing in the file
 * speaks of one. Apart from cancellation, decoding errors become that reason, so the caller can
 * still show the base picture.
 */
#include "JpegGainMap.h"

#include "FormatString.h"
#include "GPanoXmp.h"
#include "JpegDecoder.h"
#include "JpegSecondaryImage.h"
#include "XmpProperties.h"

#include <stdexcept>

namespace {

// Gathers every APP1 payload and lets the collector sort out the XMP; returning true keeps the
// walk going to the first scan.
std::vector<std::string> xmpOfJpeg(const std::uint8_t* data, std::size_t size) {
    JpegXmpCollector collector(size);
    forEachJpegSegment(data, size, [&](int marker, const std::uint8_t* payload, std::size_t length) {
        if (marker == 0xE1) collector.addSegment(payload, length);
        return true;
    });
    return collector.packets();
}

} // namespace

JpegGainMapSearch findJpegGainMap(const std::uint8_t* data, std::size_t size,
                                  const std::vector<std::string>& primaryXmp, int baseWidth, int baseHeight,
                                  bool decodeMap, const std::atomic<bool>* cancel) {
    JpegGainMapSearch search;
    const XmpProperties primary = readXmpProperties(
        primaryXmp, {gainMapNamespace(), containerNamespace(), containerItemNamespace()}, cancel);
    const bool announced = primary.value(gainMapNamespace(), "Version").has_value();
    const std::optional<ByteRange> second = secondaryJpegImage(data, size, primary);
    if (!second) {
        if (announced) search.unusable = "the file names a gain map but holds no second image";
        return search;
    }
    const std::uint8_t* mapData = data + second->offset;
    GainMapMetadataReading reading = readGainMapMetadata(
        readXmpProperties(xmpOfJpeg(mapData, second->length), {gainMapNamespace()}, cancel));
    // The map's own XMP comes first; the primary's is consulted only when that announces nothing.
    if (!reading.announced) reading = readGainMapMetadata(primary);
    // A second image that neither XMP calls a gain map is an ordinary extra picture, so both
    // result fields stay empty.
    if (!reading.announced && !announced) return search;
    if (!reading.metadata) {
        search.unusable = reading.problem.empty() ? "its gain map has no hdrgm metadata" : reading.problem;
        return search;
    }
    JpegGainMap gainMap{*reading.metadata, {}};
    if (decodeMap) {
        DecodeControl control;
        control.cancel = cancel;
        control.checkSize = [&](int width, int height) {
            // Equal sides pass; a 2000 x 1500 map on a 2000 x 1000 base is refused, and the text
            // thrown here becomes search.unusable below.
            if (width > baseWidth || height > baseHeight)
                throw std::runtime_error(
                    formatString("the gain map (%d x %d) is larger than the image (%d x %d)", width, height,
                                 baseWidth, baseHeight));
        };
        try {
            gainMap.map = decodeJpegSamples(mapData, second->length, "gain map", control);
        } catch (const DecodeCancelled&) {
            // Cancellation has to reach the caller rather than be recorded as a defect of the map.
            throw;
        } catch (const std::runtime_error& error) {
            search.unusable = error.what();
            return search;
        }
    }
    search.found = std::move(gainMap);
    return search;
}
