#include "ViewerStartup.h"

#include "ExceptionSafeApplication.h"
#include "ViewerWidget.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include <exception>

bool startViewer(ViewerWidget& widget, const StartupOptions& options) {
    return startViewer(widget, widget, options);
}

bool startViewer(QWidget& window, ViewerWidget& widget, const StartupOptions& options) {
    // Placed explicitly in the middle of the screen (a position the window manager keeps), so that
    // boxes opened over it before it is mapped are in the middle too, not over the screen's corner.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                               halfScreenSize(screen->geometry().size()), available));
    }
    // Shown before anything is loaded: textures are created in the widget's GL context.
    window.show();
    widget.setFocus(Qt::OtherFocusReason);
    // Called directly, so the Fullscreen action keeps its check mark off.
    if (options.fullscreen) widget.setFullscreen(true);
    widget.onlyNamedFiles = options.onlyNamedFiles;
    if (options.memoryBudgetBytes > 0) widget.images.setBudgetBytes(options.memoryBudgetBytes);
    widget.setWatching(options.watch);
    widget.images.startLayer = LayerChoice{options.layer, {}};
    widget.startExposure = options.exposure;
    widget.display = options.display;
    widget.setToneCurve(options.display.curve);
    widget.startView = options.view;
    if (!options.layout.isEmpty()) {
        if (const std::optional<SphereLayout> layout = layoutFromName(options.layout.toStdString()))
            widget.chosenLayout = layout;
        else
            qWarning("Unknown layout '%s' (equirect, cube, cross, angular or flat): shown as the file says",
                     qPrintable(options.layout));
    }

    if (!options.listen.isEmpty()) widget.startLiveChannel(options.listen);

    // The first load runs before the event loop, where no notify catches what it throws (a GL error
    // in the first frame, say): it is reported the same way, and the viewer goes on.
    try {
        // A GL failure during the dialog ends it early; the event loop must still run to end the
        // process with the failure's exit code.
        // Asked to listen, the viewer waits for images from renderers rather than for a file.
        if (options.fileNames.isEmpty() && options.listenGiven && widget.liveChannel()) return true;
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
