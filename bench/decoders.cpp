// Decoder speed against the libraries other viewers use, on inputs made here: a 8192 x 4096 RADIANCE
// panorama, run-length encoded and flat, and a JPEG of the same size. The floor is what any RADIANCE
// reader must do: read the file through a 1 MiB window and write every byte of a fresh W x H x 4 buffer
// once, on one thread. Run lengths decide the decoder's speed, so the main input is real content: a real
// 1k panorama from the shared test data upscaled 8x when present, else the sample panorama generator's
// picture (beside this program) upscaled 4x. The synthetic fixture panorama is measured beside it.
//   bench_decoders                        run the benchmarks (warm: one process, many loads)
//   bench_decoders --fresh [N]            N loads and N floors, each in a new process, as a user's open is
//   bench_decoders --write-inputs DIR     keep the input files in DIR (e.g. to open them in the viewer)
//   bench_decoders --peak-memory          peak resident memory of one RADIANCE load, in a fresh process
#include "DecodedImage.h"
#include "JpegDecoder.h"
#include "RadianceReader.h"

#include "../tests/imageio/RadianceFixtures.h"
#include "ChildProcess.h"
#include "TestDataPath.h"
#include "UpscaledPanorama.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_HDR
#include <stb/stb_image.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int width = 8192;
constexpr int height = 4096;

struct Inputs {
    fs::path directory;
    std::string realContent;           // run-length, upscaled from a real or generated panorama
    std::string runLength, flat, jpeg; // the synthetic fixture panorama
    std::string realContentSource;
};

void writeFile(const std::string& path, const void* bytes, std::size_t size) {
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(bytes), std::streamsize(size));
}

fs::path programDirectory() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// The picture real-content inputs are made from: a real panorama when the shared test data is present,
// else the sample panorama the build writes beside this program.
fs::path realContentSource() {
    const fs::path real = fs::path(sharedTestData()) / "real-hdr" / "potsdamer_platz_1k.hdr";
    return fs::exists(real) ? real : programDirectory() / "sample_panorama.hdr";
}

// Made once per process in the system's temporary folder and removed at exit.
const Inputs& inputs() {
    static const struct Owner {
        Inputs files;
        Owner() {
            files.directory = fs::temp_directory_path() / ("kestrova-bench-" + std::to_string(getpid()));
            fs::create_directories(files.directory);
            const std::string header = fixtures::radianceHeader(fixtures::resolution(width, height));

            const fs::path source = realContentSource();
            files.realContentSource = source.filename().string();
            const auto real = upscaledPanorama(readRadianceImage(source.string()), width, height);
            const std::string realContent = header + fixtures::encodeRunLength(real, width, height);
            files.realContent = (files.directory / "real-content-rle.hdr").string();
            writeFile(files.realContent, realContent.data(), realContent.size());

            const auto pixels = fixtures::makePanorama(width, height);
            const std::string runLength = header + fixtures::encodeRunLength(pixels, width, height);
            files.runLength = (files.directory / "panorama-rle.hdr").string();
            writeFile(files.runLength, runLength.data(), runLength.size());
            files.flat = (files.directory / "panorama-flat.hdr").string();
            std::ofstream flat(files.flat, std::ios::binary);
            flat << header; // exact size: read flat
            flat.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
            flat.close();

            std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
            for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
                std::memcpy(&rgb[3 * i], &pixels[4 * i], 3);
            tjhandle compressor = tjInitCompress();
            unsigned char* jpeg = nullptr;
            unsigned long jpegSize = 0;
            tjCompress2(compressor, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &jpegSize, TJSAMP_420, 90,
                        0);
            files.jpeg = (files.directory / "panorama.jpg").string();
            writeFile(files.jpeg, jpeg, jpegSize);
            tjFree(jpeg);
            tjDestroy(compressor);
        }
        ~Owner() { fs::remove_all(files.directory); }
    } owner;
    return owner.files;
}

// Argument 0: the flat file; 1: the synthetic run-length file; 2: the real-content run-length file.
const std::string& radianceInput(const benchmark::State& state) {
    const Inputs& files = inputs();
    return state.range(0) == 2 ? files.realContent : state.range(0) == 1 ? files.runLength : files.flat;
}

void setLabel(benchmark::State& state, const std::string& file) {
    state.SetLabel(state.range(0) == 2   ? "run-length, upscaled " + inputs().realContentSource
                   : state.range(0) == 1 ? "run-length, synthetic"
                                         : "flat");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fs::file_size(file)));
}

void readRadiance(benchmark::State& state) {
    const std::string& file = radianceInput(state);
    for (auto _ : state) {
        DecodedImage image = readRadianceImage(file);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    setLabel(state, file);
}

void stbLoadf(benchmark::State& state) {
    const std::string& file = radianceInput(state);
    for (auto _ : state) {
        int w, h, channels;
        float* image = stbi_loadf(file.c_str(), &w, &h, &channels, 3);
        if (!image) state.SkipWithError(stbi_failure_reason());
        benchmark::DoNotOptimize(image);
        stbi_image_free(image);
    }
    setLabel(state, file);
}

// The floor: reads the file through a 1 MiB window and writes every byte of a fresh W x H x 4 buffer
// once, on one thread.
void loadFloor(const std::string& file) {
    std::vector<char> window(std::size_t(1) << 20);
    PixelBuffer pixels(std::size_t(width) * height * 4);
    std::ifstream in(file, std::ios::binary);
    while (in.read(window.data(), std::streamsize(window.size())) || in.gcount() > 0)
        benchmark::DoNotOptimize(window.data());
    std::memset(pixels.data(), 1, pixels.size());
    benchmark::DoNotOptimize(pixels.data());
}

void radianceFloor(benchmark::State& state) {
    const std::string& file = radianceInput(state);
    for (auto _ : state)
        loadFloor(file);
    setLabel(state, file);
}

void decodeJpeg(benchmark::State& state) {
    for (auto _ : state) {
        auto image = decodeJpegImage(inputs().jpeg);
        benchmark::DoNotOptimize(image.pixels.data());
    }
}

// TurboJPEG as an application would use it: read the file in one call, decode into a fresh buffer
// from operator new (argument 0) or into a huge-page PixelBuffer as our decoder uses (argument 1).
void turboJpeg(benchmark::State& state) {
    tjhandle decompressor = tjInitDecompress();
    for (auto _ : state) {
        std::ifstream in(inputs().jpeg, std::ios::binary);
        std::vector<char> jpeg(fs::file_size(inputs().jpeg));
        in.read(jpeg.data(), std::streamsize(jpeg.size()));
        int w, h, subsampling, colourSpace;
        tjDecompressHeader3(decompressor, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(),
                            &w, &h, &subsampling, &colourSpace);
        const std::size_t size = std::size_t(w) * h * 3;
        const std::unique_ptr<unsigned char[]> fresh(state.range(0) ? nullptr : new unsigned char[size]);
        PixelBuffer pixels(state.range(0) ? size : 0);
        unsigned char* rgb = state.range(0) ? pixels.data() : fresh.get();
        if (tjDecompress2(decompressor, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), rgb,
                          w, 0, h, TJPF_RGB, 0) != 0)
            state.SkipWithError(tjGetErrorStr2(decompressor));
        benchmark::DoNotOptimize(rgb);
    }
    tjDestroy(decompressor);
}

BENCHMARK(readRadiance)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(radianceFloor)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(stbLoadf)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(decodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(turboJpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs this program again with the given arguments and returns the child's peak resident memory in KiB
// and its standard output.

// Processor seconds used so far by the calling thread (RUSAGE_THREAD) or the whole process.
double processorSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One load (or one floor) in this fresh process: the wall-clock seconds, and the processor seconds of
// its busier thread (this one, or the decoder's second thread: the rest of the process's time). On a
// busy machine the second figure still tells how long the load takes on two free cores.
std::pair<double, double> timeInThisProcess(const std::string& what, const std::string& file) {
    const double threadStart = processorSeconds(RUSAGE_THREAD);
    const double processStart = processorSeconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    if (what == "load")
        benchmark::DoNotOptimize(readRadianceImage(file).pixels.data());
    else
        loadFloor(file);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double thisThread = processorSeconds(RUSAGE_THREAD) - threadStart;
    const double otherThreads = processorSeconds(RUSAGE_SELF) - processStart - thisThread;
    return {wall, std::max(thisThread, otherThreads)};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Alternates loads and floors, each in a new process, and prints the medians and their ratios.
void freshProcessFigures(const char* program, int count) {
    const Inputs& files = inputs();
    const std::pair<const char*, std::string> cases[] = {{"run-length, upscaled ", files.realContent},
                                                         {"run-length, synthetic", files.runLength},
                                                         {"flat", files.flat}};
    std::printf("median of %d fresh processes each; wall-clock ms, then processor ms of the busier thread\n",
                count);
    for (const auto& [name, file] : cases) {
        std::vector<double> loadWall, loadThread, floorWall, floorThread;
        for (int i = 0; i < count; ++i) {
            for (const char* what : {"load", "floor"}) {
                std::istringstream figures(runChild(program, {"--time", what, file}).output);
                double wall = 0, thread = 0;
                figures >> wall >> thread;
                (std::string(what) == "load" ? loadWall : floorWall).push_back(wall);
                (std::string(what) == "load" ? loadThread : floorThread).push_back(thread);
            }
        }
        std::string label = name;
        if (file == files.realContent) label += files.realContentSource;
        std::printf(
            "%-44s %5.1f MB: load %6.1f, floor %6.1f, ratio %.2f | busier thread: load %6.1f, floor %6.1f, "
            "ratio %.2f\n",
            label.c_str(), double(fs::file_size(file)) / 1e6, 1e3 * median(loadWall), 1e3 * median(floorWall),
            median(loadWall) / median(floorWall), 1e3 * median(loadThread), 1e3 * median(floorThread),
            median(loadThread) / median(floorThread));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--time") {
        const auto [wall, thread] = timeInThisProcess(argv[2], argv[3]);
        std::printf("%.6f %.6f\n", wall, thread);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--load-radiance") {
        if (argv[2][0]) readRadianceImage(argv[2]);
        return 0;
    }
    if (argc >= 2 && std::string(argv[1]) == "--fresh") {
        freshProcessFigures(argv[0], argc > 2 ? std::atoi(argv[2]) : 15);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--write-inputs") {
        for (const auto& file : {inputs().realContent, inputs().runLength, inputs().flat, inputs().jpeg})
            fs::copy_file(file, fs::path(argv[2]) / fs::path(file).filename(),
                          fs::copy_options::overwrite_existing);
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--peak-memory") {
        const long baseline = runChild(argv[0], {"--load-radiance", ""}).peakKiB;
        const double image = double(width) * height * 4 / 1024;
        for (const auto& file : {inputs().realContent, inputs().runLength, inputs().flat}) {
            const long peak = runChild(argv[0], {"--load-radiance", file}).peakKiB;
            std::cout << fs::path(file).filename().string() << ": peak " << peak << " KiB, above start-up "
                      << peak - baseline << " KiB = W x H x 4 + " << (peak - baseline - image) << " KiB\n";
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    inputs(); // made before timing starts
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
