#pragma once

#include "XmpProperties.h"

#include <array>
#include <optional>
#include <string>

// The gain map metadata of Ultra HDR and ISO 21496-1 files, as their XMP (the hdrgm namespace) gives it.
// Boosts are log2 values; each per-channel value is the same for all three when the file gives one.
struct GainMapMetadata {
    std::array<double, 3> gainMapMin{0, 0, 0};
    std::array<double, 3> gainMapMax{0, 0, 0};
    std::array<double, 3> gamma{1, 1, 1};
    std::array<double, 3> offsetSdr{1.0 / 64, 1.0 / 64, 1.0 / 64};
    std::array<double, 3> offsetHdr{1.0 / 64, 1.0 / 64, 1.0 / 64};
    double hdrCapacityMin = 0;
    double hdrCapacityMax = 0; // the headroom in stops at which the map applies in full
    bool baseRenditionIsHdr = false;
};

// The namespace of the hdrgm properties.
inline const char* gainMapNamespace() {
    return "http://ns.adobe.com/hdr-gain-map/1.0/";
}

// What reading the metadata found.
struct GainMapMetadataReading {
    // Set when the properties name a gain map (hdrgm:Version is there).
    bool announced = false;
    // Set when the values are complete and usable.
    std::optional<GainMapMetadata> metadata;
    // Why the values cannot be used, when they were announced but are not.
    std::string problem;
};

// Reads Version, GainMapMin, GainMapMax, Gamma, OffsetSDR, OffsetHDR (each a number or an rdf:Seq of
// three), HDRCapacityMin, HDRCapacityMax and BaseRenditionIsHDR. GainMapMax is required; the others take
// their published defaults (HDRCapacityMax: the largest GainMapMax). Values that are not finite numbers,
// a gamma that is not positive, negative offsets, a GainMapMax below its GainMapMin or capacities in the
// wrong order make the metadata unusable.
GainMapMetadataReading readGainMapMetadata(const XmpProperties& properties);
