#include "LiveImage.h"

#include "ExposureStatistics.h"
#include "FloatToRgbe.h"
#include "FormatString.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

std::string layerOf(const std::string& channel) {
    const std::size_t dot = channel.find_last_of('.');
    return dot == std::string::npos ? std::string() : channel.substr(0, dot);
}

std::string baseNameOf(const std::string& channel) {
    const std::size_t dot = channel.find_last_of('.');
    std::string base = dot == std::string::npos ? channel : channel.substr(dot + 1);
    std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return std::toupper(c); });
    return base;
}

} // namespace

std::array<std::string, 3> shownChannelsOf(const std::vector<std::string>& channelNames) {
    if (channelNames.empty()) return {};
    const bool hasPlainLayer = std::any_of(channelNames.begin(), channelNames.end(),
                                           [](const std::string& name) { return layerOf(name).empty(); });
    const std::string layer = hasPlainLayer ? std::string() : layerOf(channelNames.front());
    std::vector<std::string> inLayer;
    for (const std::string& name : channelNames)
        if (layerOf(name) == layer) inLayer.push_back(name);
    const auto named = [&](const char* base) {
        const auto found = std::find_if(inLayer.begin(), inLayer.end(),
                                        [&](const std::string& name) { return baseNameOf(name) == base; });
        return found == inLayer.end() ? std::string() : *found;
    };
    const std::string r = named("R"), g = named("G"), b = named("B");
    if (!r.empty() || !g.empty() || !b.empty()) return {r, g, b};
    for (const char* grey : {"Y", "L"})
        if (const std::string name = named(grey); !name.empty()) return {name, name, name};
    if (inLayer.size() < 3) return {inLayer.front(), inLayer.front(), inLayer.front()};
    return {inLayer[0], inLayer[1], inLayer[2]};
}

LiveImage::LiveImage(const LiveCreateImage& created) : shown(shownChannelsOf(created.channelNames)) {
    checkLiveImageSize(created.name, created.width, created.height);
    const std::size_t pixelCount = static_cast<std::size_t>(created.width) * static_cast<std::size_t>(created.height);
    // Zero pages: a render that never reaches some tiles costs nothing for them.
    colour = PixelBuffer::zeroed(pixelCount * 3 * sizeof(float));
    rgbe.width = created.width;
    rgbe.height = created.height;
    rgbe.layout = PixelLayout::RGBE;
    rgbe.pixels = PixelBuffer::zeroed(pixelCount * 4);
}

PixelRect LiveImage::apply(const LiveUpdateImage& update) {
    const PixelRect& rect = update.rect;
    if (static_cast<std::int64_t>(rect.x) + rect.width > width() ||
        static_cast<std::int64_t>(rect.y) + rect.height > height())
        throw LivePacketError(formatString("the rectangle %d x %d at %d, %d leaves the %d x %d image '%s'",
                                           rect.width, rect.height, rect.x, rect.y, width(), height(),
                                           update.name));
    // For each shown component, the update's channel that brings it (-1: none).
    int source[3] = {-1, -1, -1};
    bool any = false;
    for (std::size_t c = 0; c < update.channelNames.size(); ++c)
        for (int component = 0; component < 3; ++component)
            if (!shown[component].empty() && update.channelNames[c] == shown[component]) {
                source[component] = static_cast<int>(c);
                any = true;
            }
    if (!any) return {};
    auto* floats = reinterpret_cast<float*>(colour.data());
    std::uint8_t* bytes = rgbe.pixels.data();
    for (int row = 0; row < rect.height; ++row) {
        const std::size_t first = static_cast<std::size_t>(rect.y + row) * static_cast<std::size_t>(width()) +
                                  static_cast<std::size_t>(rect.x);
        for (int column = 0; column < rect.width; ++column) {
            const std::size_t pixel = static_cast<std::size_t>(row) * static_cast<std::size_t>(rect.width) +
                                      static_cast<std::size_t>(column);
            float* rgb = floats + (first + static_cast<std::size_t>(column)) * 3;
            for (int component = 0; component < 3; ++component)
                if (source[component] >= 0) rgb[component] = update.value(static_cast<std::size_t>(source[component]), pixel);
            const std::array<std::uint8_t, 4> encoded = floatToRgbe(rgb[0], rgb[1], rgb[2]);
            std::memcpy(bytes + (first + static_cast<std::size_t>(column)) * 4, encoded.data(), 4);
        }
    }
    return rect;
}

LoadedImage LiveImage::snapshot() const {
    LoadedImage loaded;
    loaded.image.width = rgbe.width;
    loaded.image.height = rgbe.height;
    loaded.image.layout = PixelLayout::RGBE;
    loaded.image.pixels = PixelBuffer(rgbe.pixels.size());
    std::memcpy(loaded.image.pixels.data(), rgbe.pixels.data(), rgbe.pixels.size());
    loaded.isHDR = true;
    return loaded;
}

void addExposureStatistics(LoadedImage& loaded) {
    const ExposureStatistics statistics = computeExposureStatistics(loaded.image);
    loaded.statistics = statistics.exponents;
    loaded.largestValue = statistics.largestValue;
}
