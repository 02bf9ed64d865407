#pragma once

// One viewer process on the X display, with a home and settings store of its own, driven through its
// windows as a user would.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

class ViewerOnDisplay {
public:
    struct Options {
        QString workingDirectory; // the process's home when empty
        QStringList environment;  // NAME=value assignments added to the process's environment
    };

    ViewerOnDisplay(const QString& program, const QStringList& arguments, const Options& options = {});
    // Kills the process if it still runs.
    ~ViewerOnDisplay();
    ViewerOnDisplay(const ViewerOnDisplay&) = delete;
    ViewerOnDisplay& operator=(const ViewerOnDisplay&) = delete;

    // The viewable window of this process whose title matches the pattern; with `transient`, only a
    // dialog or box, without it only a top-level window of its own.
    std::optional<QString> findWindow(const QString& titlePattern, bool transient = false) const;

    // Types the key into the window and waits for the process to end; returns its exit status, or
    // nothing when the key could not be typed or the process did not end normally.
    std::optional<int> exitStatusAfterKey(const QString& window, const QString& key);

    QTemporaryDir home;
    QProcess process;
};
