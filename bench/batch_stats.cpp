// The batch mode's throughput against its floor: `kestrova-viewer --stats FOLDER` on a folder of the
// shared test data's real whole-sphere panoramas from 2k to 8k wide (every format the viewer reads; the
// only real HDR one is 2k, so a real 1k HDR panorama upscaled to 4k and 8k joins them), against the
// decoders' own time for the same files (the loads alone, as many files at once as there are cores, as
// the batch mode shares them). The batch adds the light figures of each HDR image, the start of a process
// and the writing of the lines. Wall time and processor time (all threads), best of a few runs each; the
// files are read once beforehand, so that both are timed with the files in the page cache. On a machine
// that other work keeps busy the processor times are the figures to compare.
//   bench_batch_stats            skipped (with a note) when the shared test data is absent
#include "ImageLoad.h"

#include "RadianceReader.h"

#include "../tests/imageio/RadianceFixtures.h"
#include "ChildProcess.h"
#include "TestDataPath.h"
#include "UpscaledPanorama.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int runs = 3;

struct Panorama {
    fs::path path;
    int width = 0;
    int height = 0;
    bool isHDR = false;
};

// The whole-sphere panoramas of 2k to 8k in the shared test data's folders of real images.
std::vector<Panorama> realPanoramas(const fs::path& testData) {
    std::vector<Panorama> found;
    for (const char* folder : {"real-hdr", "real-jpg", "exr"}) {
        if (!fs::is_directory(testData / folder)) continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(testData / folder)) {
            if (!entry.is_regular_file()) continue;
            try {
                const LoadedImage loaded = loadImageFile(entry.path().string());
                const int w = loaded.image.width, h = loaded.image.height;
                if (w >= 2000 && w <= 8192 && w == 2 * h) found.push_back({entry.path(), w, h, loaded.isHDR});
            } catch (const std::exception&) {
                // Not an image this viewer reads, or not a sound one: not part of the folder.
            }
        }
    }
    std::sort(found.begin(), found.end(),
              [](const Panorama& a, const Panorama& b) { return a.path < b.path; });
    return found;
}

double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Timing {
    double wall = 1e30;
    double processor = 1e30;
};

// `work` returns the processor time it used elsewhere (in a child process), 0 when it ran here.
Timing best(const std::function<double()>& work) {
    Timing timing;
    for (int run = 0; run < runs; ++run) {
        const Clock::time_point start = Clock::now();
        const double processorStart = processorSeconds();
        const double elsewhere = work();
        timing.wall = std::min(timing.wall, std::chrono::duration<double>(Clock::now() - start).count());
        timing.processor = std::min(timing.processor, processorSeconds() - processorStart + elsewhere);
    }
    return timing;
}

// The decoders' own time: every file loaded, `threads` files at once.
void decodeAll(const std::vector<Panorama>& files, unsigned threads) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < files.size(); i = next++)
                loadImageFile(files[i].path.string());
        });
    for (std::thread& worker : workers)
        worker.join();
}

// A temporary folder of links to the files and of the upscaled panoramas, removed at the end.
struct PanoramaFolder {
    fs::path path = fs::temp_directory_path() / ("kestrova-bench-batch-" + std::to_string(getpid()));
    explicit PanoramaFolder(std::vector<Panorama>& files, const fs::path& upscaledSource) {
        fs::create_directory(path);
        for (Panorama& file : files) {
            fs::create_symlink(file.path, path / file.path.filename());
            file.path = path / file.path.filename();
        }
        if (!fs::exists(upscaledSource)) return;
        const DecodedImage source = readRadianceImage(upscaledSource.string());
        for (const int width : {4096, 8192}) {
            const int height = width / 2;
            const fs::path name =
                path / ("upscaled_" + std::to_string(width) + "_" + upscaledSource.filename().string());
            const std::string file =
                fixtures::radianceHeader(fixtures::resolution(width, height)) +
                fixtures::encodeRunLength(upscaledPanorama(source, width, height), width, height);
            std::ofstream(name, std::ios::binary).write(file.data(), std::streamsize(file.size()));
            files.push_back({name, width, height, true});
        }
    }
    ~PanoramaFolder() { fs::remove_all(path); }
    PanoramaFolder(const PanoramaFolder&) = delete;
    PanoramaFolder& operator=(const PanoramaFolder&) = delete;
};

} // namespace

int main() {
    const fs::path testData = sharedTestData();
    if (!fs::is_directory(testData)) {
        std::printf("skipped: no shared test data at %s\n", testData.c_str());
        return 0;
    }
    std::vector<Panorama> files = realPanoramas(testData);
    if (files.empty()) {
        std::printf("skipped: no 2k to 8k panoramas in %s\n", testData.c_str());
        return 0;
    }
    const PanoramaFolder folder(files, testData / "real-hdr" / "potsdamer_platz_1k.hdr");
    for (const Panorama& file : files)
        loadImageFile(file.path.string());
    double megapixels = 0;
    int hdr = 0;
    for (const Panorama& file : files) {
        megapixels += double(file.width) * file.height / 1e6;
        hdr += file.isHDR;
        std::printf("  %-50s %5d x %-5d %s\n", file.path.filename().c_str(), file.width, file.height,
                    file.isHDR ? "HDR" : "8-bit");
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

    const Timing floorOne = best([&] {
        decodeAll(files, 1);
        return 0.0;
    });
    const Timing floorAll = best([&] {
        decodeAll(files, cores);
        return 0.0;
    });
    std::size_t lines = 0;
    const Timing batch = best([&] {
        const ChildResult result = runChild(KESTROVA_VIEWER_EXECUTABLE, {"--stats", folder.path.string()});
        lines = std::size_t(std::count(result.output.begin(), result.output.end(), '\n'));
        return result.cpuSeconds;
    });
    if (lines != files.size() + 1) {
        std::printf("the batch wrote %zu lines for %zu files\n", lines, files.size());
        return 1;
    }
    std::printf("%zu panoramas (%d HDR), %.1f megapixels, %u cores\n", files.size(), hdr, megapixels, cores);
    const auto report = [&](const char* what, const Timing& timing) {
        std::printf("%-34s %7.3f s %6.1f MP/s %7.3f s processor  %.2f x / %.2f x the floor\n", what,
                    timing.wall, megapixels / timing.wall, timing.processor, timing.wall / floorAll.wall,
                    timing.processor / floorAll.processor);
    };
    report("decoders, one file at a time", floorOne);
    report("decoders, a file per core (floor)", floorAll);
    report("kestrova-viewer --stats FOLDER", batch);
    return 0;
}
