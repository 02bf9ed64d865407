#pragma once

// Waiting for the viewer's background loading: the event loop runs (the load timer pumps the list, modal
// boxes are answered by the watcher) until a condition holds, or fails the test after a generous bound.

#include "ViewerWidget.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <string>

// Far beyond any load the tests make, even on a loaded machine: reaching it means the loading is stuck.
constexpr int loadingWaitLimitMs = 60000;

inline testing::AssertionResult waitUntil(const std::function<bool()>& condition, const std::string& what,
                                          int limitMs = loadingWaitLimitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limitMs)
            return testing::AssertionFailure()
                   << "still waiting for " << what << " after " << limitMs << " ms";
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return testing::AssertionSuccess();
}

// Until the list has nothing left to load: the shown image and its neighbours are held or have failed.
inline testing::AssertionResult waitForLoading(const ViewerWidget& widget, int limitMs = loadingWaitLimitMs) {
    return waitUntil([&] { return !widget.images.busy(); }, "the image list to settle", limitMs);
}

// Until image `index` is the one shown and is on the card, or has failed.
inline testing::AssertionResult waitForShown(const ViewerWidget& widget, int index,
                                             int limitMs = loadingWaitLimitMs) {
    return waitUntil(
        [&] {
            return widget.currentIndex == index &&
                   (widget.images.shownTexture() != nullptr || !widget.images.shownError().isEmpty());
        },
        "image " + std::to_string(index) + " (" +
            QFileInfo(widget.fileNames.value(index)).fileName().toStdString() + ") to be shown",
        limitMs);
}
