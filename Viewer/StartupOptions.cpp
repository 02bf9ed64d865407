/*
 * Turns the parsed command line into the values the viewer starts with, converting units and
 * string types and leaving a default in place where an option was not given.
 */
#include "StartupOptions.h"

#include "FileNameBytes.h"

#include <QtGlobal>

StartupOptions startupOptions(const CommandLineRequest& request) {
    StartupOptions options;
    options.fullscreen = request.fullscreen;
    options.onlyNamedFiles = request.onlyNamedFiles;
    options.watch = request.watch;
    // The cast comes before the shift, so the scaling runs in size_t: 512 MiB gives 512 << 20 =
    // 536870912 bytes.
    if (request.memoryBudgetMiB) options.memoryBudgetBytes = std::size_t(*request.memoryBudgetMiB) << 20;
    for (const std::string& name : request.files)
        options.fileNames << fileNameFromBytes(name);
    options.layout = QString::fromStdString(request.layout);
    options.listen = QString::fromStdString(request.listen);
    options.listenGiven = request.listenGiven;
    options.layer = request.layer;
    options.exposure = request.exposure.value_or(0.0f);
    if (request.offset) options.display.offset = *request.offset;
    if (request.gamma) {
        options.display.gamma = *request.gamma;
        options.display.setCurve(ToneCurve::Gamma);
    }
    // Comes after the gamma block, so a curve named on the command line wins over the Gamma curve
    // that a given exponent selects.
    if (const std::optional<ToneCurve> curve = toneCurveFromName(request.toneCurve))
        options.display.setCurve(*curve);
    options.view = request.view;
    return options;
}

QSize halfScreenSize(const QSize& screenSize) {
    return {qRound(0.5 * screenSize.width()), qRound(0.5 * screenSize.height())};
}

bool selfExtractorFlag(const QProcessEnvironment& environment) {
    return environment.contains("KESTROVA_SELFEXTRACTOR");
}
