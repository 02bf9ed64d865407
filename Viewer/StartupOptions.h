#pragma once

#include <QProcessEnvironment>
#include <QSize>
#include <QStringList>

// What the command line asks for: `viewer [/f | -f] [--layout NAME] [image files...]`.
struct StartupOptions {
    bool fullscreen = false;
    // The layout named by --layout NAME or --layout=NAME (equirect, cross, angular, flat, cube); empty
    // when not given.
    QString layout;
    QStringList fileNames;
};

// Reads the argument list as the application object leaves it (program name first). Only the first
// argument after the program name can be the full-screen switch, compared case-sensitively; any
// later "/f" or "-f" is a file name. --layout may come anywhere before the files.
StartupOptions parseStartupArguments(QStringList arguments);

// Half of the screen size, each half rounded to the nearest integer with halves rounded up
// (1365 x 767 gives 683 x 384).
QSize halfScreenSize(const QSize& screenSize);

// True when the environment names KESTROVA_SELFEXTRACTOR, whatever its value (also an empty one).
bool selfExtractorFlag(const QProcessEnvironment& environment);
