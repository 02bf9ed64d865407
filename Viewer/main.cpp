#include "AppInfo.h"
#include "CommandLineHelp.h"
#include "ExceptionSafeApplication.h"
#include "StartupOptions.h"
#include "ViewerStartup.h"
#include "ViewerWidget.h"

#include <QGLFormat>
#include <QProcessEnvironment>

#include <cstdint>
#include <iostream>

// Switchable-graphics drivers (NVIDIA Optimus, AMD PowerXpress) look these up in the executable to
// run it on the discrete GPU. They only matter on Windows but cost nothing elsewhere.
extern "C" {
__attribute__((visibility("default"))) std::int32_t NvOptimusEnablement = 1;
__attribute__((visibility("default"))) std::int32_t AmdPowerXpressRequestHighPerformance = 1;
}

int main(int argc, char** argv) {
    // Answered before the application object exists, so that they need no display.
    if (const std::optional<std::string> answer = informationAnswer(argc, argv, viewerVersion)) {
        std::cout << *answer << std::flush;
        return std::cout ? 0 : 1;
    }

    ExceptionSafeApplication application(argc, argv);
    // Lets the desktop match the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(KESTROVA_APPLICATION_ID);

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
