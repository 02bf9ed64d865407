#pragma once

// Runs programs for the desktop integration tests: a command to completion, or the viewer on the X
// display, driven through the window system and looked at through a screen grab.

#include "ViewerOnDisplay.h"
#include "XWindowTools.h"

#include <QByteArray>
#include <QColor>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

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

// Whether two colours differ by at most `tolerance` in each channel.
bool closeTo(QColor actual, QColor expected, int tolerance = 6);

// The colour at the centre of the window once it equals `expected` (within tolerance), or the last
// colour seen when it never does.
QColor centreColourOnceItIs(const QString& window, QColor expected);

// Checks that the viewer shows a window titled as the pattern says, with `colour` at its centre, and
// that the Quit key then ends it with status 0.
void expectShowsColourThenQuits(ViewerOnDisplay& viewer, const QString& titlePattern, QColor colour);
