#include "AppInfo.h"
#include "ExceptionSafeApplication.h"
#include "StartupOptions.h"
#include "ViewerWidget.h"

#include <QGLFormat>
#include <QProcessEnvironment>
#include <QScreen>

#include <cstdint>

// Switchable-graphics drivers (NVIDIA Optimus, AMD PowerXpress) look these up in the executable to
// run it on the discrete GPU. They only matter on Windows but cost nothing elsewhere.
extern "C" {
__attribute__((visibility("default"))) std::int32_t NvOptimusEnablement = 1;
__attribute__((visibility("default"))) std::int32_t AmdPowerXpressRequestHighPerformance = 1;
}

int main(int argc, char** argv) {
    ExceptionSafeApplication application(argc, argv);

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    runningFromSelfExtractor = selfExtractorFlag(environment);

    // Installed before the widget exists, so that its context swaps in step with the display.
    QGLFormat format = QGLFormat::defaultFormat();
    format.setSwapInterval(1);
    QGLFormat::setDefaultFormat(format);

    // Shown before anything is loaded: textures are created in the widget's GL context.
    ViewerWidget widget;
    widget.show();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        widget.resize(halfScreenSize(screen->geometry().size()));
    }

    const StartupOptions options = parseStartupArguments(application.arguments());
    // Called directly, so the Fullscreen action keeps its check mark off.
    if (options.fullscreen) widget.setFullscreen(true);

    if (options.fileNames.isEmpty()) {
        if (!widget.open()) return 0;
    } else {
        widget.loadFiles(options.fileNames);
    }
    return application.exec();
}
