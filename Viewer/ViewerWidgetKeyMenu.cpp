// The context menu's entries for the commands of the keys table that no other entry gives: each sends its
// key to the widget, so that the menu and the keyboard do the very same.
#include "ViewerWidget.h"

#include "KeyBindings.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>

namespace {

QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// The sentence up to its first colon, without the final full stop: short enough for a menu entry.
QString entryText(std::string_view sentence) {
    QString text = fromView(sentence);
    const int colon = static_cast<int>(text.indexOf(':'));
    if (colon >= 0) text.truncate(colon);
    if (text.endsWith('.')) text.chop(1);
    return text;
}

// Whether an entry of the menu already gives the binding: one of its keys is the entry's shortcut, or
// is named by the entry's "keys" property (entries without a shortcut of their own).
bool givenByEntry(const KeyBinding& binding, const QList<QAction*>& entries) {
    for (const QAction* entry : entries)
        for (const std::string_view key : binding.keys) {
            const QString name = fromView(key);
            if (entry->property("keys").toStringList().contains(name)) return true;
            const QKeySequence sequence = QKeySequence::fromString(name, QKeySequence::PortableText);
            if (!sequence.isEmpty() && entry->shortcuts().contains(sequence)) return true;
        }
    return false;
}

} // namespace

void ViewerWidget::sendKey(const QString& key) {
    const QKeySequence sequence = QKeySequence::fromString(key, QKeySequence::PortableText);
    const int combined = sequence.isEmpty() ? 0 : sequence[0];
    const auto modifiers = Qt::KeyboardModifiers(combined & static_cast<int>(Qt::KeyboardModifierMask));
    // A typed character is known by its text; named keys (Home, Ctrl+C) by their code.
    QKeyEvent press(QEvent::KeyPress, combined & ~static_cast<int>(Qt::KeyboardModifierMask), modifiers,
                    key.size() == 1 ? key : QString());
    keyPressEvent(&press);
}

void ViewerWidget::addKeyCommandEntries(QAction* before) {
    const QList<QAction*> given = actions();
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    insertAction(before, separator);
    for (const KeyBinding& binding : keyBindings()) {
        if (binding.input != KeyBinding::Input::key || givenByEntry(binding, given)) continue;
        const std::vector<KeyCommand> commands = keyCommands(binding);
        QMenu* menu = nullptr;
        if (commands.size() > 1) {
            menu = new QMenu(entryText(binding.action), this);
            auto* entry = new QAction(menu->title(), this);
            entry->setMenu(menu);
            insertAction(before, entry);
        }
        for (const KeyCommand& command : commands) {
            const QString key = QString::fromStdString(command.key);
            // The key after a tab: shown in the menu's shortcut column, without being a shortcut itself.
            auto* action = new QAction((menu ? fromView(command.name) : entryText(command.name)) + '\t' + key, this);
            connect(action, &QAction::triggered, this, [this, key] { sendKey(key); });
            if (menu)
                menu->addAction(action);
            else
                insertAction(before, action);
        }
    }
}
