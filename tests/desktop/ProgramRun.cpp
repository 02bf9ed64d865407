#include "ProgramRun.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>

#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace {

// Polls `condition` until it holds or timeoutMs has passed; returns whether it held.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return false;
        QThread::msleep(50);
    }
    return true;
}

std::optional<QString> xdotool(const QStringList& arguments) {
    const ProgramResult result =
        runProgram("xdotool", arguments, QProcessEnvironment::systemEnvironment(), {}, 10000);
    if (!result.finished || result.exitCode != 0) return std::nullopt;
    return QString::fromLocal8Bit(result.standardOutput).trimmed();
}

} // namespace

ProgramResult runProgram(const QString& program, const QStringList& arguments,
                         const QProcessEnvironment& environment, const QString& workingDirectory,
                         int timeoutMs) {
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    ProgramResult result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
    } else {
        result.finished = process.exitStatus() == QProcess::NormalExit;
        result.exitCode = process.exitCode();
    }
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

QProcessEnvironment environmentWithoutDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    return environment;
}

void writeUniformJpeg(const QString& path, int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    if (!image.save(path, "JPEG", 100)) throw std::runtime_error("cannot write " + path.toStdString());
}

bool closeTo(QColor actual, QColor expected, int tolerance) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

ViewerOnDisplay::ViewerOnDisplay(const QString& program, const QStringList& arguments,
                                 const QString& workingDirectory) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    for (const char* name : {"KESTROVA_SELFEXTRACTOR", "USE_ARRAY_TEXTURE", "XDG_CURRENT_DESKTOP",
                             "DESKTOP_SESSION", "QT_QPA_PLATFORMTHEME"}) {
        environment.remove(name);
    }
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory.isEmpty() ? home.path() : workingDirectory);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    process.waitForStarted();
}

ViewerOnDisplay::~ViewerOnDisplay() {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

std::optional<QString> ViewerOnDisplay::findWindow(const QString& titlePattern) {
    std::optional<QString> found;
    waitUntil([&] {
        if (process.state() == QProcess::NotRunning) return true;
        const auto ids = xdotool({"search", "--all", "--onlyvisible", "--pid",
                                  QString::number(process.processId()), "--name", titlePattern});
        if (ids && !ids->isEmpty()) found = ids->split('\n').first();
        return found.has_value();
    });
    return found;
}

QColor ViewerOnDisplay::centreColourOnceItIs(const QString& window, QColor expected) {
    QColor seen;
    waitUntil([&] {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(window.toULongLong()).toImage();
        if (shot.isNull()) return false;
        seen = shot.pixelColor(shot.width() / 2, shot.height() / 2);
        return closeTo(seen, expected);
    });
    return seen;
}

std::optional<int> ViewerOnDisplay::quitWithKey(const QString& window) {
    if (!xdotool({"windowfocus", "--sync", window}) || !xdotool({"key", "q"})) return std::nullopt;
    if (!process.waitForFinished(15000) || process.exitStatus() != QProcess::NormalExit) return std::nullopt;
    return process.exitCode();
}

std::optional<QString> missingDisplayTools() {
    if (QGuiApplication::platformName() != "xcb") return QString("no X display");
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) return QString("no xdotool");
    return std::nullopt;
}
