// OpenEXR load speed against the library's own RGBA interface, on a 8192 x 4096 half-float panorama in
// PIZ and ZIP compression made from a real panorama of the shared test data (newport_loft.hdr, scaled up
// bilinearly; the sample panorama generator's picture when the test data is absent). Both sides use the
// same thread count: the library's global pool as the reader sets it.
//   bench_exr                        run the benchmarks
//   bench_exr --peak-memory          peak resident memory of one EXR load per compression, in a fresh process
#include "DecodedImage.h"
#include "ExrReader.h"
#include "RadianceReader.h"

#include "../tests/imageio/RadianceFixtures.h"
#include "TestDataPath.h"

#include <ImfArray.h>
#include <ImfRgbaFile.h>
#include <ImfThreading.h>
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int width = 8192;
constexpr int height = 4096;

const fs::path realPanorama = fs::path(sharedTestData()) / "real-hdr" / "newport_loft.hdr";

// The source picture as floats, RGB per pixel.
std::vector<float> sourceFloats(int& sourceWidth, int& sourceHeight) {
    DecodedImage image;
    if (fs::exists(realPanorama)) {
        image = readRadianceImage(realPanorama.string());
    } else {
        image.width = 1024;
        image.height = 512;
        const auto pixels = fixtures::makePanorama(image.width, image.height);
        image.pixels = PixelBuffer(pixels.size());
        std::copy(pixels.begin(), pixels.end(), image.pixels.data());
    }
    sourceWidth = image.width;
    sourceHeight = image.height;
    std::vector<float> rgb(std::size_t(image.width) * image.height * 3);
    for (std::size_t i = 0; i < std::size_t(image.width) * image.height; ++i) {
        const std::uint8_t* p = image.pixels.data() + 4 * i;
        for (int c = 0; c < 3; ++c)
            rgb[3 * i + c] = p[3] ? std::ldexp(p[c] + 0.5f, int(p[3]) - 136) : 0.0f;
    }
    return rgb;
}

// The source scaled bilinearly to width x height, as half RGBA.
std::vector<Imf::Rgba> panorama() {
    int sw = 0, sh = 0;
    const std::vector<float> source = sourceFloats(sw, sh);
    std::vector<Imf::Rgba> pixels(std::size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        const float sy = std::max(0.0f, (y + 0.5f) * sh / height - 0.5f);
        const int y0 = std::min(int(sy), sh - 1), y1 = std::min(y0 + 1, sh - 1);
        const float fy = sy - y0;
        for (int x = 0; x < width; ++x) {
            const float sx = std::max(0.0f, (x + 0.5f) * sw / width - 0.5f);
            const int x0 = std::min(int(sx), sw - 1), x1 = std::min(x0 + 1, sw - 1);
            const float fx = sx - x0;
            float rgb[3];
            for (int c = 0; c < 3; ++c) {
                const auto at = [&](int px, int py) { return source[(std::size_t(py) * sw + px) * 3 + c]; };
                rgb[c] = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
                         (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
            }
            pixels[std::size_t(y) * width + x] =
                Imf::Rgba(half(rgb[0]), half(rgb[1]), half(rgb[2]), half(1.0f));
        }
    }
    return pixels;
}

struct Inputs {
    fs::path directory;
    std::string piz, zip;
};

// Made once per process in the system's temporary folder and removed at exit.
const Inputs& inputs() {
    static const struct Owner {
        Inputs files;
        Owner() {
            files.directory = fs::temp_directory_path() / ("kestrova-bench-exr-" + std::to_string(getpid()));
            fs::create_directories(files.directory);
            const std::vector<Imf::Rgba> pixels = panorama();
            files.piz = (files.directory / "panorama-piz.exr").string();
            files.zip = (files.directory / "panorama-zip.exr").string();
            for (const auto& [path, compression] :
                 {std::pair{files.piz, Imf::PIZ_COMPRESSION}, std::pair{files.zip, Imf::ZIP_COMPRESSION}}) {
                Imf::RgbaOutputFile file(path.c_str(), width, height, Imf::WRITE_RGB, 1, Imath::V2f(0, 0), 1,
                                         Imf::INCREASING_Y, compression);
                file.setFrameBuffer(pixels.data(), 1, width);
                file.writePixels(height);
            }
        }
        ~Owner() { fs::remove_all(files.directory); }
    } owner;
    return owner.files;
}

const std::string& input(const benchmark::State& state) {
    return state.range(0) ? inputs().zip : inputs().piz;
}

void setLabel(benchmark::State& state) {
    state.SetLabel(state.range(0) ? "ZIP" : "PIZ");
    state.counters["threads"] = Imf::globalThreadCount();
}

void readExr(benchmark::State& state) {
    for (auto _ : state) {
        DecodedImage image = readExrImage(input(state));
        benchmark::DoNotOptimize(image.pixels.data());
    }
    setLabel(state);
}

// The library's RGBA interface reading the whole image into a fresh half buffer.
void libraryReadPixels(benchmark::State& state) {
    for (auto _ : state) {
        Imf::RgbaInputFile file(input(state).c_str(), Imf::globalThreadCount());
        const Imath::Box2i window = file.dataWindow();
        Imf::Array2D<Imf::Rgba> pixels(window.max.y - window.min.y + 1, window.max.x - window.min.x + 1);
        file.setFrameBuffer(&pixels[0][0] - window.min.x - window.min.y * (window.max.x - window.min.x + 1),
                            1, std::size_t(window.max.x - window.min.x + 1));
        file.readPixels(window.min.y, window.max.y);
        benchmark::DoNotOptimize(&pixels[0][0]);
    }
    setLabel(state);
}

BENCHMARK(readExr)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(libraryReadPixels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs this program again to load one file, and returns the child's peak resident memory in KiB.
long peakMemoryOfLoading(const char* program, const std::string& file) {
    const pid_t child = fork();
    if (child == 0) {
        execl(program, program, "--load-exr", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--load-exr") {
        // The baseline run loads the library and starts its threads without reading an image.
        if (argv[2][0]) {
            readExrImage(argv[2]);
        } else {
            try {
                readExrImage(nullptr, 0, "empty");
            } catch (const std::exception&) {
            }
        }
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--peak-memory") {
        const long baseline = peakMemoryOfLoading(argv[0], "");
        const double image = double(width) * height * 4 / 1024;
        for (const auto& file : {inputs().piz, inputs().zip}) {
            const long peak = peakMemoryOfLoading(argv[0], file);
            std::cout << fs::path(file).filename().string() << ": peak " << peak << " KiB, above start-up "
                      << peak - baseline << " KiB = W x H x 4 + " << (peak - baseline - image) << " KiB\n";
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    inputs(); // made before timing starts
    try {
        readExrImage(nullptr, 0, "empty"); // sets the library's thread count before either side runs
    } catch (const std::exception&) {
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
