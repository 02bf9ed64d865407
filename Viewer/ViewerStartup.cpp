#include "ViewerStartup.h"

#include "ExceptionSafeApplication.h"
#include "ViewerWidget.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include <exception>

namespace {

// Boxes opened before the window is on screen would be placed over where it is not yet; the window
// system gets a few seconds to map it.
void waitUntilExposed(QWidget& widget) {
    const QDeadlineTimer deadline(5000);
    while (!(widget.windowHandle() && widget.windowHandle()->isExposed()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

} // namespace

bool startViewer(ViewerWidget& widget, const StartupOptions& options) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        widget.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                               halfScreenSize(screen->geometry().size()), available));
    }
    // Shown before anything is loaded: textures are created in the widget's GL context.
    widget.show();
    // Called directly, so the Fullscreen action keeps its check mark off.
    if (options.fullscreen) widget.setFullscreen(true);
    waitUntilExposed(widget);

    // The first load runs before the event loop, where no notify catches what it throws (a GL error
    // in the first frame, say): it is reported the same way, and the viewer goes on.
    try {
        // A GL failure during the dialog ends it early; the event loop must still run to end the
        // process with the failure's exit code.
        if (options.fileNames.isEmpty()) return widget.open() || widget.glUnavailable;
        widget.loadFiles(options.fileNames);
    } catch (const std::exception& error) {
        reportApplicationError(error);
    } catch (...) {
        qCritical("Unknown Error");
    }
    // Nothing loaded: the window says how to open images instead of the last loading line.
    if (widget.textures.empty()) {
        widget.message.clear();
        widget.update();
    }
    return true;
}
