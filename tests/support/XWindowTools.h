#pragma once

// Finds, focuses and types into the windows of another process on the X display, the way a user's
// window system would: xdotool for the actions, the X server itself for what xdotool does not answer
// reliably (whether a window is viewable, which window has the focus).

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Polls `condition` until it holds or timeoutMs has passed; returns whether it held.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000);

// Runs xdotool and returns its standard output, or nothing when it failed.
std::optional<QString> xdotool(const QStringList& arguments);

// The viewable window of the process whose title matches the pattern, once there is one; with
// `transient`, only a dialog or box (a window that names its owner), without it only a top-level
// window of its own. Nothing when the process ends first or no such window appears.
std::optional<QString> findProcessWindow(const QProcess& process, const QString& titlePattern,
                                         bool transient = false);

// Gives the window the keyboard focus and types the key into it; returns whether both happened.
bool pressKey(const QString& window, const QString& key);

// Whether windows can be driven here (an X display and xdotool); else why not.
std::optional<QString> missingDisplayTools();
