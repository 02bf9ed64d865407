#include "StartupOptions.h"
#include "ViewerStartup.h"
#include "ViewerWidget.h"

#include "ModalBoxWatcher.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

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
        {{"viewer", "../rel/x.hdr", "/abs/y.jpg", "z w.hdr"}, false, {"../rel/x.hdr", "/abs/y.jpg", "z w.hdr"}},
        {{"viewer", QString::fromUtf8("f\xc3\xbcr.hdr")}, false, {QString::fromUtf8("f\xc3\xbcr.hdr")}},
    };
    for (const Case& c : cases) {
        const StartupOptions options = parseStartupArguments(c.arguments);
        EXPECT_EQ(options.fullscreen, c.fullscreen) << c.arguments.join(' ').toStdString();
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

} // namespace
