// Starts the real viewer executable on the X display and drives it as a user would, through the
// window system (xdotool), so that start-up is seen exactly as the user sees it.
#include "FileFixtures.h"
#include "GLTestContext.h"
#include "ViewerOnDisplay.h"
#include "XWindowTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>

namespace {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size& other) const { return width == other.width && height == other.height; }
};

std::ostream& operator<<(std::ostream& out, const Size& size) {
    return out << size.width << "x" << size.height;
}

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
            for (int i = 0; i < count; ++i)
                found = found || atoms[i] == fullScreen;
        }
        std::free(reply);
        return found;
    }

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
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

// Waits until the window has the expected size (the viewer resizes itself after showing), and returns
// the size it has then.
Size windowSize(const QString& window, const Size& expected) {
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

// The viewer built here, started on the X display.
struct ViewerProcess : ViewerOnDisplay {
    explicit ViewerProcess(const QStringList& arguments, const QStringList& environment = {})
        : ViewerOnDisplay(KESTROVA_VIEWER_EXECUTABLE, arguments, {{}, environment}) {}
};

class ViewerProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = missingDisplayTools()) {
            if (runningInCI()) FAIL() << "The process tests cannot run: " << missing->toStdString();
            GTEST_SKIP() << missing->toStdString();
        }
        const QSize size = QGuiApplication::primaryScreen()->geometry().size();
        screen = {size.width(), size.height()};
    }
    Size screen;

    // Cancels the start-up open dialog, after which the viewer must end at once with status 0.
    static void cancelOpenDialogAndExpectStatusZero(ViewerProcess& viewer) {
        const auto dialog = viewer.findWindow("^Choose image\\(s\\) to display$", true);
        ASSERT_TRUE(dialog) << "no open dialog appeared";
        EXPECT_EQ(viewer.exitStatusAfterKey(*dialog, "Escape"), 0);
    }
};

TEST_F(ViewerProcessTest, StartsAtHalfTheScreenThenCancellingTheOpenDialogEndsWithStatusZero) {
    ViewerProcess viewer({});
    const auto window = viewer.findWindow("^Kestrova Viewer$");
    ASSERT_TRUE(window) << "no viewer window appeared";
    const Size half{(screen.width + 1) / 2, (screen.height + 1) / 2};
    EXPECT_EQ(windowSize(*window, half), half);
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
    EXPECT_TRUE(viewer.exitStatusAfterKey(*dialog, "Escape")) << "the viewer kept running";
}

// With a file named the viewer runs its event loop; the Quit key ends it with status 0.
TEST_F(ViewerProcessTest, QuitKeyEndsTheEventLoopWithStatusZero) {
    QTemporaryDir directory;
    const QString file = directory.filePath("pano.jpg");
    fixtures::writeUniformJpeg(file, 64, 32, Qt::darkCyan);

    ViewerProcess viewer({file});
    const auto window = viewer.findWindow("^(Kestrova Viewer|.*pano\\.jpg.*)$");
    ASSERT_TRUE(window) << "no viewer window appeared";
    EXPECT_EQ(viewer.exitStatusAfterKey(*window, "q"), 0);
}

// An image read from standard input whose writer sends a header and then stalls: the Quit key still ends
// the viewer, which does not wait for the rest.
TEST_F(ViewerProcessTest, QuitKeyEndsTheViewerWhileStandardInputStalls) {
    ViewerProcess viewer({"-"});
    viewer.process.write("P6\n");
    ASSERT_TRUE(viewer.process.waitForBytesWritten(10000));
    const auto window = viewer.findWindow("^(Kestrova Viewer|-)$");
    ASSERT_TRUE(window) << "no viewer window appeared";
    EXPECT_EQ(viewer.exitStatusAfterKey(*window, "ctrl+q"), 0);
}

// Without OpenGL 2.0 the process ends with status -1 once the box is answered, whatever start-up path
// it took: files named (a missing one among them, whose box would otherwise take the exit request for
// its own loop) or the open dialog up.
TEST_F(ViewerProcessTest, WithoutOpenGL2TheProcessEndsWithStatusMinusOne) {
    QTemporaryDir directory;
    const QString file = directory.filePath("pano.jpg");
    fixtures::writeUniformJpeg(file, 64, 32, Qt::darkCyan);
    const QStringList cases[] = {{file, directory.filePath("missing.jpg")}, {}};
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.isEmpty() ? "no files" : "a good and a missing file");
        ViewerProcess viewer(arguments, {"MESA_GL_VERSION_OVERRIDE=1.5"});
        const auto box = viewer.findWindow("^Kestrova Viewer$", true);
        ASSERT_TRUE(box) << "no box appeared";
        EXPECT_EQ(viewer.exitStatusAfterKey(*box, "Return"), 255); // -1 as a process status
    }
}

TEST(ViewerExecutable, ExportsTheSwitchableGraphicsHints) {
    if (QStandardPaths::findExecutable("nm").isEmpty()) GTEST_SKIP() << "nm is not installed";
    QProcess nm;
    nm.start("nm", {"-D", "--defined-only", KESTROVA_VIEWER_EXECUTABLE});
    ASSERT_TRUE(nm.waitForFinished(10000));
    const QString symbols = QString::fromLocal8Bit(nm.readAllStandardOutput());
    EXPECT_TRUE(symbols.contains(QRegularExpression(" [DB] NvOptimusEnablement\\n")))
        << symbols.toStdString();
    EXPECT_TRUE(symbols.contains(QRegularExpression(" [DB] AmdPowerXpressRequestHighPerformance\\n")));
}

} // namespace
