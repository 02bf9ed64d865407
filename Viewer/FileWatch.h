#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

// Watches the shown image's file and the opened folder (--watch). A rewritten file is announced only
// once its writer has finished: its size and modification time must stay the same for one settle
// interval, so a half-written file is never loaded. A file replaced by renaming (as editors save) is
// watched again under its name. A writer may pause for longer than the settle interval: a rewritten file is
// confirmed once it has stayed the same for ten settle intervals more, and only then is a load of it that
// failed to be reported.
class FileWatch : public QObject {
    Q_OBJECT

public:
    explicit FileWatch(QObject* parent = nullptr);

    void setEnabled(bool on);
    bool isEnabled() const { return enabled; }
    // The file to watch (the shown image); empty for none.
    void watchFile(const QString& path);
    // The folder whose images are the list; empty for none.
    void watchFolder(const QString& path);

    // Whether a change seen is still waiting for its writer to finish.
    bool isSettling() const {
        return settleTimer.isActive() || folderTimer.isActive() || confirmTimer.isActive();
    }

    std::chrono::milliseconds settleTime{300};

signals:
    void fileRewritten(const QString& path);
    // The file announced by fileRewritten has not changed since, for ten settle intervals.
    void rewriteConfirmed(const QString& path);
    void folderChanged(const QString& path);

private:
    // Size and modification time, or nothing for a file that does not exist.
    static QString signature(const QString& path);
    void apply();
    void fileChanged(const QString& path);
    void settle();

    QFileSystemWatcher watcher;
    QTimer settleTimer;
    QTimer folderTimer;
    QTimer confirmTimer;
    bool enabled = false;
    QString file;
    QString folder;
    QString lastSignature;
    // Settle checks that found no file: a file deleted for good is given up after a few seconds.
    int missingChecks = 0;
};
