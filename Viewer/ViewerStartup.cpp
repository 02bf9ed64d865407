#include "ViewerStartup.h"

#include "ExceptionSafeApplication.h"
#include "StartupOptions.h"
#include "ViewerWidget.h"

#include <QGuiApplication>
#include <QScreen>

#include <exception>

bool startViewer(ViewerWidget& widget, const QStringList& arguments) {
    // Shown before anything is loaded: textures are created in the widget's GL context.
    widget.show();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        widget.resize(halfScreenSize(screen->geometry().size()));
    }

    const StartupOptions options = parseStartupArguments(arguments);
    // Called directly, so the Fullscreen action keeps its check mark off.
    if (options.fullscreen) widget.setFullscreen(true);
    if (!options.layout.isEmpty()) {
        if (const std::optional<SphereLayout> layout = layoutFromName(options.layout.toStdString()))
            widget.chosenLayout = layout;
        else
            qWarning("Unknown layout '%s' (equirect, cube, cross, angular or flat): shown as the file says",
                     qPrintable(options.layout));
    }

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
    return true;
}
