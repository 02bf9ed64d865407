#pragma once

// The viewer window as the frame benchmarks drive it: the time of every frame it draws, and an event
// loop run until a condition holds.

#include "ViewerWidget.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

using BenchClock = std::chrono::steady_clock;

// The viewer window with the time of every frame it draws.
class TimedViewer : public ViewerWidget {
public:
    std::vector<BenchClock::time_point> frames;
    double longestPaint = 0; // seconds

protected:
    void paintGL() override {
        const auto start = BenchClock::now();
        ViewerWidget::paintGL();
        glFinish();
        frames.push_back(BenchClock::now());
        longestPaint = std::max(longestPaint, std::chrono::duration<double>(frames.back() - start).count());
    }
};

// Runs the event loop until the condition holds; false after limitMs. With longestPass, records the
// longest single pass of the event loop (one blocking handler: a frame, or a slice of the loading). The
// loop sleeps while no event is due, as the viewer's own does: a loop that spins takes a core from the
// loading's threads.
inline bool runUntil(const std::function<bool()>& condition, double* longestPass = nullptr, int limitMs = 60000) {
    QElapsedTimer clock;
    clock.start();
    // Wakes the loop now and then so that the limit is noticed even when nothing else happens.
    QTimer wake;
    wake.start(20);
    while (!condition()) {
        if (clock.elapsed() > limitMs) return false;
        const auto start = BenchClock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (longestPass)
            *longestPass = std::max(*longestPass, std::chrono::duration<double>(BenchClock::now() - start).count());
    }
    return true;
}
