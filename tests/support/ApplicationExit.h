#pragma once

#include <QCoreApplication>
#include <QTimer>

#include <functional>

// Runs `action` inside the application's own event loop and returns the status with which the code
// under test left it through QCoreApplication::exit, or `timeoutStatus` when nothing did so within
// timeoutMs. Code that calls QCoreApplication::exit must be tested this way: an exit() outside
// exec() leaves Qt's "quit now" state set, after which every modal exec() returns at once.
inline int exitStatusOf(const std::function<void()>& action, int timeoutMs = 5000, int timeoutStatus = -999) {
    QTimer::singleShot(0, action);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [timeoutStatus] { QCoreApplication::exit(timeoutStatus); });
    guard.start(timeoutMs);
    return QCoreApplication::exec();
}
