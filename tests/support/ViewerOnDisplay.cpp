/*
 * Starts the program in an isolated environment and passes window searches and key presses on to
 * the X window helpers. The process is launched in the constructor and is gone, or has been
 * killed, when the object goes.
 */
#include "ViewerOnDisplay.h"

#include "XWindowTools.h"

#include <QProcessEnvironment>

ViewerOnDisplay::ViewerOnDisplay(const QString& program, const QStringList& arguments,
                                 const Options& options) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    // Nothing from the desktop session or the test's own run may choose the viewer's paths.
    for (const char* name : {"KESTROVA_SELFEXTRACTOR", "USE_ARRAY_TEXTURE", "XDG_CURRENT_DESKTOP",
                             "DESKTOP_SESSION", "QT_QPA_PLATFORMTHEME"}) {
        environment.remove(name);
    }
    // Applied last, so a caller's assignment wins over the defaults and removals above. Only the
    // first '=' separates: A=b=c sets A to b=c.
    for (const QString& assignment : options.environment)
        environment.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(options.workingDirectory.isEmpty() ? home.path() : options.workingDirectory);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    process.waitForStarted();
}

// Waiting after the kill lets the process end before the temporary home is deleted, which happens
// when the members are destroyed.
ViewerOnDisplay::~ViewerOnDisplay() {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

std::optional<QString> ViewerOnDisplay::findWindow(const QString& titlePattern, bool transient) const {
    return findProcessWindow(process, titlePattern, transient);
}

// A crash, or 15 seconds without an exit, gives nothing, so a returned value is a real exit code.
std::optional<int> ViewerOnDisplay::exitStatusAfterKey(const QString& window, const QString& key) {
    if (!pressKey(window, key)) return std::nullopt;
    if (!process.waitForFinished(15000) || process.exitStatus() != QProcess::NormalExit) return std::nullopt;
    return process.exitCode();
}
