// Starts the real viewer executable on the X display and drives it as a user would, through the
// window system (xdotool), so that start-up is seen exactly as the user sees it.
#include "GLTestContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <set>

namespace {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size& other) const { return width == other.width && height == other.height; }
};

std::ostream& operator<<(std::ostream& out, const Size& size) { return out << size.width << "x" << size.height; }

// Runs xdotool and returns its standard output, or nothing when it failed.
std::optional<QString> xdotool(const QStringList& arguments) {
    QProcess process;
    process.start("xdotool", arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// Polls `condition` until it holds or timeoutMs has passed; returns whether it held.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 15000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return false;
        QThread::msleep(50);
    }
    return true;
}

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

// Records the full-screen requests that clients make of the window manager (_NET_WM_STATE client
// messages to the root window, or the state a client sets on its window before mapping it). Under a
// bare X server no window manager grants them, so the request itself is what shows that a window
// asked to go full screen.
class FullScreenRequests {
public:
    FullScreenRequests() : connection(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection)) return;
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        netWmState = atom("_NET_WM_STATE");
        fullScreen = atom("_NET_WM_STATE_FULLSCREEN");
        // Clients address the request to either of these masks (Qt uses structure notify).
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
    }
    ~FullScreenRequests() { xcb_disconnect(connection); }
    FullScreenRequests(const FullScreenRequests&) = delete;
    FullScreenRequests& operator=(const FullScreenRequests&) = delete;

    bool requested(const QString& window) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                const uint32_t* data = message->data.data32;
                const bool add = data[0] == 1; // _NET_WM_STATE_ADD
                if (message->type == netWmState && message->format == 32 && add &&
                    (data[1] == fullScreen || data[2] == fullScreen)) {
                    windows.insert(message->window);
                }
            }
            std::free(event);
        }
        return windows.count(window.toUInt()) > 0 || hasFullScreenState(window.toUInt());
    }

private:
    // A client asks for full screen by a message only while its window is mapped; before that it sets
    // the window's _NET_WM_STATE itself. Which one happens depends on timing, so both count.
    bool hasFullScreenState(xcb_window_t window) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, netWmState, XCB_ATOM_ATOM, 0, 32), nullptr);
        bool found = false;
        if (reply && reply->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 4;
            for (int i = 0; i < count; ++i) found = found || atoms[i] == fullScreen;
        }
        std::free(reply);
        return found;
    }

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    xcb_connection_t* connection;
    xcb_window_t root = 0;
    xcb_atom_t netWmState = XCB_ATOM_NONE;
    xcb_atom_t fullScreen = XCB_ATOM_NONE;
    std::set<xcb_window_t> windows;
};

// One viewer process with a home and settings store of its own.
class ViewerProcess {
public:
    explicit ViewerProcess(const QStringList& arguments, const QStringList& extraEnvironment = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& assignment : extraEnvironment)
            environment.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        for (const char* name : {"KESTROVA_SELFEXTRACTOR", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                                 "QT_QPA_PLATFORMTHEME"}) {
            environment.remove(name);
        }
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(home.path());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(KESTROVA_VIEWER_EXECUTABLE, arguments);
        process.waitForStarted();
    }
    ~ViewerProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // The viewable window of this process whose title matches the pattern; with `transient`, only a
    // dialog or box (a window that names its owner), without it only a top-level window of its own.
    std::optional<QString> findWindow(const QString& titlePattern, bool transient = false) {
        std::optional<QString> found;
        XServer server;
        waitUntil([&] {
            if (process.state() == QProcess::NotRunning) return true;
            const auto ids = xdotool({"search", "--all", "--onlyvisible", "--pid",
                                      QString::number(process.processId()), "--name", titlePattern});
            if (!ids || ids->isEmpty()) return false;
            for (const QString& id : ids->split('\n')) {
                if (server.isViewable(id.toUInt()) && server.isTransient(id.toUInt()) == transient)
                    found = id;
            }
            return found.has_value();
        });
        return found;
    }

    // Waits until the window has the expected size (the viewer resizes itself after showing), and
    // returns the size it has then.
    static Size windowSize(const QString& window, const Size& expected) {
        Size size;
        waitUntil([&] {
            const auto shell = xdotool({"getwindowgeometry", "--shell", window});
            if (!shell) return true; // the window is gone
            const QRegularExpressionMatch width = QRegularExpression("WIDTH=(\\d+)").match(*shell);
            const QRegularExpressionMatch height = QRegularExpression("HEIGHT=(\\d+)").match(*shell);
            size = {width.captured(1).toInt(), height.captured(1).toInt()};
            return size == expected;
        });
        return size;
    }

    // Gives the window the keyboard focus and types the key into it. A window that was just found may
    // not be viewable yet, or the toolkit may still be moving the focus as it appears: the focus is
    // asked for, while the window is viewable, until the server reports that the window has it.
    static bool pressKey(const QString& window, const QString& key) {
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

    bool finished() { return process.waitForFinished(15000); }

    QTemporaryDir home;
    QProcess process;
};

class ViewerProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb" || QStandardPaths::findExecutable("xdotool").isEmpty()) {
            if (runningInCI()) FAIL() << "The viewer process tests need an X display and xdotool";
            GTEST_SKIP() << "No X display or no xdotool";
        }
        const QSize size = QGuiApplication::primaryScreen()->geometry().size();
        screen = {size.width(), size.height()};
    }
    Size screen;

    // Cancels the start-up open dialog, after which the viewer must end at once with status 0.
    static void cancelOpenDialogAndExpectStatusZero(ViewerProcess& viewer) {
        const auto dialog = viewer.findWindow("^Choose image\\(s\\) to display$", true);
        ASSERT_TRUE(dialog) << "no open dialog appeared";
        ASSERT_TRUE(ViewerProcess::pressKey(*dialog, "Escape"));
        ASSERT_TRUE(viewer.finished());
        EXPECT_EQ(viewer.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(viewer.process.exitCode(), 0);
    }
};

TEST_F(ViewerProcessTest, StartsAtHalfTheScreenThenCancellingTheOpenDialogEndsWithStatusZero) {
    ViewerProcess viewer({});
    const auto window = viewer.findWindow("^Kestrova Viewer$");
    ASSERT_TRUE(window) << "no viewer window appeared";
    const Size half{(screen.width + 1) / 2, (screen.height + 1) / 2};
    EXPECT_EQ(ViewerProcess::windowSize(*window, half), half);
    EXPECT_EQ(xdotool({"getwindowname", *window}).value_or(""), "Kestrova Viewer");

    cancelOpenDialogAndExpectStatusZero(viewer);
}

TEST_F(ViewerProcessTest, FullScreenSwitchThenOpenDialogAndCancelEndsWithStatusZero) {
    FullScreenRequests requests;
    ViewerProcess viewer({"-f"});
    const auto window = viewer.findWindow("^Kestrova Viewer$");
    ASSERT_TRUE(window) << "no viewer window appeared";
    EXPECT_TRUE(waitUntil([&] { return requests.requested(*window); })) << "no full-screen request";

    cancelOpenDialogAndExpectStatusZero(viewer);
}

TEST_F(ViewerProcessTest, WithoutTheSwitchNoFullScreenRequest) {
    FullScreenRequests requests;
    ViewerProcess viewer({});
    const auto dialog = viewer.findWindow("^Choose image\\(s\\) to display$", true);
    ASSERT_TRUE(dialog) << "no open dialog appeared";
    const auto window = viewer.findWindow("^Kestrova Viewer$");
    ASSERT_TRUE(window);
    EXPECT_FALSE(requests.requested(*window));
    ASSERT_TRUE(ViewerProcess::pressKey(*dialog, "Escape"));
    ASSERT_TRUE(viewer.finished());
}

// With a file named the viewer runs its event loop; the Quit key ends it with status 0.
TEST_F(ViewerProcessTest, QuitKeyEndsTheEventLoopWithStatusZero) {
    QTemporaryDir directory;
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString file = directory.filePath("pano.jpg");
    ASSERT_TRUE(image.save(file, "JPEG"));

    ViewerProcess viewer({file});
    const auto window = viewer.findWindow("^(Kestrova Viewer|.*pano\\.jpg.*)$");
    ASSERT_TRUE(window) << "no viewer window appeared";
    ASSERT_TRUE(ViewerProcess::pressKey(*window, "q"));
    ASSERT_TRUE(viewer.finished());
    EXPECT_EQ(viewer.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.process.exitCode(), 0);
}

// Without OpenGL 2.0 the process ends with status -1 once the box is answered, whatever start-up path
// it took: files named (a missing one among them, whose box would otherwise take the exit request for
// its own loop) or the open dialog up.
TEST_F(ViewerProcessTest, WithoutOpenGL2TheProcessEndsWithStatusMinusOne) {
    QTemporaryDir directory;
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString file = directory.filePath("pano.jpg");
    ASSERT_TRUE(image.save(file, "JPEG"));
    const QStringList cases[] = {{file, directory.filePath("missing.jpg")}, {}};
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.isEmpty() ? "no files" : "a good and a missing file");
        ViewerProcess viewer(arguments, {"MESA_GL_VERSION_OVERRIDE=1.5"});
        const auto box = viewer.findWindow("^Kestrova Viewer$", true);
        ASSERT_TRUE(box) << "no box appeared";
        ASSERT_TRUE(ViewerProcess::pressKey(*box, "Return"));
        ASSERT_TRUE(viewer.finished()) << "the viewer kept running";
        EXPECT_EQ(viewer.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(viewer.process.exitCode(), 255); // -1 as a process status
    }
}

TEST(ViewerExecutable, ExportsTheSwitchableGraphicsHints) {
    if (QStandardPaths::findExecutable("nm").isEmpty()) GTEST_SKIP() << "nm is not installed";
    QProcess nm;
    nm.start("nm", {"-D", "--defined-only", KESTROVA_VIEWER_EXECUTABLE});
    ASSERT_TRUE(nm.waitForFinished(10000));
    const QString symbols = QString::fromLocal8Bit(nm.readAllStandardOutput());
    EXPECT_TRUE(symbols.contains(QRegularExpression(" [DB] NvOptimusEnablement\\n"))) << symbols.toStdString();
    EXPECT_TRUE(symbols.contains(QRegularExpression(" [DB] AmdPowerXpressRequestHighPerformance\\n")));
}

} // namespace
