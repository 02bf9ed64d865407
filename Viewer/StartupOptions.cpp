#include "StartupOptions.h"

#include <QtGlobal>

StartupOptions parseStartupArguments(QStringList arguments) {
    StartupOptions options;
    if (!arguments.isEmpty()) arguments.removeFirst();
    if (!arguments.isEmpty() && (arguments.first() == "/f" || arguments.first() == "-f")) {
        arguments.removeFirst();
        options.fullscreen = true;
    }
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument.startsWith("--layout=")) {
            options.layout = argument.mid(9);
        } else if (argument == "--layout" && i + 1 < arguments.size()) {
            options.layout = arguments.at(++i);
        } else {
            options.fileNames.append(arguments.mid(i));
            break;
        }
    }
    return options;
}

QSize halfScreenSize(const QSize& screenSize) {
    return {qRound(0.5 * screenSize.width()), qRound(0.5 * screenSize.height())};
}

bool selfExtractorFlag(const QProcessEnvironment& environment) {
    return environment.contains("KESTROVA_SELFEXTRACTOR");
}
