// A JPEG with a gain map against the plain decoding of its SDR base: an 8192 x 4096 base with a
// quarter-size colour map, read from memory. The base alone is what the viewer decodes for a JPEG
// without a gain map (and for G); the difference is the map's decoding and its combination with the base.
#include "JpegDecoder.h"

#include "GainMapFixtures.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

const std::string& gainMapFile() {
    static const std::string file = [] {
        fixtures::GainMapJpeg f;
        f.width = 8192;
        f.height = 4096;
        f.base.resize(std::size_t(f.width) * f.height * 3);
        for (std::size_t i = 0; i < f.base.size(); ++i)
            f.base[i] = std::uint8_t((i / 3 % 8192) / 32 + (i / 3 / 8192) / 16 + i % 3 * 40);
        f.mapWidth = f.width / 4;
        f.mapHeight = f.height / 4;
        f.mapChannels = 3;
        f.map.resize(std::size_t(f.mapWidth) * f.mapHeight * 3);
        for (std::size_t i = 0; i < f.map.size(); ++i)
            f.map[i] = std::uint8_t((i / 3 % 2048) / 8 ^ (i / 3 / 2048) / 8);
        f.values.perChannel = true;
        f.values.max = {3, 2.5, 2};
        f.values.gamma = {1, 1.2, 0.9};
        f.values.capacityMax = 3;
        f.quality = 90;
        return fixtures::gainMapJpeg(f).file();
    }();
    return file;
}

void decode(benchmark::State& state, bool baseOnly) {
    const std::string& file = gainMapFile();
    DecodeControl control;
    control.gainMapBaseOnly = baseOnly;
    for (auto _ : state) {
        DecodedImage image = decodeJpegImage(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(),
                                             "gain.jpg", control);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.counters["MPixel/s"] =
        benchmark::Counter(double(state.iterations()) * 8192 * 4096 / 1e6, benchmark::Counter::kIsRate);
}

void BM_GainMapHdr(benchmark::State& state) {
    decode(state, false);
}
void BM_SdrBaseAlone(benchmark::State& state) {
    decode(state, true);
}
BENCHMARK(BM_GainMapHdr)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SdrBaseAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
