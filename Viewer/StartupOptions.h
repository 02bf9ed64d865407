#pragma once

#include "CommandLine.h"
#include "DisplayTransform.h"

#include <cstddef>

#include <QProcessEnvironment>
#include <QSize>
#include <QStringList>

// What the viewer starts with, taken from the command line.
struct StartupOptions {
    bool fullscreen = false;
    bool onlyNamedFiles = false;
    bool watch = false;
    std::size_t memoryBudgetBytes = 0; // 0: the default
    // The layout named by --layout (equirect, cube, cross, angular, flat); empty when not given.
    QString layout;
    // The layer or channel named by --layer; empty when not given.
    std::string layer;
    QStringList fileNames;
    // The live channel's address, empty when off; listenGiven: asked for on the command line.
    QString listen;
    bool listenGiven = false;
    float exposure = 0;
    // The offset, curve and gamma exponent the picture starts with.
    DisplayTransform display;
    std::optional<ViewNumbers> view;
};

// The request's files as the toolkit names them (decoded as the file system encodes names).
StartupOptions startupOptions(const CommandLineRequest& request);

// Half of the screen size, each half rounded to the nearest integer with halves rounded up
// (1365 x 767 gives 683 x 384).
QSize halfScreenSize(const QSize& screenSize);

// True when the environment names KESTROVA_SELFEXTRACTOR, whatever its value (also an empty one).
bool selfExtractorFlag(const QProcessEnvironment& environment);
