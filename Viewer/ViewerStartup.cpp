#include "ViewerStartup.h"

#include "StartupOptions.h"
#include "ViewerWidget.h"

#include <QGuiApplication>
#include <QScreen>

bool startViewer(ViewerWidget& widget, const QStringList& arguments) {
    // Shown before anything is loaded: textures are created in the widget's GL context.
    widget.show();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        widget.resize(halfScreenSize(screen->geometry().size()));
    }

    const StartupOptions options = parseStartupArguments(arguments);
    // Called directly, so the Fullscreen action keeps its check mark off.
    if (options.fullscreen) widget.setFullscreen(true);

    if (options.fileNames.isEmpty()) return widget.open();
    widget.loadFiles(options.fileNames);
    return true;
}
