// What the load's statistics cost beside the decoding, on an 8192 x 4096 RADIANCE panorama of real
// content (a real 1k panorama of the shared test data upscaled 8x, else the sample panorama upscaled 4x):
// decoding the file, the whole load (decoding with the exposure statistics gathered from each row as it is
// decoded), the exponent statistics, the sphere statistics (histogram, light cast, brightest light) and the
// largest value of the decoded image, and all three in one pass over the decoded rows on one thread and on
// two. The figure to watch is how much longer the load takes than the decoding; the sphere statistics are
// computed apart, while the texture uploads.
#include "DecodedImage.h"
#include "ExponentStatistics.h"
#include "ImageLoad.h"
#include "LargestValue.h"
#include "LoadStatistics.h"
#include "ParallelRows.h"
#include "RadianceReader.h"
#include "SphereStatistics.h"

#include "../tests/imageio/RadianceFixtures.h"
#include "TestDataPath.h"
#include "UpscaledPanorama.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int width = 8192;
constexpr int height = 4096;

fs::path realContentSource() {
    const fs::path real = fs::path(sharedTestData()) / "real-hdr" / "potsdamer_platz_1k.hdr";
    return fs::exists(real) ? real : fs::read_symlink("/proc/self/exe").parent_path() / "sample_panorama.hdr";
}

// The run-length encoded input file, made once per process and removed at exit.
const std::string& inputFile() {
    static const struct Owner {
        fs::path path =
            fs::temp_directory_path() / ("kestrova-bench-statistics-" + std::to_string(getpid()) + ".hdr");
        Owner() {
            const auto pixels =
                upscaledPanorama(readRadianceImage(realContentSource().string()), width, height);
            const std::string file = fixtures::radianceHeader(fixtures::resolution(width, height)) +
                                     fixtures::encodeRunLength(pixels, width, height);
            std::ofstream(path, std::ios::binary).write(file.data(), std::streamsize(file.size()));
        }
        ~Owner() { fs::remove(path); }
    } owner;
    static const std::string name = owner.path.string();
    return name;
}

const DecodedImage& decodedInput() {
    static const DecodedImage image = readRadianceImage(inputFile());
    return image;
}

void decode(benchmark::State& state) {
    const std::string& file = inputFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(readRadianceImage(file));
    state.SetLabel("upscaled " + realContentSource().filename().string());
}

// The viewer's load: the decoding with the statistics; its counters are the load's own timings.
void load(benchmark::State& state) {
    const std::string& file = inputFile();
    double readSeconds = 0, statisticsSeconds = 0;
    for (auto _ : state) {
        const LoadedImage loaded = loadImageFile(file);
        readSeconds += loaded.readSeconds;
        statisticsSeconds += loaded.statisticsSeconds;
        benchmark::DoNotOptimize(loaded.statistics.mean);
    }
    state.counters["read_ms"] = benchmark::Counter(1000 * readSeconds, benchmark::Counter::kAvgIterations);
    state.counters["stats_ms"] =
        benchmark::Counter(1000 * statisticsSeconds, benchmark::Counter::kAvgIterations);
}

void exponentStatistics(benchmark::State& state) {
    const DecodedImage& image = decodedInput();
    for (auto _ : state)
        benchmark::DoNotOptimize(computeExponentStatistics(image));
}

void sphereStatistics(benchmark::State& state) {
    const DecodedImage& image = decodedInput();
    for (auto _ : state)
        benchmark::DoNotOptimize(computeSphereStatistics(image));
}

void largestValue(benchmark::State& state) {
    const DecodedImage& image = decodedInput();
    for (auto _ : state)
        benchmark::DoNotOptimize(largestRgbeValue(image));
}

// The load's pass; with a second argument of 2 its rows are shared with a helper thread.
void loadStatistics(benchmark::State& state) {
    const DecodedImage& image = decodedInput();
    ParallelRows threads;
    for (auto _ : state)
        benchmark::DoNotOptimize(computeLoadStatistics(image, state.range(0) == 2 ? &threads : nullptr));
}

BENCHMARK(decode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(load)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(exponentStatistics)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(sphereStatistics)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(largestValue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(loadStatistics)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
