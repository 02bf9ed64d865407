#include "StartupOptions.h"
#include "ViewerStartup.h"
#include "ViewerWidget.h"

#include "FileFixtures.h"
#include "ModalBoxWatcher.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(StartupOptions, ArgumentTable) {
    struct Case {
        QStringList arguments;
        bool fullscreen;
        QStringList fileNames;
    };
    const Case cases[] = {
        {{"viewer"}, false, {}},
        {{}, false, {}},
        {{"viewer", "-f"}, true, {}},
        {{"viewer", "/f"}, true, {}},
        {{"viewer", "-f", "a.hdr", "b.jpg"}, true, {"a.hdr", "b.jpg"}},
        {{"viewer", "/F", "pano.hdr"}, false, {"/F", "pano.hdr"}},
        {{"viewer", "-F"}, false, {"-F"}},
        {{"viewer", "pano.hdr", "-f"}, false, {"pano.hdr", "-f"}},
        {{"viewer", "-f", "-f"}, true, {"-f"}},
        {{"viewer", "--f"}, false, {"--f"}},
        {{"viewer", "-f "}, false, {"-f "}},
        {{"viewer", "../rel/x.hdr", "/abs/y.jpg", "z w.hdr"},
         false,
         {"../rel/x.hdr", "/abs/y.jpg", "z w.hdr"}},
        {{"viewer", QString::fromUtf8("f\xc3\xbcr.hdr")}, false, {QString::fromUtf8("f\xc3\xbcr.hdr")}},
    };
    for (const Case& c : cases) {
        const StartupOptions options = parseStartupArguments(c.arguments);
        EXPECT_EQ(options.fullscreen, c.fullscreen) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(options.fileNames, c.fileNames) << c.arguments.join(' ').toStdString();
    }
}

TEST(StartupOptions, LayoutComesBeforeTheFiles) {
    const struct {
        QStringList arguments;
        QString layout;
        QStringList fileNames;
    } cases[] = {
        {{"viewer", "--layout", "cross", "probe.hdr"}, "cross", {"probe.hdr"}},
        {{"viewer", "-f", "--layout=angular", "a.hdr", "b.hdr"}, "angular", {"a.hdr", "b.hdr"}},
        {{"viewer", "a.hdr", "--layout", "cross"}, "", {"a.hdr", "--layout", "cross"}},
        {{"viewer", "--layout"}, "", {"--layout"}},
    };
    for (const auto& c : cases) {
        const StartupOptions options = parseStartupArguments(c.arguments);
        EXPECT_EQ(options.layout, c.layout) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(options.fileNames, c.fileNames) << c.arguments.join(' ').toStdString();
    }
}

TEST(StartupOptions, HalfScreenRoundsHalvesUp) {
    const std::pair<QSize, QSize> cases[] = {
        {{1920, 1080}, {960, 540}}, {{1365, 767}, {683, 384}}, {{1, 1}, {1, 1}},
        {{3, 5}, {2, 3}},           {{0, 0}, {0, 0}},          {{2560, 1441}, {1280, 721}},
    };
    for (const auto& [screen, expected] : cases) {
        EXPECT_EQ(halfScreenSize(screen), expected) << screen.width() << "x" << screen.height();
    }
}

TEST(StartupOptions, SelfExtractorByPresenceOnly) {
    QProcessEnvironment environment;
    EXPECT_FALSE(selfExtractorFlag(environment));
    environment.insert("KESTROVA_SELFEXTRACTOR_X", "1");
    environment.insert("kestrova_selfextractor", "1");
    EXPECT_FALSE(selfExtractorFlag(environment));
    environment.insert("KESTROVA_SELFEXTRACTOR", "");
    EXPECT_TRUE(selfExtractorFlag(environment));
    environment.insert("KESTROVA_SELFEXTRACTOR", "0");
    EXPECT_TRUE(selfExtractorFlag(environment));
}

class ViewerStartup : public ::testing::Test {
protected:
    void SetUp() override { ModalBoxWatcher::instance().take(); }
    void TearDown() override { ModalBoxWatcher::instance().take(); }
};

// What the window looks like while the start-up open dialog is up.
struct AtDialog {
    bool visible = false;
    bool fullscreen = false;
    QSize size;
};

TEST_F(ViewerStartup, HalfScreenWindowThenOpenDialogAndCancelEndsStartUp) {
    ViewerWidget widget;
    AtDialog seen;
    ModalBoxWatcher::instance().answerNextFileDialog([&](const QString&) {
        seen = {widget.isVisible(), widget.windowState().testFlag(Qt::WindowFullScreen), widget.size()};
        return QStringList();
    });
    EXPECT_FALSE(startViewer(widget, {"viewer"}));
    const std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].className, "QFileDialog");

    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_TRUE(seen.visible);
    EXPECT_FALSE(seen.fullscreen);
    EXPECT_EQ(seen.size, QSize((screen.width() + 1) / 2, (screen.height() + 1) / 2));
}

TEST_F(ViewerStartup, FullScreenSwitchBeforeTheDialogLeavesTheActionUnchecked) {
    for (const char* flag : {"-f", "/f"}) {
        ViewerWidget widget;
        AtDialog seen;
        ModalBoxWatcher::instance().answerNextFileDialog([&](const QString&) {
            seen = {widget.isVisible(), widget.windowState().testFlag(Qt::WindowFullScreen), widget.size()};
            return QStringList();
        });
        EXPECT_FALSE(startViewer(widget, {"viewer", flag}));
        EXPECT_EQ(ModalBoxWatcher::instance().take().size(), 1u);
        EXPECT_TRUE(seen.visible) << flag;
        EXPECT_TRUE(seen.fullscreen) << flag;
        EXPECT_FALSE(widget.fullscreenAction->isChecked()) << flag;
    }
}

TEST_F(ViewerStartup, NamedFilesAreLoadedAndTheEventLoopRunsEvenWhenNoneLoads) {
    ViewerWidget widget;
    EXPECT_TRUE(startViewer(widget, {"viewer", "/F", "no-such-pano.hdr", "-f"}));
    EXPECT_FALSE(widget.windowState().testFlag(Qt::WindowFullScreen));
    // "/F" and the later "-f" are file names: reported as not found together with the missing image.
    const std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Files not found");
    EXPECT_EQ(shown[0].text, "Could not open image files:<br/>/F<br/>no-such-pano.hdr<br/>-f");
}

// A viewer whose first frame with an image fails as a GL error at the end of paintGL would.
class FirstImageFrameFails : public ViewerWidget {
protected:
    void paintGL() override {
        if (!textures.empty() && !failed) {
            failed = true;
            throw std::runtime_error(
                "glError in file Viewer/ViewerWidget @ line 310: invalid operation (0x0502)\n");
        }
        ViewerWidget::paintGL();
    }
    bool failed = false;
};

// The start-up load runs before the event loop: what it throws is reported as the application's error
// and the viewer goes on to run its event loop, with the named file or the one chosen in the dialog.
TEST_F(ViewerStartup, AnErrorInTheFirstFrameIsReportedAndTheViewerGoesOn) {
    QTemporaryDir folder;
    const QString file = folder.filePath("pano.jpg");
    fixtures::writeUniformJpeg(file, 64, 32, Qt::darkCyan);
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "named file" : "chosen in the dialog");
        FirstImageFrameFails widget;
        // Mapped already, as a window is by the time a slow start-up load paints, so that the load's
        // own frame is drawn at once.
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        if (!named)
            ModalBoxWatcher::instance().answerNextFileDialog(
                [&](const QString&) { return QStringList{file}; });
        bool runsEventLoop = false;
        EXPECT_NO_THROW(runsEventLoop =
                            startViewer(widget, named ? QStringList{"viewer", file} : QStringList{"viewer"}));
        EXPECT_TRUE(runsEventLoop);
        EXPECT_EQ(widget.textures.size(), 1u);
        std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
        if (!named && !shown.empty() && shown.front().className == "QFileDialog") shown.erase(shown.begin());
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "Kestrova Viewer");
        EXPECT_TRUE(shown[0].text.startsWith(
            "<b>Application Error</b>: glError in file Viewer/ViewerWidget @ line 310"))
            << shown[0].text.toStdString();
    }
}

} // namespace
