#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

// Answers modal dialogs and pop-up menus while tests run, so that no test can hang on a box, and
// records what they showed so that tests can assert on it.
struct ShownDialog {
    QString className;      // "QMessageBox", "QFileDialog", "QMenu", ...
    QString title;          // window title
    QString text;           // message box text; a dialog's text browser's plain text
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList menuEntries; // for pop-up menus: action texts, separators as "-"
    QMessageBox::StandardButtons buttons = QMessageBox::NoButton; // message boxes: their buttons
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QPointer<QWidget> parent; // the dialog's or menu's parent widget, if any
    QRect geometry;           // where it was shown, in global coordinates
};

class ModalBoxWatcher {
public:
    // The process-wide watcher; started by the test main.
    static ModalBoxWatcher& instance();

    void start();
    // Everything shown since the last take(), oldest first; clears the record.
    std::vector<ShownDialog> take();
    // Runs the event loop until `count` dialogs have been recorded or timeoutMs has passed.
    bool waitFor(std::size_t count, int timeoutMs = 5000);
    // Called for the next file dialog instead of cancelling it: returns the files to choose.
    void answerNextFileDialog(std::function<QStringList(const QString& directory)> chooser);

private:
    void poll();
    QTimer timer;
    std::vector<ShownDialog> shown;
    std::function<QStringList(const QString&)> fileChooser;
};
