// The cost of the pixel readout: one 1920 x 1080 frame of the real viewer window with and without the
// readout, in each projection, and the readout's probe alone (what a pointer move over a still view
// costs). Needs a display of at least 1920 x 1080 (Xvfb is fine).
#include "Texture.h"
#include "ViewerWidget.h"

#include <GL/glew.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int imageWidth = 8192, imageHeight = 4096;
constexpr int viewWidth = 1920, viewHeight = 1080;

std::vector<unsigned char> rgbePanorama() {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(imageWidth) * imageHeight * 4);
    std::mt19937 random(1);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        bytes[i] = static_cast<unsigned char>(128 + (random() & 127));
        bytes[i + 1] = static_cast<unsigned char>(128 + (random() & 127));
        bytes[i + 2] = static_cast<unsigned char>(128 + (random() & 127));
        bytes[i + 3] = static_cast<unsigned char>(126 + (random() & 3));
    }
    return bytes;
}

// The shown viewer window with the panorama, made once.
ViewerWidget& viewer() {
    static ViewerWidget* widget = [] {
        auto* w = new ViewerWidget;
        w->resize(viewWidth, viewHeight);
        w->show();
        if (!QTest::qWaitForWindowExposed(w)) std::abort();
        w->makeCurrent();
        auto texture = std::make_unique<Texture>();
        texture->upload(imageWidth, imageHeight, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, rgbePanorama().data());
        texture->luminanceMean = 0.5;
        w->textures.push_back(std::move(texture));
        w->fileNames << "/bench/panorama.hdr";
        w->setZoom(0);
        // The pointer rests at the screen centre.
        const QPointF centre(viewWidth / 2.0, viewHeight / 2.0);
        QMouseEvent move(QEvent::MouseMove, centre, centre, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
        return w;
    }();
    return *widget;
}

void setView(ViewerWidget& w, int projection) {
    w.projection = projection;
    w.yaw = 30;
    w.pitch = 10;
    w.setZoom(0);
}

// One frame as a repaint draws it (paintGL and the buffer swap), finished with glFinish.
void Frame(benchmark::State& state) {
    ViewerWidget& w = viewer();
    setView(w, static_cast<int>(state.range(0)));
    w.showReadout = state.range(1) != 0;
    for (auto _ : state) {
        w.updateGL();
        w.makeCurrent();
        glFinish();
    }
    if (w.showReadout && !w.shownSample) state.SkipWithError("no readout was drawn");
}
BENCHMARK(Frame)
    ->ArgNames({"projection", "readout"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The probe alone: program set-up, three one-pixel draws and one read-back.
void Probe(benchmark::State& state) {
    ViewerWidget& w = viewer();
    setView(w, static_cast<int>(state.range(0)));
    w.updateGL();
    for (auto _ : state) benchmark::DoNotOptimize(w.sampleUnderPointer());
    if (!w.sampleUnderPointer()) state.SkipWithError("the probe gave nothing");
}
BENCHMARK(Probe)->ArgName("projection")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    viewer().makeCurrent();
    viewer().textures.clear();
    return 0;
}
