#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>

// Asks the widget `target` to repaint, from any thread: a queued call, dropped when the receiver is
// gone by the time it would run.
inline void requestRepaint(const QPointer<QObject>& target) {
    if (QObject* receiver = target.data())
        QMetaObject::invokeMethod(
            receiver,
            [receiver] {
                if (auto* widget = qobject_cast<QWidget*>(receiver)) widget->update();
            },
            Qt::QueuedConnection);
}
