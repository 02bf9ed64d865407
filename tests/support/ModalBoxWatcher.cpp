/*
 * Polls from a timer for an open pop-up menu or modal window, records what it shows and then
 * closes it. The timer also fires inside the nested event loop that a modal box runs, which is how
 * a blocked test gets going again. Records pile up until they are taken, and a chooser set
 * beforehand answers one file dialog.
 */
#include "ModalBoxWatcher.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextBrowser>

ModalBoxWatcher& ModalBoxWatcher::instance() {
    static ModalBoxWatcher watcher;
    return watcher;
}

// Needs a running QApplication, and works only while some event loop is processing timer events.
void ModalBoxWatcher::start() {
    QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
    timer.start(20);
}

std::vector<ShownDialog> ModalBoxWatcher::take() {
    std::vector<ShownDialog> result;
    result.swap(shown);
    return result;
}

// Records made before the call and not yet taken count too, and nothing is removed. Processing
// events is what lets poll() run here.
bool ModalBoxWatcher::waitFor(std::size_t count, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (shown.size() < count && clock.elapsed() < timeoutMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return shown.size() >= count;
}

void ModalBoxWatcher::answerNextFileDialog(std::function<QStringList(const QString&)> chooser) {
    fileChooser = std::move(chooser);
}

// Handles at most one window per tick. Menus come first, since one can be open above a modal
// dialog.
void ModalBoxWatcher::poll() {
    if (QWidget* popup = QApplication::activePopupWidget()) {
        if (auto* menu = qobject_cast<QMenu*>(popup)) {
            ShownDialog record;
            record.className = "QMenu";
            record.parent = menu->parentWidget();
            record.geometry = menu->geometry();
            for (QAction* action : menu->actions()) {
                record.menuEntries << (action->isSeparator() ? QString("-") : action->text());
            }
            shown.push_back(record);
            menu->close();
            return;
        }
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    ShownDialog record;
    record.className = modal->metaObject()->className();
    record.title = modal->windowTitle();
    record.parent = modal->parentWidget();
    record.geometry = modal->geometry();
    // QMessageBox and QFileDialog are both QDialogs, so they must be tested before the general
    // case at the end.
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        record.text = box->text();
        record.icon = box->icon();
        record.buttons = box->standardButtons();
        record.defaultButton = box->standardButton(box->defaultButton());
        shown.push_back(record);
        box->done(QMessageBox::Ok);
        return;
    }
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        record.text = dialog->directory().absolutePath();
        shown.push_back(record);
        if (fileChooser) {
            QStringList files = fileChooser(record.text);
            // The chooser serves one dialog only, and is used up even if it returns no files, in
            // which case the dialog is cancelled.
            fileChooser = nullptr;
            if (!files.isEmpty()) {
                QStringList quoted;
                for (const QString& file : files) quoted << '"' + file + '"';
                // Qt's own file dialog reads several names from its line edit as quoted strings
                // separated by spaces, such as "a.png" "b.png".
                if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit")) {
                    edit->setText(files.size() == 1 ? files.first() : quoted.join(' '));
                }
                // accept() is protected in QFileDialog, so it is called by name through the
                // meta-object.
                QMetaObject::invokeMethod(dialog, "accept");
                return;
            }
        }
        dialog->reject();
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        if (auto* browser = dialog->findChild<QTextBrowser*>()) record.text = browser->toPlainText();
        shown.push_back(record);
        dialog->reject();
    }
}
