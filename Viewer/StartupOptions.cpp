#include "StartupOptions.h"

#include <QtGlobal>

StartupOptions parseStartupArguments(QStringList arguments) {
    StartupOptions options;
    if (!arguments.isEmpty()) arguments.removeFirst();
    if (!arguments.isEmpty() && (arguments.first() == "/f" || arguments.first() == "-f")) {
        arguments.removeFirst();
        options.fullscreen = true;
    }
    options.fileNames = arguments;
    return options;
}

QSize halfScreenSize(const QSize& screenSize) {
    return {qRound(0.5 * screenSize.width()), qRound(0.5 * screenSize.height())};
}

bool selfExtractorFlag(const QProcessEnvironment& environment) {
    return environment.contains("KESTROVA_SELFEXTRACTOR");
}
