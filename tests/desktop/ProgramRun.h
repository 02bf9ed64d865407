#pragma once

// Runs programs for the desktop integration tests: a command to completion, or the viewer on the X
// display, driven through the window system (xdotool) and looked at through a screen grab.

#include <QByteArray>
#include <QColor>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

struct ProgramResult {
    bool finished = false; // false: it could not start, crashed or ran out of time
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

ProgramResult runProgram(const QString& program, const QStringList& arguments,
                         const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                         const QString& workingDirectory = {}, int timeoutMs = 120000);

// The system environment without an X display: no DISPLAY, no platform plug-in chosen.
QProcessEnvironment environmentWithoutDisplay();

// Writes a width x height JPEG of one colour.
void writeUniformJpeg(const QString& path, int width, int height, QColor colour);

// Whether two colours differ by at most `tolerance` in each channel.
bool closeTo(QColor actual, QColor expected, int tolerance = 6);

// One viewer process on the X display, with a home and settings store of its own; killed if still
// running when destroyed.
class ViewerOnDisplay {
public:
    ViewerOnDisplay(const QString& program, const QStringList& arguments,
                    const QString& workingDirectory = {});
    ~ViewerOnDisplay();
    ViewerOnDisplay(const ViewerOnDisplay&) = delete;
    ViewerOnDisplay& operator=(const ViewerOnDisplay&) = delete;

    // The visible window of this process whose title matches the pattern, once it exists.
    std::optional<QString> findWindow(const QString& titlePattern);

    // The colour at the window's centre once it equals `expected` (within tolerance), or the last
    // colour seen when it never does.
    QColor centreColourOnceItIs(const QString& window, QColor expected);

    // Types q into the window and waits for the process to end; returns its exit status, or nothing
    // when it did not end normally.
    std::optional<int> quitWithKey(const QString& window);

    QTemporaryDir home;
    QProcess process;
};

// Whether the process tests can run here (an X display and xdotool); else why not.
std::optional<QString> missingDisplayTools();
