/*
 * Sends key presses to a viewer widget and checks the view state, the repaint count, the window
 * title and the dialogs that follow. Many tests take a ViewState snapshot before the key and
 * compare it with one taken afterwards, so an unexpected change fails as well as a missing one.
 * Dialogs are read from ModalBoxWatcher with take(), and tests that reload a file call
 * waitForLoading before they look at the new texture. The last tests hold the table from
 * keyBindings() against the widget's actions, then run each key and its menu entry from the same
 * start state.
 */
#include "KeyBindings.h"
#include "ViewerInputFixture.h"

#include "FileFixtures.h"
#include "LoadingWait.h"
#include "Shader.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <map>

namespace {

// A RADIANCE picture of width x height flat pixels of value 1.0.
void writeRadianceFile(const QString& path, int width, int height) {
    fixtures::writeBytes(path, fixtures::uniformRadianceFile(width, height, {0x80, 0x80, 0x80, 0x81}));
}

class KeyInputTest : public ViewerInputTest {
protected:
    // A view away from every reset value: image a (2:1, minimum zoom 3) in projection 1.
    void setStartView() {
        // Members are assigned directly, so nothing here clamps the zoom, repaints or updates the
        // title. Tests that count paints read the counter after this call.
        widget.currentIndex = 0;
        widget.projection = 1;
        widget.yaw = 10;
        widget.pitch = 5;
        // One zoom step either way stays inside the limits: 3.5 * 1.1 = 3.85 and 3.5 / 1.1 is
        // about 3.18, both between 3 and 64. A start at 3 would hide the effect of the minus key.
        widget.zoom = 3.5f;
        widget.exposure = 1;
        widget.showInfo = false;
        // With the three channels on, r, g and b must each switch two of them off, while c has
        // nothing to change.
        widget.showRed = widget.showGreen = widget.showBlue = true;
        widget.display = DisplayTransform{};
    }
};

// One row of the key table: the text to type and the edit that turns a snapshot of the start view
// into the expected state.
struct KeyCase {
    const char* text;
    // An empty lambda states that the key leaves the snapshot as it was; such a key must still be
    // accepted and repaint.
    std::function<void(ViewState&)> change;
};

// The start view is restored before each row, so a step to image b or a new projection in one row
// does not reach the next, and rows can be added in any order.
TEST_F(KeyInputTest, ImageKeysChangeTheViewAndRepaint) {
    // Image a has index 0 and image b index 1. With two images a step back from 0 wraps to 1,
    // which is why < and > expect the same index.
    showTwoImages();
    // Zoom products are worked out in double and then narrowed to float, because a product taken
    // in float could round to a different last bit. Exposure moves by 0.5 a key, from 1 to 0.5 or
    // 1.5. Keys 1 to 5 double the zoom from one to the next: 1, 2, 4, 8, 16.
    const KeyCase cases[] = {
        {"+", [](ViewState& s) { s.zoom = static_cast<float>(3.5 * 1.1); }},
        {"-", [](ViewState& s) { s.zoom = static_cast<float>(3.5 / 1.1); }},
        {",", [](ViewState& s) { s.exposure = 0.5f; }},
        {".", [](ViewState& s) { s.exposure = 1.5f; }},
        {"0", [](ViewState& s) { s.yaw = 0, s.pitch = 0, s.zoom = 3; }},
        // Fixed steps ignore the limits: 1 and 2 lie below the minimum of 3.
        {"1", [](ViewState& s) { s.zoom = 1; }},
        {"2", [](ViewState& s) { s.zoom = 2; }},
        {"3", [](ViewState& s) { s.zoom = 4; }},
        {"4", [](ViewState& s) { s.zoom = 8; }},
        {"5", [](ViewState& s) { s.zoom = 16; }},
        // Stepping keeps the view; < and > re-apply the limits of image b (minimum 4), y does not.
        {"<", [](ViewState& s) { s.currentIndex = 1, s.zoom = 4; }},
        {">", [](ViewState& s) { s.currentIndex = 1, s.zoom = 4; }},
        {"y", [](ViewState& s) { s.currentIndex = 1; }},
        {"r", [](ViewState& s) { s.showGreen = false, s.showBlue = false; }},
        {"g", [](ViewState& s) { s.showRed = false, s.showBlue = false; }},
        {"b", [](ViewState& s) { s.showRed = false, s.showGreen = false; }},
        {"c", [](ViewState&) {}},
        {"p", [](ViewState& s) { s.projection = 0; }},
        // The whole sphere: the overview at its smallest zoom.
        {"s", [](ViewState& s) { s.projection = 2, s.zoom = 1; }},
        {"i", [](ViewState& s) { s.showInfo = true; }},
        {"u", [](ViewState&) {}},
    };
    for (const KeyCase& c : cases) {
        setStartView();
        // The expectation starts as a copy of the real state, so whatever a row does not mention
        // has to stay unchanged.
        ViewState expected = ViewState::of(widget);
        c.change(expected);
        // Read after the start view is set, so that the difference counts paints caused by the
        // key.
        const int paintsBefore = widget.paints;
        EXPECT_TRUE(pressKey(c.text)) << c.text;
        EXPECT_EQ(ViewState::of(widget), expected) << "key " << c.text;
        // An increase is enough here; a key may paint more than once.
        EXPECT_GT(widget.paints, paintsBefore) << "key " << c.text;
    }
}

// The channel keys select, they do not toggle: c after b brings back the three channels, and g
// after r replaces red instead of adding green to it.
TEST_F(KeyInputTest, ChannelKeysAfterOneChannel) {
    showTwoImages();
    pressKey("b");
    pressKey("c");
    EXPECT_TRUE(widget.showRed && widget.showGreen && widget.showBlue);
    pressKey("r");
    pressKey("g");
    EXPECT_FALSE(widget.showRed);
    EXPECT_TRUE(widget.showGreen);
    EXPECT_FALSE(widget.showBlue);
}

TEST_F(KeyInputTest, UnboundKeysAreNotAcceptedButRepaint) {
    // The pass without an image has to come first, since showTwoImages is not undone inside the
    // test.
    for (bool withImage : {false, true}) {
        if (withImage) showTwoImages();
        // Unbound letters, a Latin-1 letter, a character beyond Latin-1 and a key without text.
        const std::pair<QString, int> keys[] = {{"z", Qt::Key_Z},
                                                {"Z", Qt::Key_Z},
                                                {QString(QChar(0xe9)), Qt::Key_Eacute},
                                                {QString(QChar(0x20ac)), Qt::Key_unknown},
                                                {"", Qt::Key_Shift},
                                                {"\t", Qt::Key_Tab}};
        // State and paint count are read anew for each key, so a failure points at the key that
        // caused it and not at an earlier one.
        for (const auto& key : keys) {
            const ViewState before = ViewState::of(widget);
            const int paintsBefore = widget.paints;
            // The text and the key code are passed separately because they can disagree: Shift has
            // a code but no text, and z and Z share one code.
            EXPECT_FALSE(pressKey(key.first, key.second)) << key.first.toStdString();
            EXPECT_EQ(ViewState::of(widget), before) << key.first.toStdString();
            EXPECT_GT(widget.paints, paintsBefore) << key.first.toStdString();
        }
    }
}

// Keys that act on an image are refused when there is none: the event is not accepted and the
// state stays, yet the widget paints once.
TEST_F(KeyInputTest, WithoutImageTheImageKeysOnlyRepaint) {
    // Upper-case R is in the list beside r, so the reload key is covered as well as the red
    // channel.
    const QString imageKeys = "+-,.012345<>yRrgbcpsu";
    for (const QChar key : imageKeys) {
        const ViewState before = ViewState::of(widget);
        const int paintsBefore = widget.paints;
        EXPECT_FALSE(pressKey(key)) << QString(key).toStdString();
        EXPECT_EQ(ViewState::of(widget), before) << QString(key).toStdString();
        // Exactly one paint is required here, stricter than the increase asked for with an image.
        EXPECT_EQ(widget.paints, paintsBefore + 1) << QString(key).toStdString();
    }
}

// Each key is pressed twice, on and then off, so the second pass of the loop begins with the same
// toggles as the first.
TEST_F(KeyInputTest, ToggleKeysWorkWithAndWithoutImage) {
    for (bool withImage : {false, true}) {
        if (withImage) showTwoImages();
        SCOPED_TRACE(withImage ? "with image" : "without image");

        EXPECT_TRUE(pressKey("i"));
        EXPECT_TRUE(widget.showInfo);
        pressKey("i");
        EXPECT_FALSE(widget.showInfo);

        EXPECT_TRUE(pressKey("t"));
        EXPECT_TRUE(widget.tonemapAction->isChecked());
        pressKey("t");
        EXPECT_FALSE(widget.tonemapAction->isChecked());

        EXPECT_TRUE(pressKey("f"));
        EXPECT_TRUE(widget.fullscreenAction->isChecked());
        // The check mark and the window state are tested separately, since either could change
        // without the other.
        EXPECT_TRUE(widget.windowState() & Qt::WindowFullScreen);
        pressKey("f");
        EXPECT_FALSE(widget.fullscreenAction->isChecked());
        EXPECT_FALSE(widget.windowState() & Qt::WindowFullScreen);

        // Auto rotation sets its speed only over an image; its check mark changes regardless.
        widget.yawSpeed = 0;
        EXPECT_TRUE(pressKey("a"));
        EXPECT_TRUE(widget.autoRotateAction->isChecked());
        EXPECT_EQ(widget.yawSpeed, withImage ? -0.25f : 0.0f);
        EXPECT_TRUE(widget.timer->isActive());
        pressKey("a");
        EXPECT_FALSE(widget.autoRotateAction->isChecked());
        // Switching off sets the same speeds; the stopped timer no longer applies them.
        EXPECT_EQ(widget.yawSpeed, withImage ? -0.25f : 0.0f);
        // Without an image, switching off leaves the timer running; with one, it stops.
        EXPECT_EQ(widget.timer->isActive(), !withImage);
        if (withImage) widget.setAutoRotate(true); // leaves the timer running as constructed
    }
}

// Full screen is one bit of the window state. It has to be added and removed without touching the
// others: maximized becomes maximized plus full screen, then maximized again. Assigning the whole
// state would lose the first bit.
TEST_F(KeyInputTest, FullscreenKeepsTheOtherWindowStateBits) {
    widget.setWindowState(Qt::WindowMaximized);
    widget.setFullscreen(true);
    EXPECT_EQ(widget.windowState(), Qt::WindowMaximized | Qt::WindowFullScreen);
    widget.setFullscreen(false);
    EXPECT_EQ(widget.windowState(), Qt::WindowMaximized);
    // Puts the window back to its normal state after the maximized one set above.
    widget.setWindowState(Qt::WindowNoState);
}

// quitCodeRequestedBy runs the callable and returns the exit code asked for, or notRequested. A
// code of 0 is an ordinary quit.
TEST_F(KeyInputTest, QAndEscapeAskToQuitWithAndWithoutImage) {
    for (bool withImage : {false, true}) {
        if (withImage) showTwoImages();
        EXPECT_EQ(quitCodeRequestedBy([&] { pressKey("q"); }), 0);
        // Escape carries the control character 27 as its text, so a handler that looks at the text
        // and one that looks at the code both find it.
        EXPECT_EQ(quitCodeRequestedBy([&] { pressKey(QString(QChar(27)), Qt::Key_Escape); }), 0);
        // Neither another key nor the key count 0 asks.
        EXPECT_EQ(quitCodeRequestedBy([&] { pressKey("i"); }), notRequested);
        EXPECT_EQ(quitCodeRequestedBy([&] {
                      // The last argument is the key count. This event has the code of Escape and
                      // the text q, both of which quit above, so the count of 0 alone makes the
                      // difference.
                      QKeyEvent event(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "q", false, 0);
                      // sendEvent delivers the event before it returns, so a request to quit would
                      // be made while quitCodeRequestedBy is still running the lambda.
                      QApplication::sendEvent(&widget, &event);
                  }),
                  notRequested);
    }
}

TEST_F(KeyInputTest, HelpAndOpenKeysShowTheirDialogs) {
    for (bool withImage : {false, true}) {
        if (withImage) showTwoImages();
        for (const char* key : {" ", "?", "h"}) {
            pressKey(key);
            // Taken after each key, so that every key has to open a dialog of its own.
            const std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
            // The assertion ends the test when the count is wrong, because shown[0] would
            // otherwise read past an empty vector.
            ASSERT_EQ(shown.size(), 1u) << "key '" << key << "'";
            EXPECT_EQ(shown[0].className, "QDialog") << "key '" << key << "'";
            EXPECT_EQ(shown[0].title, "Help") << "key '" << key << "'";
        }
        // The open dialog is recognised by its class alone; its title is left out of the check.
        pressKey("o");
        const std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].className, "QFileDialog");
    }
}

// Walks three images past both ends: index 0 goes back to 2 and forward again to 0. The key y
// steps forward too, from 1 to 2 and then round to 0.
TEST_F(KeyInputTest, ImageSteppingWrapsAndRetitles) {
    addImage(400, 200, "/pano/a.hdr");
    addImage(300, 200, "/pano/b.jpg");
    addImage(600, 300, "/pano/c.hdr");
    showFirstImage();
    // The title has the file name without its folder, the size in pixels and the position counted
    // from 1, so index 2 reads 3/3.
    EXPECT_EQ(widget.windowTitle(), "a.hdr - 400 x 200 - 1/3");
    pressKey("<");
    EXPECT_EQ(widget.currentIndex, 2);
    EXPECT_EQ(widget.windowTitle(), "c.hdr - 600 x 300 - 3/3");
    pressKey(">");
    EXPECT_EQ(widget.currentIndex, 0);
    EXPECT_EQ(widget.windowTitle(), "a.hdr - 400 x 200 - 1/3");
    pressKey(">");
    EXPECT_EQ(widget.windowTitle(), "b.jpg - 300 x 200 - 2/3");
    pressKey("y");
    EXPECT_EQ(widget.currentIndex, 2);
    pressKey("y");
    EXPECT_EQ(widget.currentIndex, 0);
    EXPECT_EQ(widget.windowTitle(), "a.hdr - 400 x 200 - 1/3");
}

// With a single image a step in either direction wraps onto index 0, and the title drops the
// position part.
TEST_F(KeyInputTest, SteppingWithOneImageShowsItAgain) {
    addImage(400, 200, "/pano/a.hdr");
    showFirstImage();
    for (const char* key : {"<", ">", "y"}) {
        pressKey(key);
        EXPECT_EQ(widget.currentIndex, 0) << key;
        EXPECT_EQ(widget.windowTitle(), "a.hdr - 400 x 200") << key;
    }
}

// The key p swaps projections 0 and 1 and leads from 2 to 1, while s goes to 2 and stays there
// when pressed again. Each p also brings the zoom up to the minimum of the projection it enters.
TEST_F(KeyInputTest, ProjectionKeysCycleAndReapplyTheLimits) {
    showTwoImages();
    widget.projection = 2;
    // 1.5 is allowed in projection 2, whose minimum is 1, but lies below the 3 that image a needs
    // in projection 1.
    widget.zoom = 1.5f;
    pressKey("p");
    EXPECT_EQ(widget.projection, 1);
    EXPECT_EQ(widget.zoom, 3.0f); // raised to the minimum of projection 1
    EXPECT_EQ(widget.cursor().shape(), Qt::ArrowCursor);
    pressKey("p");
    EXPECT_EQ(widget.projection, 0);
    EXPECT_EQ(widget.zoom, 3.0f);
    // Projection 0 shows the open hand; projections 1 and 2 show the arrow.
    EXPECT_EQ(widget.cursor().shape(), Qt::OpenHandCursor);
    // Key 1 sets the zoom to 1 without a limit, which gives the next p something to raise: 1
    // becomes 3.
    pressKey("1");
    pressKey("p");
    EXPECT_EQ(widget.projection, 1);
    EXPECT_EQ(widget.zoom, 3.0f);
    pressKey("s");
    EXPECT_EQ(widget.projection, 2);
    EXPECT_EQ(widget.cursor().shape(), Qt::ArrowCursor);
    pressKey("s");
    EXPECT_EQ(widget.projection, 2);
    // A minimum above 64 gives 64: a tiny image in the spherical view.
    addImage(4, 2, "/pano/tiny.hdr");
    // The view is still at image a, index 0, so one step back wraps to the tiny image just added
    // at index 2. The p that follows leaves projection 2 and applies that image's limit.
    pressKey("<");
    pressKey("p");
    EXPECT_EQ(widget.zoom, 64.0f);
}

TEST_F(KeyInputTest, ZoomKeysStayWithinTheLimits) {
    showTwoImages();
    // Forty steps multiply the zoom by about 45, so even from the minimum of 3 they would pass 64
    // without the limit. The same number of steps down from 64 would end near 1.4, below 3.
    for (int i = 0; i < 40; ++i)
        pressKey("+");
    EXPECT_EQ(widget.zoom, 64.0f);
    for (int i = 0; i < 40; ++i)
        pressKey("-");
    EXPECT_EQ(widget.zoom, 3.0f);
    // Key 1 leaves the zoom below the minimum until the next zoom change raises it.
    pressKey("1");
    EXPECT_EQ(widget.zoom, 1.0f);
    // One step from 1 would give 1.1, which the limit lifts to 3.
    pressKey("+");
    EXPECT_EQ(widget.zoom, 3.0f);
}

// A reload that fails must leave the list of images, the current index and the texture object as
// they were, and report the failure once.
TEST_F(KeyInputTest, FailedReloadKeepsTheShownImage) {
    showTwoImages();
    QTemporaryDir directory;
    // The name points into an empty temporary folder, so the file cannot be opened. The picture
    // already held for index 1 is not touched by this assignment.
    widget.fileNames[1] = directory.filePath("gone.hdr");
    pressKey(">");
    // A plain pointer kept for comparison. It stays valid only while the widget keeps this
    // texture, which is what the test expects of it.
    const Texture* image = widget.textures[1].get();
    pressKey("R");
    // The report is expected once loading has ended, so it has to be waited for before take() is
    // called.
    ASSERT_TRUE(waitForLoading(widget));
    const std::vector<ShownDialog> reports = ModalBoxWatcher::instance().take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].icon, QMessageBox::Critical);
    EXPECT_EQ(reports[0].title, "Kestrova Viewer");
    const QString opening =
        "Could not open the image file<br/><b>" + directory.filePath("gone.hdr") + "</b><br/><br/>";
    // Only the start of the message is fixed. The reason after it is checked for being there, not
    // for its wording.
    EXPECT_TRUE(reports[0].text.startsWith(opening)) << reports[0].text.toStdString();
    EXPECT_GT(reports[0].text.size(), opening.size()) << "the reason follows the name";
    ASSERT_EQ(widget.textures.size(), 2u);
    EXPECT_EQ(widget.fileNames.size(), 2);
    EXPECT_EQ(widget.textures[1].get(), image);
    EXPECT_EQ(widget.currentIndex, 1);
    // The view goes on drawing the image it had.
    const int paintsBefore = widget.paints;
    pressKey(".");
    EXPECT_GT(widget.paints, paintsBefore);
}

// The reload key is told apart by its text, R against r, and not by the modifier. The texture is
// replaced after loading has ended, so the old one is still in place right after the key.
TEST_F(KeyInputTest, CapsLockRReloadsTheCurrentImageFromItsFile) {
    showTwoImages();
    QTemporaryDir directory;
    const QString path = directory.filePath("b.hdr");
    writeRadianceFile(path, 4, 2);
    // From here a reload of index 1 reads the 4 x 2 file, although the image was first added from
    // elsewhere.
    widget.fileNames[1] = path;
    pressKey(">");
    const Texture* before = widget.textures[1].get();
    // Caps Lock gives the text "R" without the shift modifier.
    pressKey("R", Qt::Key_R);
    EXPECT_EQ(widget.textures[1].get(), before) << "shown until the new one is ready";
    ASSERT_TRUE(waitForLoading(widget));
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());
    ASSERT_EQ(widget.textures.size(), 2u);
    EXPECT_NE(widget.textures[1].get(), before);
    EXPECT_EQ(widget.textures[1]->width, 4);
    EXPECT_EQ(widget.textures[1]->height, 2);
    EXPECT_EQ(widget.fileNames[1], path);
    EXPECT_EQ(widget.currentIndex, 1);
    // The file is read again at every reload.
    writeRadianceFile(path, 6, 3);
    // The file now holds 6 x 3 pixels under the same name, so a reload that reused the earlier
    // contents would still show a width of 4.
    pressKey("R", Qt::Key_R);
    ASSERT_TRUE(waitForLoading(widget));
    EXPECT_EQ(widget.textures[1]->width, 6);
    // Lower-case r selects the red channel and reloads nothing.
    const Texture* reloaded = widget.textures[1].get();
    pressKey("r");
    EXPECT_EQ(widget.textures[1].get(), reloaded);
    // Shows that r did take effect as a channel key, so the unchanged texture above does not come
    // from an ignored key.
    EXPECT_FALSE(widget.showGreen);
}

// Takes one program through four stages: it builds, its file goes missing, its file no longer
// links, and it is mended. A missing file keeps the linked program in use, whereas a program that
// fails to link leaves the view black until a later rebuild succeeds.
TEST_F(KeyInputTest, ShaderKeyRebuildsAndSurvivesABrokenProgram) {
    showTwoImages();
    QTemporaryDir directory;
    // The probe calls half_of, which is defined in this other file, so it can link only if both
    // files are built together.
    fixtures::writeBytes(directory.filePath("stdlib.frag"), "float half_of(float x) { return x * 0.5; }\n");
    fixtures::writeBytes(directory.filePath("probe.frag"),
                         "void main() { gl_FragColor = vec4(half_of(1.0)); }\n");
    // The widget's GL context has to be current before the shader is created, since GL calls act
    // on the current context.
    widget.makeCurrent();
    ASSERT_NE(glCreateProgram, nullptr) << "the widget's GL initialisation loads the entry points";
    widget.shader = std::make_unique<Shader>(directory.path().toStdString(), "probe", "");
    pressKey("u");
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());
    ASSERT_TRUE(widget.shader);

    // A missing file is reported; the linked program stays and is drawn with.
    QFile::remove(directory.filePath("probe.frag"));
    pressKey("u");
    std::vector<ShownDialog> reports = ModalBoxWatcher::instance().take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].text.contains("probe.frag")) << reports[0].text.toStdString();
    EXPECT_TRUE(widget.shader);

    // The probe program paints every pixel mid-grey.
    const auto centreGrey = [&] {
        // Draws at once, so the frame read on the next line comes from the present program. It
        // also adds to the paint count.
        widget.updateGL();
        const QImage frame = widget.grabFrameBuffer();
        return qGray(frame.pixel(frame.width() / 2, frame.height() / 2));
    };
    // half_of(1.0) gives 0.5, which is 127.5 on a scale of 255; the tolerance of 2 covers either
    // rounding.
    EXPECT_NEAR(centreGrey(), 128, 2);

    // A program that no longer links is reported once: the view draws no panorama while it stays
    // unlinked, and goes on answering keys and painting without further reports.
    fixtures::writeBytes(directory.filePath("probe.frag"),
                         "void main() { gl_FragColor = undefined_name; }\n");
    pressKey("u");
    reports = ModalBoxWatcher::instance().take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].icon, QMessageBox::Critical);
    // Counted after the failed rebuild and compared before centreGrey runs again, because that
    // helper paints as well.
    const int paintsBefore = widget.paints;
    pressKey("+");
    pressKey("-");
    // One paint for each of the two keys, and no more.
    EXPECT_EQ(widget.paints, paintsBefore + 2);
    EXPECT_EQ(centreGrey(), 0);
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());

    // Mended, the file is taken up by the next rebuild and the panorama is drawn again.
    fixtures::writeBytes(directory.filePath("probe.frag"),
                         "void main() { gl_FragColor = vec4(half_of(1.0)); }\n");
    pressKey("u");
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());
    ASSERT_TRUE(widget.shader);
    EXPECT_TRUE(widget.shader->isLinked());
    EXPECT_NEAR(centreGrey(), 128, 2);
}

} // namespace

namespace {

// Keys typed as the window system delivers them: shortcuts first, then the key press.
TEST_F(KeyInputTest, F11TogglesFullScreenAndCtrlQOrCtrlWQuit) {
    // Shortcuts are matched for the active window, so the test waits for activation before it
    // types.
    widget.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
    QTest::keyClick(&widget, Qt::Key_F11);
    EXPECT_TRUE(widget.windowState().testFlag(Qt::WindowFullScreen));
    QTest::keyClick(&widget, Qt::Key_F11);
    EXPECT_FALSE(widget.windowState().testFlag(Qt::WindowFullScreen));
    for (const Qt::Key key : {Qt::Key_Q, Qt::Key_W}) {
        EXPECT_EQ(quitCodeRequestedBy([&] { QTest::keyClick(&widget, key, Qt::ControlModifier); }), 0) << key;
    }
}

// Every shortcut of the window's commands is in the table that --help, the manual and the help box show.
TEST_F(KeyInputTest, EveryShortcutOfTheMenuIsInTheBindingsTable) {
    // The keys are copied into strings so that std::find can compare them with the text made from
    // each shortcut.
    std::vector<std::string> tableKeys;
    for (const KeyBinding& binding : keyBindings())
        for (const std::string_view key : binding.keys)
            tableKeys.emplace_back(key);
    int shortcuts = 0;
    for (const QAction* action : widget.actions())
        for (const QKeySequence& sequence : action->shortcuts()) {
            // Plain letters are typed keys, listed in lower case.
            std::string key = sequence.toString(QKeySequence::PortableText).toStdString();
            // Qt writes the key F as "F" while the table has "f". Longer names such as "Ctrl+S"
            // are compared as they are.
            if (key.size() == 1) key = QString::fromStdString(key).toLower().toStdString();
            EXPECT_NE(std::find(tableKeys.begin(), tableKeys.end(), key), tableKeys.end())
                << action->text().toStdString() << ": " << key;
            ++shortcuts;
        }
    // Without a lower bound the test would pass if the actions had no shortcuts at all.
    EXPECT_GE(shortcuts, 8);
}

// Every command of the keys table is in the context menu. Those without an entry of their own elsewhere
// get one, named after the table, that does exactly what pressing the key does.
TEST_F(KeyInputTest, EveryCommandOfTheKeysTableIsInTheMenuAndDoesWhatItsKeyDoes) {
    showTwoImages();
    std::map<QString, QAction*> entries;
    // Held in a std::function because the lambda calls itself to go down into submenus.
    std::function<void(const QList<QAction*>&)> collect = [&](const QList<QAction*>& actions) {
        for (QAction* action : actions) {
            // The map is keyed by the whole text of the entry; two entries with the same text
            // would leave the later one.
            entries[action->text()] = action;
            if (action->menu()) collect(action->menu()->actions());
        }
    };
    collect(widget.actions());
    // Given by entries of their own: toggles, dialogs and the comparison's.
    const std::map<std::string, QString> givenElsewhere = {
        {"t", "&Tonemap"}, {"a", "&Auto rotate"}, {"e", "False &colour"}, {"H", "&Histogram"},
        {"S", "Turn to the &brightest light"}, {"m", "Use as &reference"},
        {"w", "&Split view with the reference"}, {"d", "&Difference with the reference"},
        {"D", "Difference &kind"}, {"C", "Difference &kind"}, {"T", "Tone &curve"},
        {"x", "&Flip to the reference"}, {"P", "&Projection"}, {"o", "&Open image..."},
        {"f", "&Fullscreen"}, {"Ctrl+S", "&Save the view as PNG..."},
        {"Ctrl+Shift+S", "Save the view's &linear values as OpenEXR..."},
        {"h", "&Help"}, {"q", "&Quit"}, {"[", "La&yer"}, {"]", "La&yer"}, {"\\", "La&yer"}};
    QStringList ownKeys;
    for (const KeyBinding& binding : keyBindings()) {
        // Bindings with another kind of input have no key to press and are passed over.
        if (binding.input != KeyBinding::Input::key) continue;
        for (const KeyCommand& command : keyCommands(binding)) {
            const QString key = QString::fromStdString(command.key);
            SCOPED_TRACE("key " + command.key);
            const auto own = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) {
                // A menu text holds its shortcut after a tab. Requiring the tab directly before
                // the key keeps "C" from matching an entry that ends in "Ctrl+Shift+C".
                return entry.first.endsWith('\t' + key);
            });
            if (own == entries.end()) {
                const auto other = givenElsewhere.find(command.key);
                // A command found in neither place ends the test, as the next line reads through
                // the iterator.
                ASSERT_NE(other, givenElsewhere.end()) << "not in the menu";
                EXPECT_EQ(entries.count(other->second), 1u) << other->second.toStdString();
                continue;
            }
            ownKeys << key;
            // The first ten characters of the name are compared, so the menu text may go on
            // differently. The length is passed along because the name need not end in a null
            // character.
            EXPECT_TRUE(own->first.startsWith(
                QString::fromUtf8(command.name.data(), int(command.name.size())).left(10)))
                << own->first.toStdString();
            // Both from the same state: image a shown (and known as the last width shown), the start view.
            widget.showImageAt(0);
            setStartView();
            if (key.size() == 1) {
                pressKey(key);
            } else {
                // Qt packs key and modifiers into one int. "Ctrl+Shift+C" gives the code of C with
                // two modifier bits, which the masks below split apart; "Home" gives a code
                // without modifiers.
                const int combined = QKeySequence::fromString(key)[0];
                QKeyEvent press(QEvent::KeyPress, combined & ~int(Qt::KeyboardModifierMask),
                                Qt::KeyboardModifiers(combined & int(Qt::KeyboardModifierMask)));
                QApplication::sendEvent(&widget, &press);
            }
            const ViewState byKey = ViewState::of(widget);
            // The key has changed the view, so the same preparation is repeated before the menu
            // entry runs.
            widget.showImageAt(0);
            setStartView();
            own->second->trigger();
            EXPECT_EQ(ViewState::of(widget), byKey);
        }
    }
    // The exact list, in the order of the table, makes the test fail when a command gains or loses
    // an entry of its own.
    EXPECT_EQ(ownKeys, (QStringList{"+", "-", "0", "1", "2", "3", "4", "5", "6", "7", ",", ".", "j", "k", "J", "K",
                                    "p", "s", "i", "v", "Ctrl+C", "Ctrl+Shift+C", "l", "/", "n", "r", "g", "b", "c",
                                    "<", ">", "Home", "End", "R", "G", "u"}));
}

} // namespace
