#include "XWindowTools.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// A connection to the X server for questions about windows that xdotool does not answer reliably.
class XServer {
public:
    XServer() : connection(xcb_connect(nullptr, nullptr)) {}
    ~XServer() { xcb_disconnect(connection); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Mapped with all its ancestors: only such a window can take the keyboard focus.
    bool isViewable(xcb_window_t window) {
        xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

    xcb_window_t focus() {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        const xcb_window_t window = reply ? reply->focus : xcb_window_t(XCB_NONE);
        std::free(reply);
        return window;
    }

    // Whether the window names another as the one it belongs to (dialogs and message boxes do).
    bool isTransient(xcb_window_t window) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        const bool transient = reply && xcb_get_property_value_length(reply) > 0;
        std::free(reply);
        return transient;
    }

private:
    xcb_connection_t* connection;
};

} // namespace

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return false;
        QThread::msleep(50);
    }
    return true;
}

std::optional<QString> xdotool(const QStringList& arguments) {
    QProcess process;
    process.start("xdotool", arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

std::optional<QString> findProcessWindow(const QProcess& process, const QString& titlePattern,
                                         bool transient) {
    std::optional<QString> found;
    XServer server;
    waitUntil([&] {
        if (process.state() == QProcess::NotRunning) return true;
        const auto ids = xdotool({"search", "--all", "--onlyvisible", "--pid",
                                  QString::number(process.processId()), "--name", titlePattern});
        if (!ids || ids->isEmpty()) return false;
        for (const QString& id : ids->split('\n')) {
            if (server.isViewable(id.toUInt()) && server.isTransient(id.toUInt()) == transient) found = id;
        }
        return found.has_value();
    });
    return found;
}

// A window that was just found may not be viewable yet, or the toolkit may still be moving the focus
// as it appears: the focus is asked for, while the window is viewable, until the server reports that
// the window has it.
bool pressKey(const QString& window, const QString& key) {
    XServer server;
    const xcb_window_t id = window.toUInt();
    const bool focused = waitUntil([&] {
        if (!server.isViewable(id)) return false;
        if (server.focus() == id) return true;
        xdotool({"windowfocus", window});
        return server.focus() == id;
    });
    return focused && xdotool({"key", key});
}

std::optional<QString> missingDisplayTools() {
    if (QGuiApplication::platformName() != "xcb") return QString("no X display");
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) return QString("no xdotool");
    return std::nullopt;
}
