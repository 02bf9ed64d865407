/*
 * Brightens an SDR image into an HDR one by a boost looked up in its gain map. Everything that
 * depends only on a code, a column or a row is computed first into tables, which the parallel row
 * blocks then only read. Each block takes its rows through linear light, boost and RGBE packing,
 * and writes only its own rows of the result, so the blocks share nothing writable but the atomic
 * row count.
 */
#include "GainMapApplication.h"

#include "FloatToRgbe.h"
#include "IccProfile.h"
#include "LinearLight.h"
#include "ParallelRows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// Where each output column or row falls between two map samples: pixel centres matched, edges held.
struct Tap {
    int first;
    int second;
    float towardSecond;
};

// With 4 outputs over 2 samples the positions are -0.25, 0.25, 0.75 and 1.25, clamped to 0, 0.25,
// 0.75 and 1. The last gives first = second = 1, so no sample past the edge is read. mapSize must
// be at least 1, or the clamp's bounds would be reversed.
std::vector<Tap> taps(int outputSize, int mapSize) {
    std::vector<Tap> result(static_cast<std::size_t>(outputSize));
    const double scale = double(mapSize) / outputSize;
    for (int i = 0; i < outputSize; ++i) {
        const double at = std::clamp((i + 0.5) * scale - 0.5, 0.0, double(mapSize - 1));
        const int first = int(at);
        result[std::size_t(i)] = {first, std::min(first + 1, mapSize - 1), float(at - first)};
    }
    return result;
}

} // namespace

// Both images must be tightly packed, three bytes a pixel. The gammas are divided by, so they must
// be positive, as readGainMapMetadata ensures; the capacities and baseRenditionIsHdr are not
// consulted here.
DecodedImage applyGainMap(const DecodedImage& base, const DecodedImage& map, const GainMapMetadata& metadata,
                          const IccToLinearRec709* baseProfile, const DecodeControl& control) {
    const int width = base.width, height = base.height;
    // The log2 boost of each map code, per channel.
    std::array<std::array<float, 256>, 3> logBoost{};
    for (int c = 0; c < 3; ++c)
        for (int code = 0; code < 256; ++code) {
            // Code 0 gives exactly gainMapMin and 255 exactly gainMapMax. With gamma 1, minimum 0
            // and maximum 2, code 51 gives g = 0.2 and 0.4 stops, a factor of about 1.32.
            const double g = std::pow(code / 255.0, 1 / metadata.gamma[std::size_t(c)]);
            logBoost[std::size_t(c)][std::size_t(code)] = float(
                metadata.gainMapMin[std::size_t(c)] * (1 - g) + metadata.gainMapMax[std::size_t(c)] * g);
        }
    std::array<float, 256> srgbLight{};
    for (int code = 0; code < 256; ++code)
        srgbLight[std::size_t(code)] = srgbToLinear(code / 255.0f);
    const std::vector<Tap> columns = taps(width, map.width);
    const std::vector<Tap> rows = taps(height, map.height);

    DecodedImage hdr;
    hdr.width = width;
    hdr.height = height;
    hdr.layout = PixelLayout::RGBE;
    hdr.pixels = PixelBuffer(std::size_t(width) * std::size_t(height) * 4);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> rowsDone{0};
    const auto combine = [&](int firstRow, int rowCount) {
        // Only blocks on the calling thread pass on real progress; the count they pass includes
        // rows finished by the other threads.
        const bool reporting = std::this_thread::get_id() == caller;
        control.rowsDone(reporting ? rowsDone.load() : 0, reporting ? height : 0);
        std::vector<float> rgbx(std::size_t(width) * 4);
        for (int y = firstRow; y < firstRow + rowCount; ++y) {
            const std::uint8_t* sdr = base.pixels.data() + std::size_t(y) * std::size_t(width) * 3;
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    rgbx[std::size_t(4 * x + c)] =
                        baseProfile ? sdr[3 * x + c] / 255.0f : srgbLight[sdr[3 * x + c]];
            if (baseProfile) baseProfile->apply(rgbx.data(), std::size_t(width));
            const Tap& row = rows[std::size_t(y)];
            const std::uint8_t* upper =
                map.pixels.data() + std::size_t(row.first) * std::size_t(map.width) * 3;
            const std::uint8_t* lower =
                map.pixels.data() + std::size_t(row.second) * std::size_t(map.width) * 3;
            for (int x = 0; x < width; ++x) {
                const Tap& column = columns[std::size_t(x)];
                for (std::size_t c = 0; c < 3; ++c) {
                    const auto& boost = logBoost[c];
                    // Codes become boosts before they are interpolated; blending the codes
                    // themselves would give other values wherever gamma is not 1.
                    const auto at = [&](const std::uint8_t* mapRow, int mapX) {
                        return boost[mapRow[3 * mapX + int(c)]];
                    };
                    const float top =
                        at(upper, column.first) +
                        column.towardSecond * (at(upper, column.second) - at(upper, column.first));
                    const float bottom =
                        at(lower, column.first) +
                        column.towardSecond * (at(lower, column.second) - at(lower, column.first));
                    const float log2Boost = top + row.towardSecond * (bottom - top);
                    float& light = rgbx[std::size_t(4 * x) + c];
                    // Light 0.5 with one stop and offsets of 1/64 gives 0.515625 * 2 - 0.015625 =
                    // 1.015625. Black with a negative boost can fall below 0, which floatToRgbe
                    // stores as 0.
                    light = (light + float(metadata.offsetSdr[c])) * std::exp2(log2Boost) -
                            float(metadata.offsetHdr[c]);
                }
            }
            floatToRgbe(rgbx.data(), std::size_t(width),
                        hdr.pixels.data() + std::size_t(y) * std::size_t(width) * 4);
        }
        rowsDone += rowCount;
    };
    ParallelRows threads;
    threads.run(height, combine, [] {});
    // The blocks report before their own rows are counted, so the full height is reported here.
    control.rowsDone(height, height);
    return hdr;
}
