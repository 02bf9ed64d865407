/*
 * Watches one file and one folder and announces changes once they have come to rest. A change to
 * the file records its signature and starts settleTimer; settle repeats the check until two
 * signatures in a row agree, then emits fileRewritten and starts confirmTimer, which emits
 * rewriteConfirmed if the signature is still the same. Folder changes go through a timer of their
 * own.
 */
#include "FileWatch.h"

#include "FileNameBytes.h"
#include "FileStamp.h"
#include "LocalFiles.h"

FileWatch::FileWatch(QObject* parent) : QObject(parent) {
    settleTimer.setSingleShot(true);
    folderTimer.setSingleShot(true);
    confirmTimer.setSingleShot(true);
    connect(&watcher, &QFileSystemWatcher::fileChanged, this, &FileWatch::fileChanged);
    // A folder changes in bursts (a copy, a save through a temporary file): one announcement per burst.
    connect(&watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        // Starting a running timer restarts it, so the announcement waits until the burst has
        // paused for the settle time.
        folderTimer.start(static_cast<int>(settleTime.count()));
        // The file written again after the watch gave it up as deleted: followed again from here.
        if (!file.isEmpty() && !settleTimer.isActive() && !watcher.files().contains(file) &&
            fileExists(file))
            fileChanged(file);
    });
    connect(&settleTimer, &QTimer::timeout, this, &FileWatch::settle);
    connect(&confirmTimer, &QTimer::timeout, this, [this] {
        if (enabled && signature(file) == lastSignature) emit rewriteConfirmed(file);
    });
    connect(&folderTimer, &QTimer::timeout, this, [this] {
        if (enabled && !folder.isEmpty()) emit folderChanged(folder);
    });
}

void FileWatch::setEnabled(bool on) {
    enabled = on;
    apply();
}

void FileWatch::watchFile(const QString& path) {
    if (path == file) return;
    file = path;
    // Both timers work on the current file, so a check begun for the previous one must not run on.
    settleTimer.stop();
    confirmTimer.stop();
    apply();
}

void FileWatch::watchFolder(const QString& path) {
    folder = path;
    apply();
}

QString FileWatch::signature(const QString& path) {
    const std::optional<FileStamp> stamp = fileStampOf(fileNameBytes(path));
    if (!stamp) return {};
    return QString("%1 %2").arg(stamp->size).arg(stamp->modifiedNanoseconds);
}

void FileWatch::apply() {
    const QStringList watched = watcher.files() + watcher.directories();
    // The watch list is rebuilt from nothing, which drops earlier paths. Qt warns when removePaths
    // gets an empty list.
    if (!watched.isEmpty()) watcher.removePaths(watched);
    if (!enabled) return;
    if (!file.isEmpty() && fileExists(file)) watcher.addPath(file);
    if (!folder.isEmpty()) watcher.addPath(folder);
}

void FileWatch::fileChanged(const QString& path) {
    if (path != file) return;
    lastSignature = signature(path);
    confirmTimer.stop();
    settleTimer.start(static_cast<int>(settleTime.count()));
}

void FileWatch::settle() {
    const QString now = signature(file);
    missingChecks = now.isEmpty() ? missingChecks + 1 : 0;
    // The count starts again whenever the file is seen; the 21st check in a row without it ends
    // the waiting.
    if (missingChecks > 20) return;
    // Still being written, or gone for a moment while an editor renames its new copy into place.
    if (now.isEmpty() || now != lastSignature) {
        lastSignature = now;
        settleTimer.start(static_cast<int>(settleTime.count()));
        return;
    }
    // Qt stops watching a file that was removed or renamed away, as happens when a save puts a new
    // copy in its place, so the path is added again.
    if (!watcher.files().contains(file)) watcher.addPath(file);
    // Started before the signal, so that a receiver switching to another file through watchFile
    // also stops this timer.
    confirmTimer.start(static_cast<int>(settleTime.count()) * 10);
    emit fileRewritten(file);
}
