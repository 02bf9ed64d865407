// Opening and stepping through lists of 8192 x 4096 panoramas in the real viewer window: the time to the
// first picture for 1 and for 10 files, the longest gap between frames while a RADIANCE and an OpenEXR
// file load, and the time from a key to the frame that shows a preloaded neighbour. The inputs are a real
// panorama of the shared test data (KESTROVA_TESTDATA, else the build's default place) upscaled, or the
// sample panorama beside this program when the test data is absent.
//   bench_image_list                      run the benchmarks
//   bench_image_list --peak-memory        peak resident memory (VmHWM) stepping through 3 and through 10
//                                         files, each in a fresh process
//   bench_image_list --upload-slices      the time of each slice of an 8k RADIANCE and OpenEXR upload
#include "BenchSupport.h"
#include "ChildProcess.h"
#include "DecodedImage.h"
#include "ImageLoad.h"
#include "RadianceReader.h"
#include "Texture.h"
#include "UpscaledPanorama.h"
#include "ViewerWidget.h"

#include "../tests/imageio/RadianceFixtures.h"
#include "TestDataPath.h"
#include "TimedViewer.h"

#include <ImfRgbaFile.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int width = 8192, height = 4096;
constexpr int copies = 10;

fs::path sourcePanorama() {
    const fs::path real = fs::path(sharedTestData()) / "real-hdr" / "potsdamer_platz_1k.hdr";
    return fs::exists(real) ? real : fs::read_symlink("/proc/self/exe").parent_path() / "sample_panorama.hdr";
}

struct Inputs {
    fs::path directory;
    std::vector<QString> radiance; // copies of one run-length encoded RADIANCE panorama
    QString exr;                   // the same picture as half-float OpenEXR (PIZ)
    std::string source;
};

void writeInputs(const fs::path& directory, Inputs& files) {
    const fs::path source = sourcePanorama();
    files.source = source.filename().string();
    const std::vector<std::uint8_t> rgbe =
        upscaledPanorama(readRadianceImage(source.string()), width, height);
    const std::string radiance = fixtures::radianceHeader(fixtures::resolution(width, height)) +
                                 fixtures::encodeRunLength(rgbe, width, height);
    for (int i = 1; i <= copies; ++i) {
        const fs::path name = directory / ("panorama" + std::to_string(i) + ".hdr");
        std::ofstream(name, std::ios::binary).write(radiance.data(), std::streamsize(radiance.size()));
    }
    std::vector<Imf::Rgba> halves(std::size_t(width) * height);
    for (std::size_t i = 0; i < halves.size(); ++i) {
        float rgb[3];
        rgbeToLinear(&rgbe[4 * i], rgb);
        halves[i] = Imf::Rgba(::half(rgb[0]), ::half(rgb[1]), ::half(rgb[2]), ::half(1.0f));
    }
    Imf::RgbaOutputFile file((directory / "panorama.exr").c_str(), width, height, Imf::WRITE_RGB, 1,
                             Imath::V2f(0, 0), 1, Imf::INCREASING_Y, Imf::PIZ_COMPRESSION);
    file.setFrameBuffer(halves.data(), 1, width);
    file.writePixels(height);
}

void nameInputs(const fs::path& directory, Inputs& files) {
    files.directory = directory;
    for (int i = 1; i <= copies; ++i)
        files.radiance.push_back(
            QString::fromStdString((directory / ("panorama" + std::to_string(i) + ".hdr")).string()));
    files.exr = QString::fromStdString((directory / "panorama.exr").string());
}

// Made once per process in the system's temporary folder and removed at exit.
const Inputs& inputs() {
    static const struct Owner {
        Inputs files;
        Owner() {
            const fs::path directory =
                fs::temp_directory_path() / ("kestrova-bench-list-" + std::to_string(getpid()));
            fs::create_directories(directory);
            writeInputs(directory, files);
            nameInputs(directory, files);
        }
        ~Owner() { fs::remove_all(files.directory); }
    } owner;
    return owner.files;
}

QStringList firstFiles(int count) {
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << inputs().radiance.at(std::size_t(i));
    return names;
}

void closeAll(ViewerWidget& widget) {
    widget.loadFiles({});
    QCoreApplication::processEvents();
}

// From loadFiles to the shown image's texture, for a list of the first `count` copies; the counter
// figures_ms is the time until its light figures (sphere statistics) are ready too.
void firstPicture(benchmark::State& state, TimedViewer& widget) {
    const QStringList names = firstFiles(int(state.range(0)));
    double figuresSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        widget.loadFiles(names);
        if (!runUntil([&] { return widget.hasImage(); })) state.SkipWithError("the first picture never came");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.PauseTiming();
        if (!runUntil([&] { return !widget.images.shownStatisticsPending(); }))
            state.SkipWithError("the light figures never came");
        figuresSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        closeAll(widget);
        state.ResumeTiming();
    }
    state.counters["figures_ms"] =
        benchmark::Counter(1e3 * figuresSeconds, benchmark::Counter::kAvgIterations);
}

// The longest gap between frames while the file loads, the window asking for a frame all the time (as
// while the user turns the view).
void frameGap(benchmark::State& state, TimedViewer& widget) {
    const QString name = state.range(0) ? inputs().exr : inputs().radiance.front();
    QTimer redraw;
    QObject::connect(&redraw, &QTimer::timeout, &widget, [&] { widget.update(); });
    redraw.start(0);
    double longest = 0, frames = 0, longestPass = 0, loadTime = 0;
    widget.longestPaint = 0;
    for (auto _ : state) {
        widget.frames.clear();
        const auto start = Clock::now();
        widget.loadFiles({name});
        if (!runUntil([&] { return widget.hasImage() && !widget.images.busy(); }, &longestPass))
            state.SkipWithError("the file never loaded");
        const auto end = Clock::now();
        loadTime += std::chrono::duration<double>(end - start).count();
        double gap = 0;
        Clock::time_point previous = start;
        for (const Clock::time_point frame : widget.frames) {
            gap = std::max(gap, std::chrono::duration<double>(frame - previous).count());
            previous = frame;
        }
        gap = std::max(gap, std::chrono::duration<double>(end - previous).count());
        longest = std::max(longest, gap);
        frames += double(widget.frames.size());
        state.SetIterationTime(gap);
        state.PauseTiming();
        closeAll(widget);
        state.ResumeTiming();
    }
    redraw.stop();
    state.SetLabel(state.range(0) ? "OpenEXR PIZ" : "RADIANCE");
    state.counters["longest_gap_ms"] = 1e3 * longest;
    // Where a gap's time goes: the longest frame, and the longest event-loop pass (a frame or a loading
    // slice).
    state.counters["longest_paint_ms"] = 1e3 * widget.longestPaint;
    state.counters["longest_pass_ms"] = 1e3 * longestPass;
    state.counters["load_ms"] = benchmark::Counter(1e3 * loadTime, benchmark::Counter::kAvgIterations);
    state.counters["frames_per_load"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
}

// From a Right key press to the end of the frame that shows the next image, held on the card already.
void keyToNeighbour(benchmark::State& state, TimedViewer& widget) {
    widget.loadFiles(firstFiles(3));
    if (!runUntil([&] { return widget.hasImage() && !widget.images.busy(); }))
        state.SkipWithError("the list never settled");
    for (auto _ : state) {
        const int next = (widget.currentIndex + 1) % widget.images.count();
        if (!widget.textures[std::size_t(next)]) state.SkipWithError("the neighbour was not preloaded");
        widget.frames.clear();
        const auto start = Clock::now();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(&widget, &key);
        if (!runUntil(
                [&] { return widget.currentIndex == next && widget.hasImage() && !widget.frames.empty(); }))
            state.SkipWithError("the neighbour never showed");
        state.SetIterationTime(std::chrono::duration<double>(widget.frames.front() - start).count());
        state.PauseTiming();
        runUntil([&] { return !widget.images.busy(); });
        state.ResumeTiming();
    }
    closeAll(widget);
}

long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// In this fresh process: opens `count` files of the directory and steps through all of them, each shown
// and its neighbours loaded; prints the peak resident memory.
int stepThrough(const fs::path& directory, int count) {
    Inputs files;
    nameInputs(directory, files);
    TimedViewer widget;
    widget.onlyNamedFiles = true;
    widget.resize(1280, 720);
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget)) return 1;
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << files.radiance.at(std::size_t(i));
    widget.loadFiles(names);
    int mostHeld = 0;
    for (int step = 0; step <= count; ++step) {
        if (step > 0) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
            QApplication::sendEvent(&widget, &key);
        }
        if (!runUntil([&] {
                mostHeld = std::max(mostHeld, widget.images.heldTextureCount());
                return widget.hasImage() && !widget.images.busy();
            }))
            return 1;
    }
    std::printf("%ld %d\n", peakResidentKiB(), mostHeld);
    return 0;
}

void peakMemoryFigures(const char* program) {
    const Inputs& files = inputs();
    std::printf("input: %s upscaled to %d x %d, %.1f MB a file\n", files.source.c_str(), width, height,
                double(fs::file_size(files.radiance.front().toStdString())) / 1e6);
    long peaks[2] = {};
    for (const int count : {3, 10}) {
        const std::string output =
            runChild(program, {"--step-through", files.directory.string(), std::to_string(count)}).output;
        long peak = 0;
        int held = 0;
        std::sscanf(output.c_str(), "%ld %d", &peak, &held);
        peaks[count == 10] = peak;
        std::printf("stepping through %2d files: peak %ld KiB = %.1f MiB (VmHWM), at most %d textures held\n",
                    count, peak, double(peak) / 1024, held);
    }
    std::printf("ratio 10 / 3: %.2f\n", double(peaks[1]) / double(peaks[0]));
}

// Where a loading pass's time goes: each slice of the shown file's upload, timed on its own (as pump()
// runs them, between frames), and the slices longer than a frame's budget listed.
int uploadSlices(const Inputs& files) {
    TimedViewer widget;
    widget.resize(64, 64);
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget)) return 1;
    widget.makeCurrent();
    for (const QString& name : {files.radiance.front(), files.exr}) {
        const auto loaded = std::make_shared<const LoadedImage>(loadImageFile(name.toStdString()));
        Texture texture;
        const auto start = Clock::now();
        const auto upload = startUpload(texture, loaded, maxTextureSize());
        std::vector<double> slices{std::chrono::duration<double>(Clock::now() - start).count()};
        // The storage is made on a worker meanwhile; this thread is free then, as for frames.
        double waited = 0;
        for (bool more = true; more;) {
            const auto sliceStart = Clock::now();
            if (upload->waitingForStorage()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                waited += std::chrono::duration<double>(Clock::now() - sliceStart).count();
                continue;
            }
            more = upload->step();
            glFinish();
            slices.push_back(std::chrono::duration<double>(Clock::now() - sliceStart).count());
        }
        std::printf("%s: %zu slices, %.0f ms in all, longest %.1f ms, %.0f ms waiting for the storage; over "
                    "30 ms:",
                    fs::path(name.toStdString()).filename().c_str(), slices.size(),
                    1e3 * std::accumulate(slices.begin(), slices.end(), 0.0),
                    1e3 * *std::max_element(slices.begin(), slices.end()), 1e3 * waited);
        for (std::size_t i = 0; i < slices.size(); ++i)
            if (slices[i] > 0.03) std::printf(" #%zu %.1f ms", i, 1e3 * slices[i]);
        std::printf("\n");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--step-through")
        return stepThrough(argv[2], std::atoi(argv[3]));
    if (argc == 2 && std::string(argv[1]) == "--upload-slices") return uploadSlices(inputs());
    if (argc == 2 && std::string(argv[1]) == "--peak-memory") {
        peakMemoryFigures(argv[0]);
        return 0;
    }

    TimedViewer widget;
    widget.onlyNamedFiles = true;
    widget.resize(1280, 720);
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget)) return 1;
    std::printf("input: %s upscaled to %d x %d\n", inputs().source.c_str(), width, height);

    benchmark::RegisterBenchmark("FirstPicture", firstPicture, std::ref(widget))
        ->ArgName("files")
        ->Arg(1)
        ->Arg(10)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("LongestFrameGapWhileLoading", frameGap, std::ref(widget))
        ->ArgName("exr")
        ->Arg(0)
        ->Arg(1)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("KeyToPreloadedNeighbour", keyToNeighbour, std::ref(widget))
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    closeAll(widget);
    return 0;
}
