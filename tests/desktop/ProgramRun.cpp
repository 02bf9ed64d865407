/*
 * Runs a child process to its end and, for a viewer on the X display, compares the pixel at a
 * window's centre with an expected colour. Callers of runProgram must look at `finished` before
 * they rely on `exitCode`. The colour check polls, because a window can exist before its picture
 * is painted, and the quit key is sent only after that check.
 */
#include "ProgramRun.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdlib>

ProgramResult runProgram(const QString& program, const QStringList& arguments,
                         const QProcessEnvironment& environment, const QString& workingDirectory,
                         int timeoutMs) {
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    ProgramResult result;
    if (!process.waitForFinished(timeoutMs)) {
        // Also reached when the program could not start. The result keeps `finished` false and
        // `exitCode` -1; the second wait lets the killed process end before its partial output is
        // read.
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

bool closeTo(QColor actual, QColor expected, int tolerance) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

QColor centreColourOnceItIs(const QString& window, QColor expected) {
    QColor seen;
    waitUntil([&] {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(window.toULongLong()).toImage();
        // A failed grab counts as not yet, and `seen` keeps the colour of the last good one.
        if (shot.isNull()) return false;
        seen = shot.pixelColor(shot.width() / 2, shot.height() / 2);
        return closeTo(seen, expected);
    });
    return seen;
}

void expectShowsColourThenQuits(ViewerOnDisplay& viewer, const QString& titlePattern, QColor colour) {
    const auto window = viewer.findWindow(titlePattern);
    // Returns from the function on failure, since `*window` below needs a value.
    ASSERT_TRUE(window) << "no window titled " << titlePattern.toStdString();
    EXPECT_TRUE(closeTo(centreColourOnceItIs(*window, colour), colour));
    EXPECT_EQ(viewer.exitStatusAfterKey(*window, "q"), 0);
}
