// The cost of the pixel readout: one 1920 x 1080 frame of the real viewer window with and without the
// readout, in each projection; the same difference in a small window, where the picture costs almost
// nothing; and the readout's probe alone (what a pointer move over a still view costs). Needs a display of at
// least 1920 x 1080 (Xvfb is fine).
#include "BenchSupport.h"
#include "Texture.h"
#include "ViewerWidget.h"

#include <GL/glew.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// paintGL on its own, without the buffer swap of a repaint, whose cost on a loaded machine with a
// software X server drowns everything else.
class MeasuredViewer : public ViewerWidget {
public:
    using ViewerWidget::paintGL;
};

constexpr int imageWidth = 8192, imageHeight = 4096;
constexpr int viewWidth = 1920, viewHeight = 1080;

// The panorama as the only image of the shown window, the pointer resting at the window's centre.
void showPanorama(ViewerWidget& w, const std::vector<unsigned char>& pixels, int width, int height) {
    w.makeCurrent();
    auto texture = std::make_unique<Texture>();
    texture->upload(width, height, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    texture->luminanceMean = 0.5;
    w.textures.push_back(std::move(texture));
    w.fileNames << "/bench/panorama.hdr";
    const QPointF centre(w.width() / 2.0, w.height() / 2.0);
    QMouseEvent move(QEvent::MouseMove, centre, centre, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
}

void setView(ViewerWidget& w, int projection) {
    w.projection = projection;
    w.yaw = 30;
    w.pitch = 10;
    w.setZoom(0);
}

// One frame as a repaint draws it (paintGL and the buffer swap), finished with glFinish.
void frame(benchmark::State& state, ViewerWidget& w, int projection, bool readout) {
    setView(w, projection);
    w.showReadout = readout;
    for (auto _ : state) {
        w.updateGL();
        w.makeCurrent();
        glFinish();
    }
    if (readout && !w.shownSample) state.SkipWithError("no readout was drawn");
    w.showReadout = false;
}

// paintGL alone (projection 1, readout on or off), finished with glFinish.
void smallWindowFrame(benchmark::State& state, MeasuredViewer& w, bool readout) {
    setView(w, 1);
    w.showReadout = readout;
    w.makeCurrent();
    for (auto _ : state) {
        w.paintGL();
        glFinish();
    }
    if (readout && !w.shownSample) state.SkipWithError("no readout was drawn");
    w.showReadout = false;
}

// The probe alone: program set-up, three one-pixel draws and one read-back.
void probe(benchmark::State& state, ViewerWidget& w, int projection) {
    setView(w, projection);
    w.updateGL();
    for (auto _ : state)
        benchmark::DoNotOptimize(w.sampleUnderPointer());
    if (!w.sampleUnderPointer()) state.SkipWithError("the probe gave nothing");
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    MeasuredViewer widget;
    widget.resize(viewWidth, viewHeight);
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget)) return 1;
    showPanorama(widget, noiseRgbePanorama(imageWidth, imageHeight), imageWidth, imageHeight);
    // A window so small that the picture costs next to nothing: the difference the readout makes to
    // its frame is the readout's own cost (probe and line), which does not depend on the window size.
    MeasuredViewer small;
    small.resize(480, 60);
    small.show();
    if (!QTest::qWaitForWindowExposed(&small)) return 1;
    showPanorama(small, std::vector<unsigned char>(256 * 128 * 4, 130), 256, 128);

    for (int projection = 0; projection < 3; ++projection) {
        for (bool readout : {false, true}) {
            const std::string name =
                "Frame/projection:" + std::to_string(projection) + "/readout:" + (readout ? "1" : "0");
            benchmark::RegisterBenchmark(name.c_str(), frame, std::ref(widget), projection, readout)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    for (bool readout : {false, true})
        benchmark::RegisterBenchmark(readout ? "SmallWindowFrame/readout:1" : "SmallWindowFrame/readout:0",
                                     smallWindowFrame, std::ref(small), readout)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    for (int projection = 0; projection < 3; ++projection)
        benchmark::RegisterBenchmark(("Probe/projection:" + std::to_string(projection)).c_str(), probe,
                                     std::ref(widget), projection)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
