/*
 * Turns the hdrgm properties of a parsed XMP text into checked numbers for applying a gain map.
 * readGainMapMetadata starts from the defaults, overwrites what the file gives by way of
 * channelValues, and hands the metadata out only if no check failed. A text without gain map
 * properties yields an empty reading with no problem, so callers can tell "none" from "broken".
 */
#include "GainMapMetadata.h"

#include "FormatString.h"
#include "TextNumber.h"

#include <algorithm>
#include <cmath>

namespace {

// A property's one value, or its three per-channel values; unset when absent, an error text when broken.
struct ChannelValues {
    std::optional<std::array<double, 3>> values;
    std::string problem;
};

// A list takes precedence over a single value, and one value is copied to all three channels:
// "1.5" gives 1.5, 1.5, 1.5. Two values are a problem; an empty list counts as absent.
ChannelValues channelValues(const XmpProperties& properties, const char* name) {
    const XmpProperties::Key key{gainMapNamespace(), name};
    std::vector<std::string> texts;
    if (const auto list = properties.lists.find(key); list != properties.lists.end())
        texts = list->second;
    else if (const std::optional<std::string> value = properties.value(key.first, key.second))
        texts = {*value};
    if (texts.empty()) return {};
    if (texts.size() != 1 && texts.size() != 3)
        return {std::nullopt, formatString("hdrgm:%s has %d values, not 1 or 3", name, texts.size())};
    std::array<double, 3> values{};
    for (std::size_t c = 0; c < 3; ++c) {
        const std::string& text = texts[texts.size() == 1 ? 0 : c];
        const std::optional<double> number = parseDecimal(text);
        if (!number) return {std::nullopt, formatString("hdrgm:%s is not a number ('%s')", name, text)};
        values[c] = *number;
    }
    return {values, {}};
}

} // namespace

GainMapMetadataReading readGainMapMetadata(const XmpProperties& properties) {
    GainMapMetadataReading reading;
    reading.announced = properties.value(gainMapNamespace(), "Version").has_value();
    GainMapMetadata metadata;
    const std::pair<const char*, std::array<double, 3>*> perChannel[] = {
        {"GainMapMin", &metadata.gainMapMin}, {"GainMapMax", &metadata.gainMapMax},
        {"Gamma", &metadata.gamma},           {"OffsetSDR", &metadata.offsetSdr},
        {"OffsetHDR", &metadata.offsetHdr},
    };
    bool haveMax = false;
    for (const auto& [name, target] : perChannel) {
        ChannelValues read = channelValues(properties, name);
        if (!read.problem.empty()) {
            reading.problem = read.problem;
            return reading;
        }
        // An absent property leaves the default in place.
        if (read.values) *target = *read.values;
        if (read.values && target == &metadata.gainMapMax) haveMax = true;
    }
    // Without GainMapMax there is nothing to apply, which is a problem only if Version announced a
    // gain map.
    if (!haveMax) {
        reading.problem = reading.announced ? "hdrgm:GainMapMax is missing" : "";
        return reading;
    }
    // GainMapMax counts as an announcement even when Version is absent.
    reading.announced = true;
    // Must come before the loop below, so that a capacity given by the file replaces this default.
    // Maxima of 1, 2 and 1.5 give 2.
    metadata.hdrCapacityMax = *std::max_element(metadata.gainMapMax.begin(), metadata.gainMapMax.end());
    for (const auto& [name, target] : {std::make_pair("HDRCapacityMin", &metadata.hdrCapacityMin),
                                       std::make_pair("HDRCapacityMax", &metadata.hdrCapacityMax)}) {
        const ChannelValues read = channelValues(properties, name);
        if (!read.problem.empty()) {
            reading.problem = read.problem;
            return reading;
        }
        // The capacities are single numbers, so of three values only the first is used.
        if (read.values) *target = (*read.values)[0];
    }
    if (const std::optional<std::string> base = properties.value(gainMapNamespace(), "BaseRenditionIsHDR"))
        metadata.baseRenditionIsHdr = *base == "True" || *base == "true" || *base == "1";

    for (int c = 0; c < 3; ++c) {
        // Written as a negation so that NaN would fail as well. Each failed check overwrites the
        // problem before it, so the last one found is reported.
        if (!(metadata.gamma[c] > 0)) reading.problem = "hdrgm:Gamma is not positive";
        if (metadata.offsetSdr[c] < 0 || metadata.offsetHdr[c] < 0)
            reading.problem = "an hdrgm offset is negative";
        // 2^64 is far beyond any display; larger boosts would overflow the arithmetic.
        if (std::abs(metadata.gainMapMin[c]) > 64 || std::abs(metadata.gainMapMax[c]) > 64)
            reading.problem = "an hdrgm boost is beyond 64 stops";
        if (metadata.gainMapMax[c] < metadata.gainMapMin[c])
            reading.problem = "hdrgm:GainMapMax is below hdrgm:GainMapMin";
    }
    // The default capacity is checked too: if every GainMapMax is negative and the file gives no
    // HDRCapacityMax, the maximum falls below 0 and the metadata is refused.
    if (metadata.hdrCapacityMax < metadata.hdrCapacityMin || metadata.hdrCapacityMin < 0)
        reading.problem = "hdrgm:HDRCapacityMin and HDRCapacityMax are out of order";
    if (reading.problem.empty()) reading.metadata = metadata;
    return reading;
}
