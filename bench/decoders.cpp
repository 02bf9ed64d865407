// Decoder speed against the libraries other viewers use, on inputs made here: a 8192 x 4096 RADIANCE
// panorama, run-length encoded and flat, and a JPEG of the same size. The floor is what any RADIANCE
// reader must do: read the file and write every byte of a fresh W x H x 4 buffer once.
//   bench_decoders                        run the benchmarks
//   bench_decoders --peak-memory          peak resident memory of one RADIANCE load, in a fresh process
#include "DecodedImage.h"
#include "JpegDecoder.h"
#include "RadianceReader.h"

#include "../tests/imageio/RadianceFixtures.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_HDR
#include <stb/stb_image.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int width = 8192;
constexpr int height = 4096;

struct Inputs {
    fs::path directory;
    std::string runLength, flat, jpeg;
};

void writeFile(const std::string& path, const void* bytes, std::size_t size) {
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(bytes), std::streamsize(size));
}

// Made once per process in the system's temporary folder and removed at exit.
const Inputs& inputs() {
    static const struct Owner {
        Inputs files;
        Owner() {
            files.directory = fs::temp_directory_path() / ("kestrova-bench-" + std::to_string(getpid()));
            fs::create_directories(files.directory);
            const auto pixels = fixtures::makePanorama(width, height);
            const std::string header = fixtures::radianceHeader(fixtures::resolution(width, height));
            const std::string runLength = header + fixtures::encodeRunLength(pixels, width, height);
            files.runLength = (files.directory / "panorama-rle.hdr").string();
            writeFile(files.runLength, runLength.data(), runLength.size());
            files.flat = (files.directory / "panorama-flat.hdr").string();
            std::ofstream flat(files.flat, std::ios::binary);
            flat << fixtures::radianceHeader(fixtures::resolution(width, height)); // exact size: read flat
            flat.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
            flat.close();

            std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
            for (std::size_t i = 0; i < std::size_t(width) * height; ++i) std::memcpy(&rgb[3 * i], &pixels[4 * i], 3);
            tjhandle compressor = tjInitCompress();
            unsigned char* jpeg = nullptr;
            unsigned long jpegSize = 0;
            tjCompress2(compressor, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &jpegSize, TJSAMP_420, 90, 0);
            files.jpeg = (files.directory / "panorama.jpg").string();
            writeFile(files.jpeg, jpeg, jpegSize);
            tjFree(jpeg);
            tjDestroy(compressor);
        }
        ~Owner() { fs::remove_all(files.directory); }
    } owner;
    return owner.files;
}

const std::string& radianceInput(const benchmark::State& state) {
    return state.range(0) ? inputs().runLength : inputs().flat;
}

void setLabel(benchmark::State& state, const std::string& file) {
    state.SetLabel(state.range(0) ? "run-length" : "flat");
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

// Reads the file through a 1 MiB window and writes every byte of a fresh W x H x 4 buffer once.
void radianceFloor(benchmark::State& state) {
    const std::string& file = radianceInput(state);
    std::vector<char> window(std::size_t(1) << 20);
    for (auto _ : state) {
        PixelBuffer pixels(std::size_t(width) * height * 4);
        std::ifstream in(file, std::ios::binary);
        while (in.read(window.data(), std::streamsize(window.size())) || in.gcount() > 0)
            benchmark::DoNotOptimize(window.data());
        std::memset(pixels.data(), 1, pixels.size());
        benchmark::DoNotOptimize(pixels.data());
    }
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
        tjDecompressHeader3(decompressor, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), &w, &h,
                            &subsampling, &colourSpace);
        const std::size_t size = std::size_t(w) * h * 3;
        const std::unique_ptr<unsigned char[]> fresh(state.range(0) ? nullptr : new unsigned char[size]);
        PixelBuffer pixels(state.range(0) ? size : 0);
        unsigned char* rgb = state.range(0) ? pixels.data() : fresh.get();
        if (tjDecompress2(decompressor, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), rgb, w, 0,
                          h, TJPF_RGB, 0) != 0)
            state.SkipWithError(tjGetErrorStr2(decompressor));
        benchmark::DoNotOptimize(rgb);
    }
    tjDestroy(decompressor);
}

BENCHMARK(readRadiance)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(radianceFloor)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(stbLoadf)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(decodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(turboJpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs this program again to load one file, and returns the child's peak resident memory in KiB.
long peakMemoryOfLoading(const char* program, const std::string& file) {
    const pid_t child = fork();
    if (child == 0) {
        execl(program, program, "--load-radiance", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--load-radiance") {
        if (argv[2][0]) readRadianceImage(argv[2]);
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--peak-memory") {
        const long baseline = peakMemoryOfLoading(argv[0], "");
        const double image = double(width) * height * 4 / 1024;
        for (const auto& file : {inputs().runLength, inputs().flat}) {
            const long peak = peakMemoryOfLoading(argv[0], file);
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
