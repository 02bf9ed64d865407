#include "AppInfo.h"
#include "ExceptionSafeApplication.h"
#include "StartupOptions.h"
#include "ViewerStartup.h"
#include "ViewerWidget.h"

#include <QGLFormat>
#include <QProcessEnvironment>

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

    ViewerWidget widget;
    if (!startViewer(widget, application.arguments())) return 0;
    return application.exec();
}
