// The live channel in the real viewer window: a renderer on a thread of its own streams passes of a
// panorama in tiles over TCP as fast as the viewer takes them. Measured: the float bytes of updates the
// viewer accepts per second, and the longest gap between two frames while they stream (the window must
// stay under 100 ms). The longest pass of the event loop and the longest frame drawing tell the channel's
// own blocking from the drawing's (software GL) and from time the thread waits for a core.
//   bench_live_channel
#include "LiveChannel.h"
#include "LivePacketWriter.h"
#include "LiveState.h"
#include "TimedViewer.h"
#include "ViewerWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One pass of a width x 2 width panorama in square tiles: interleaved R, G, B (version 3), or one
// channel per packet as pbrt sends them (version 1).
std::vector<std::uint8_t> renderPass(const std::string& name, int width, int tile, bool oneChannel, float pass) {
    const int height = width / 2;
    std::vector<std::uint8_t> bytes;
    const auto append = [&](const std::vector<std::uint8_t>& packet) { bytes.insert(bytes.end(), packet.begin(), packet.end()); };
    for (int y = 0; y < height; y += tile)
        for (int x = 0; x < width; x += tile) {
            std::vector<float> values;
            for (int row = y; row < y + tile; ++row)
                for (int column = x; column < x + tile; ++column)
                    for (int c = 0; c < 3; ++c)
                        values.push_back(pass + static_cast<float>(column + row + c) / static_cast<float>(width));
            if (!oneChannel) {
                append(updateInterleavedPacket(name, {"R", "G", "B"}, x, y, tile, tile, values));
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                std::vector<float> channel;
                for (std::size_t i = static_cast<std::size_t>(c); i < values.size(); i += 3)
                    channel.push_back(values[i]);
                append(updateOneChannelPacket(name, std::string(1, "RGB"[c]), x, y, tile, tile, channel));
            }
        }
    return bytes;
}

void sendAll(int socket, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// Arguments: panorama width, tile size, one channel per packet (0 or 1).
void streamedPasses(benchmark::State& state, TimedViewer& widget) {
    const int width = static_cast<int>(state.range(0)), tile = static_cast<int>(state.range(1));
    const bool oneChannel = state.range(2) != 0;
    constexpr int passes = 3;
    const std::string name = "bench " + std::to_string(width) + " " + std::to_string(tile) + (oneChannel ? " v1" : " v3");
    std::vector<std::vector<std::uint8_t>> stream;
    for (int pass = 0; pass < passes; ++pass)
        stream.push_back(renderPass(name, width, tile, oneChannel, static_cast<float>(pass)));
    const qint64 floatBytes = qint64(width) * (width / 2) * 3 * 4 * passes;
    double longestGap = 0, megabytesPerSecond = 0, longestPass = 0;
    for (auto _ : state) {
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(widget.liveChannel()->port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            state.SkipWithError("cannot connect");
            break;
        }
        sendAll(client, createImagePacket(name, width, width / 2, {"R", "G", "B"}));
        runUntil([&] { return widget.live->images.count(QString::fromStdString(name)) > 0 && widget.hasImage(); });
        const qint64 acceptedBefore = widget.liveChannel()->acceptedBytes();
        widget.frames.clear();
        const auto start = Clock::now();
        std::thread renderer([&] {
            for (const auto& pass : stream) sendAll(client, pass);
        });
        longestPass = 0;
        widget.longestPaint = 0;
        const bool done = runUntil([&] { return widget.liveChannel()->acceptedBytes() - acceptedBefore == floatBytes; },
                                   &longestPass, 120000);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        renderer.join();
        ::close(client);
        if (!done) {
            state.SkipWithError("the updates never all arrived");
            break;
        }
        state.SetIterationTime(seconds);
        megabytesPerSecond = static_cast<double>(floatBytes) / seconds / 1e6;
        longestGap = 0;
        auto previous = start;
        for (const auto frame : widget.frames) {
            longestGap = std::max(longestGap, std::chrono::duration<double>(frame - previous).count());
            previous = frame;
        }
        longestGap = std::max(longestGap, std::chrono::duration<double>(Clock::now() - previous).count());
        std::printf("%s: %.0f MB/s of floats accepted, %zu frames, longest frame gap %.1f ms, longest pass %.1f ms, "
                    "longest frame drawing %.1f ms\n",
                    name.c_str(), megabytesPerSecond, widget.frames.size(), longestGap * 1000, longestPass * 1000,
                    widget.longestPaint * 1000);
    }
    state.counters["MB_per_s"] = megabytesPerSecond;
    state.counters["longest_gap_ms"] = longestGap * 1000;
    state.counters["longest_pass_ms"] = longestPass * 1000;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    TimedViewer widget;
    widget.resize(1280, 720);
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget)) return 1;
    if (!widget.startLiveChannel("127.0.0.1:0")) return 1;
    benchmark::RegisterBenchmark("StreamedPasses", streamedPasses, std::ref(widget))
        ->ArgNames({"width", "tile", "one_channel"})
        ->Args({2048, 64, 0})
        ->Args({2048, 128, 1})
        ->Args({4096, 64, 0})
        ->Args({8192, 128, 1})
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
