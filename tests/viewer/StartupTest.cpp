#include "StartupOptions.h"
#include "ViewerStartup.h"
#include "ViewerWidget.h"

#include "FileFixtures.h"
#include "LoadingWait.h"
#include "ModalBoxWatcher.h"

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The options as the viewer starts with them, from the command line after the program name.
StartupOptions optionsFor(const QStringList& arguments) {
    std::vector<std::string> storage;
    for (const QString& argument : arguments)
        storage.push_back(argument.toStdString());
    const std::vector<std::string_view> views(storage.begin(), storage.end());
    const ParsedCommandLine parsed = parseCommandLine(views);
    EXPECT_EQ(parsed.error, "") << arguments.join(' ').toStdString();
    return startupOptions(parsed.request);
}

TEST(StartupOptions, ArgumentTable) {
    struct Case {
        QStringList arguments;
        bool fullscreen;
        QStringList fileNames;
    };
    const Case cases[] = {
        {{}, false, {}},
        {{"-f"}, true, {}},
        {{"/f"}, true, {}},
        {{"--fullscreen"}, true, {}},
        {{"-f", "a.hdr", "b.jpg"}, true, {"a.hdr", "b.jpg"}},
        // Options stand anywhere before "--"; the old "/f" form only first.
        {{"pano.hdr", "-f"}, true, {"pano.hdr"}},
        {{"pano.hdr", "/f"}, false, {"pano.hdr", "/f"}},
        {{"/F", "pano.hdr"}, false, {"/F", "pano.hdr"}},
        {{"-f", "-f"}, true, {}},
        {{"--", "-f", "-reverse", "-style", "--help"}, false, {"-f", "-reverse", "-style", "--help"}},
        {{"-f", "--", "--"}, true, {"--"}},
        {{"-", "./-f"}, false, {"-", "./-f"}},
        {{"file:///home/ann/My%20Pano.hdr", "file://localhost/tmp/a.jpg"},
         false,
         {"/home/ann/My Pano.hdr", "/tmp/a.jpg"}},
        // Another host's file is no local file: left as written, it is reported as not found.
        {{"file://server/share/a.hdr", "http://x/a.hdr"},
         false,
         {"file://server/share/a.hdr", "http://x/a.hdr"}},
        {{"../rel/x.hdr", "/abs/y.jpg", "z w.hdr"}, false, {"../rel/x.hdr", "/abs/y.jpg", "z w.hdr"}},
        {{QString::fromUtf8("f\xc3\xbcr.hdr")}, false, {QString::fromUtf8("f\xc3\xbcr.hdr")}},
    };
    for (const Case& c : cases) {
        const StartupOptions options = optionsFor(c.arguments);
        EXPECT_EQ(options.fullscreen, c.fullscreen) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(options.fileNames, c.fileNames) << c.arguments.join(' ').toStdString();
    }
}

// The list options and the layout reach the start-up options; a wrong value is an error.
TEST(StartupOptions, ListOptionsAndLayout) {
    StartupOptions options = optionsFor({"--layout", "cross", "probe.hdr"});
    EXPECT_EQ(options.layout, "cross");
    EXPECT_EQ(options.fileNames, QStringList{"probe.hdr"});
    options = optionsFor({"a.hdr", "--layout=angular", "--only", "--watch", "--memory-budget=300", "b.hdr"});
    EXPECT_EQ(options.layout, "angular");
    EXPECT_TRUE(options.onlyNamedFiles);
    EXPECT_TRUE(options.watch);
    EXPECT_EQ(options.memoryBudgetBytes, std::size_t(300) << 20);
    EXPECT_EQ(options.fileNames, (QStringList{"a.hdr", "b.hdr"}));
    options = optionsFor({"x.hdr"});
    EXPECT_EQ(options.layout, "");
    EXPECT_FALSE(options.onlyNamedFiles);
    EXPECT_FALSE(options.watch);
    EXPECT_EQ(options.memoryBudgetBytes, 0u);
    // The live channel listens on loopback unless told otherwise; asked for, it is listenGiven.
    EXPECT_EQ(options.listen, "127.0.0.1:14158");
    EXPECT_FALSE(options.listenGiven);
    options = optionsFor({"--listen", "0.0.0.0:9000"});
    EXPECT_EQ(options.listen, "0.0.0.0:9000");
    EXPECT_TRUE(options.listenGiven);
    options = optionsFor({"--listen=[::1]:0", "--no-listen", "x.hdr"});
    EXPECT_EQ(options.listen, "");

    const struct {
        std::vector<std::string_view> arguments;
        const char* error;
    } wrong[] = {
        {{"--layout", "sideways"}, "option '--layout' needs one of equirect, cube, cross, angular, flat"},
        {{"--layout"}, "option '--layout' needs a value (--layout=NAME)"},
        {{"--memory-budget=0"}, "option '--memory-budget' needs a whole number of MiB from 1 to 1000000"},
        {{"--memory-budget=12x"}, "option '--memory-budget' needs a whole number of MiB from 1 to 1000000"},
        {{"--only=yes"}, "option '--only' takes no value"},
        {{"--listen", "14158"}, "option '--listen' needs HOST:PORT, a port from 0 to 65535 (0: any free port)"},
        {{"--listen=localhost:65536"}, "option '--listen' needs HOST:PORT, a port from 0 to 65535 (0: any free port)"},
        {{"--listen=:80"}, "option '--listen' needs HOST:PORT, a port from 0 to 65535 (0: any free port)"},
    };
    for (const auto& c : wrong)
        EXPECT_EQ(parseCommandLine(c.arguments).error, c.error) << c.arguments.front();
}

// Exposure, offset, gamma, tone curve and view reach the start-up options; a wrong value is an error.
TEST(StartupOptions, DisplayAndViewOptions) {
    const struct {
        QStringList arguments;
        float exposure, offset, gamma;
        ToneCurve curve;
    } cases[] = {
        {{"a.hdr"}, 0, 0, 2.2f, ToneCurve::Srgb},
        {{"--exposure", "-2.5", "--offset=0.01", "a.hdr"}, -2.5f, 0.01f, 2.2f, ToneCurve::Srgb},
        {{"--tonemap", "reinhard"}, 0, 0, 2.2f, ToneCurve::Reinhard},
        {{"--tonemap=aces", "--exposure=1"}, 1, 0, 2.2f, ToneCurve::Filmic},
        {{"--tonemap", "pbr-neutral", "--offset", "-0.02"}, 0, -0.02f, 2.2f, ToneCurve::PbrNeutral},
        // The exponent alone picks the gamma curve; with --tonemap the curve named.
        {{"--gamma", "1.8"}, 0, 0, 1.8f, ToneCurve::Gamma},
        {{"--gamma", "2.4", "--tonemap", "srgb"}, 0, 0, 2.4f, ToneCurve::Srgb},
        {{"--tonemap", "gamma"}, 0, 0, 2.2f, ToneCurve::Gamma},
    };
    for (const auto& c : cases) {
        const StartupOptions options = optionsFor(c.arguments);
        const std::string arguments = c.arguments.join(' ').toStdString();
        EXPECT_EQ(options.exposure, c.exposure) << arguments;
        EXPECT_EQ(options.display.offset, c.offset) << arguments;
        EXPECT_EQ(options.display.gamma, c.gamma) << arguments;
        EXPECT_EQ(options.display.curve, c.curve) << arguments;
        EXPECT_FALSE(options.view) << arguments;
    }
    const StartupOptions view = optionsFor({"--view", "-12.5,3,75", "a.hdr"});
    ASSERT_TRUE(view.view);
    EXPECT_EQ(view.view->azimuth, -12.5);
    EXPECT_EQ(view.view->elevation, 3);
    EXPECT_EQ(view.view->fieldOfView, 75);
    EXPECT_EQ(view.fileNames, QStringList{"a.hdr"});

    const struct {
        std::vector<std::string_view> arguments;
        const char* error;
    } wrong[] = {
        {{"--tonemap", "filmic"}, "option '--tonemap' needs one of srgb, gamma, reinhard, aces, pbr-neutral"},
        {{"--gamma", "0.1"}, "option '--gamma' needs a number from 0.2 to 5"},
        {{"--gamma=2,2"}, "option '--gamma' needs a number from 0.2 to 5"},
        {{"--exposure", "bright"}, "option '--exposure' needs a number of F-stops from -100 to 100"},
        {{"--exposure=nan"}, "option '--exposure' needs a number of F-stops from -100 to 100"},
        {{"--offset"}, "option '--offset' needs a value (--offset=VALUE)"},
        {{"--view", "10,95,60"},
         "option '--view' needs AZIMUTH,ELEVATION,FOV in degrees (elevation from -90 to 90, a field of view "
         "above 0 and below 360)"},
    };
    for (const auto& c : wrong)
        EXPECT_EQ(parseCommandLine(c.arguments).error, c.error) << c.arguments.front();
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
    QPoint centre;
};

TEST_F(ViewerStartup, HalfScreenWindowThenOpenDialogAndCancelEndsStartUp) {
    ViewerWidget widget;
    AtDialog seen;
    ModalBoxWatcher::instance().answerNextFileDialog([&](const QString&) {
        seen = {widget.isVisible(), widget.windowState().testFlag(Qt::WindowFullScreen), widget.size(),
                widget.geometry().center()};
        return QStringList();
    });
    EXPECT_FALSE(startViewer(widget, StartupOptions{}));
    const std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].className, "QFileDialog");

    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_TRUE(seen.visible);
    EXPECT_FALSE(seen.fullscreen);
    EXPECT_EQ(seen.size, QSize((screen.width() + 1) / 2, (screen.height() + 1) / 2));
    // Centred, so that boxes opened over it at start-up are in the middle of the screen.
    const QPoint available = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE((seen.centre - available).manhattanLength(), 2)
        << seen.centre.x() << "," << seen.centre.y() << " vs " << available.x() << "," << available.y();
}

// An empty window is not black: it says how to open images, in the middle of the window.
TEST_F(ViewerStartup, AnEmptyWindowAfterEveryFileFailedSaysHowToOpenImages) {
    ViewerWidget widget;
    EXPECT_TRUE(startViewer(widget, optionsFor({"no-such-pano.hdr"})));
    ModalBoxWatcher::instance().take();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    const QImage frame = widget.grabFrameBuffer();
    int bright = 0;
    for (int y = frame.height() / 3; y < 2 * frame.height() / 3; ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (qGray(frame.pixel(x, y)) > 128) ++bright;
    EXPECT_GT(bright, 20) << "no text in the middle of the empty window";
    int brightOutside = 0;
    for (int y = 0; y < frame.height() / 4; ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (qGray(frame.pixel(x, y)) > 128) ++brightOutside;
    EXPECT_EQ(brightOutside, 0);
}

// The display options reach the window: the first image opens at the exposure, curve, gamma and offset asked
// for, with the menu showing the curve.
TEST_F(ViewerStartup, DisplayOptionsReachTheWindow) {
    QTemporaryDir folder;
    const QString file = folder.filePath("pano.hdr");
    fixtures::writeBytes(file, fixtures::uniformRadianceFile(64, 32, {128, 64, 32, 128}));
    ViewerWidget widget;
    EXPECT_TRUE(startViewer(widget, optionsFor({"--tonemap", "pbr-neutral", "--gamma", "1.8", "--offset", "0.01",
                                                "--exposure", "2", file})));
    ASSERT_TRUE(waitForShown(widget, 0));
    EXPECT_EQ(widget.exposure, 2.0f);
    EXPECT_EQ(widget.display.curve, ToneCurve::PbrNeutral);
    EXPECT_EQ(widget.display.gamma, 1.8f);
    EXPECT_EQ(widget.display.offset, 0.01f);
    EXPECT_TRUE(widget.tonemapAction->isChecked());
    for (const auto& [curve, action] : widget.toneCurveActions)
        EXPECT_EQ(action->isChecked(), curve == ToneCurve::PbrNeutral) << static_cast<int>(curve);
    EXPECT_EQ(widget.overlayState(widget.height()).displayText, "Display: Khronos PBR neutral, offset +0.010");
}

TEST_F(ViewerStartup, FullScreenSwitchBeforeTheDialogLeavesTheActionUnchecked) {
    for (const char* flag : {"-f", "/f"}) {
        ViewerWidget widget;
        AtDialog seen;
        ModalBoxWatcher::instance().answerNextFileDialog([&](const QString&) {
            seen = {widget.isVisible(), widget.windowState().testFlag(Qt::WindowFullScreen), widget.size(),
                    widget.geometry().center()};
            return QStringList();
        });
        EXPECT_FALSE(startViewer(widget, optionsFor({flag})));
        EXPECT_EQ(ModalBoxWatcher::instance().take().size(), 1u);
        EXPECT_TRUE(seen.visible) << flag;
        EXPECT_TRUE(seen.fullscreen) << flag;
        EXPECT_FALSE(widget.fullscreenAction->isChecked()) << flag;
    }
}

TEST_F(ViewerStartup, NamedFilesAreLoadedAndTheEventLoopRunsEvenWhenNoneLoads) {
    ViewerWidget widget;
    EXPECT_TRUE(startViewer(widget, optionsFor({"/F", "no-such-pano.hdr", "--", "-f"})));
    EXPECT_FALSE(widget.windowState().testFlag(Qt::WindowFullScreen));
    // "/F" and the "-f" after "--" are file names: reported as not found together with the missing image.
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
        EXPECT_NO_THROW(runsEventLoop = startViewer(widget, named ? optionsFor({file}) : StartupOptions{}));
        EXPECT_TRUE(runsEventLoop);
        EXPECT_EQ(widget.textures.size(), 1u);
        std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
        if (!named && !shown.empty() && shown.front().className == "QFileDialog") shown.erase(shown.begin());
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "Kestrova Viewer");
        // Over the viewer window, also before the window system has made any window active.
        EXPECT_EQ(shown[0].parent.data(), &widget);
        EXPECT_TRUE(shown[0].text.startsWith(
            "<b>Application Error</b>: glError in file Viewer/ViewerWidget @ line 310"))
            << shown[0].text.toStdString();
    }
}

} // namespace
