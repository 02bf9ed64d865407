/*
 * Checks what a viewer window has and does without any picture file being loaded: its starting
 * state, slots, menu entries, shortcuts, stored directory and title, and the release of its
 * textures. The fixture clears the stored directory and the recorded boxes around each of its
 * tests, because the settings store and the box watcher outlive a single widget. Tests then build
 * a widget, act through its actions or set its fields directly, and read the result from the
 * widget, from signal spies or from the watcher. The entry order ties several tests together:
 * positions in the action list are used for checks, shortcuts and quitting, so a new entry shifts
 * the numbers they rely on.
 */
#include "AppInfo.h"
#include "ViewerWidget.h"

#include "ApplicationExit.h"
#include "GLTestContext.h"
#include "ModalBoxWatcher.h"
#include "Texture.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGLWidget>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Both names are passed in, so the store is the same whether or not the application's own names
// have been set yet. Each call builds a fresh object; when such a temporary dies at the end of the
// statement, its pending change is written out.
QSettings viewerSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Kestrova", "Kestrova Viewer");
}

// The state reset here is outside the widget, so building a new widget in each test would not be
// enough to separate the tests.
class ViewerWidgetShell : public ::testing::Test {
protected:
    // A directory left in the store would replace the default that a new widget starts with, and a
    // box recorded earlier would be counted among those of the test.
    void SetUp() override {
        viewerSettings().remove("working_directory");
        ModalBoxWatcher::instance().take();
    }
    // Runs after a failed assertion too, so the directory written by the settings test does not
    // reach later widgets.
    void TearDown() override {
        viewerSettings().remove("working_directory");
        ModalBoxWatcher::instance().take();
    }
};

// The widget is not shown, so these are the values in place before any window or drawing exists.
// That is why there is no shader and the zoom is still 0.
TEST_F(ViewerWidgetShell, InitialState) {
    ViewerWidget widget;
    EXPECT_EQ(widget.windowTitle(), "Kestrova Viewer");
    EXPECT_FALSE(widget.windowIcon().isNull());
    EXPECT_TRUE(widget.acceptDrops());
    EXPECT_EQ(widget.parentWidget(), nullptr);
    // The name comes from the class's own meta-object; without Q_OBJECT in the class the call
    // would report the base class.
    EXPECT_STREQ(widget.metaObject()->className(), "ViewerWidget");

    EXPECT_TRUE(widget.fileNames.isEmpty());
    EXPECT_TRUE(widget.message.isEmpty());
    EXPECT_TRUE(widget.textures.empty());
    EXPECT_EQ(widget.shader, nullptr);
    EXPECT_FALSE(widget.showInfo);
    EXPECT_TRUE(widget.showRed && widget.showGreen && widget.showBlue);
    EXPECT_FALSE(widget.dragged);
    EXPECT_EQ(widget.projection, 1);
    EXPECT_EQ(widget.yaw, 0.0f);
    EXPECT_EQ(widget.pitch, 0.0f);
    EXPECT_EQ(widget.zoom, 0.0f);
    EXPECT_EQ(widget.yawSpeed, 0.0f);
    EXPECT_EQ(widget.pitchSpeed, 0.0f);
    EXPECT_EQ(widget.zoomSpeed, 0.0f);
    EXPECT_EQ(widget.mousePos, QPoint(0, 0));
    EXPECT_EQ(widget.pressPos, QPoint(0, 0));

    ASSERT_NE(widget.timer, nullptr);
    // As a child of the widget the timer is deleted with it, so no tick can arrive for a dead
    // widget. At 15 ms it fires at most about 66 times a second.
    EXPECT_EQ(widget.timer->parent(), &widget);
    EXPECT_TRUE(widget.timer->isActive());
    EXPECT_EQ(widget.timer->interval(), 15);

    EXPECT_EQ(QCoreApplication::organizationName(), "Kestrova");
    EXPECT_EQ(QCoreApplication::organizationDomain(), organisationDomain);
    EXPECT_EQ(QCoreApplication::applicationName(), "Kestrova Viewer");
}

// Pins the order, return types and parameter types of the slots. moc lists slots in the order of
// their declaration, so moving one in the class changes this list, and a default argument would
// add a second, shorter signature.
TEST_F(ViewerWidgetShell, SlotTableInMetaObjectOrder) {
    const QMetaObject* meta = &ViewerWidget::staticMetaObject;
    QStringList signatures;
    // methodOffset() is the index of the first method the class declares itself and methodCount()
    // includes the inherited ones, so the loop skips what the base classes add. A signal or an
    // invokable method in the class would fail the type check.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        EXPECT_EQ(method.methodType(), QMetaMethod::Slot);
        EXPECT_EQ(method.access(), QMetaMethod::Public);
        signatures << QString(method.typeName()) + " " + method.methodSignature();
    }
    EXPECT_EQ(signatures,
              (QStringList{"bool open()", "void setFullscreen(bool)", "void setAutoRotate(bool)",
                           "void setTonemap(bool)", "void setWatching(bool)", "void setHistogram(bool)",
                           "void turnToBrightestLight()", "void setFalseColour(bool)",
                           "void toggleReference()", "void setSplitView(bool)",
                           "void setDifferenceView(bool)", "void setFlip(bool)", "void tick()", "void setZoom(float)",
                           "void updateZoom()", "void showHelp()", "void showAbout()", "void quit()"}));
}

TEST_F(ViewerWidgetShell, ActionsInOrderWithShortcutsAndCheckStates) {
    ViewerWidget widget;
    struct Expected {
        const char* text;
        QKeySequence shortcut;
        bool checkable;
    };
    // A "-" row stands for a separator. The rows are the fixed head of the list, 20 entries,
    // followed by its fixed tail of four from Help to Quit.
    const Expected expected[] = {
        {"&Open image...", QKeySequence(Qt::CTRL + Qt::Key_O), false},
        {"&Fullscreen", QKeySequence(Qt::CTRL + Qt::Key_F), true},
        {"&Auto rotate", QKeySequence(Qt::CTRL + Qt::Key_A), true},
        {"&Tonemap", QKeySequence(Qt::CTRL + Qt::Key_T), true},
        {"&Watch files", QKeySequence(), true},
        {"&Histogram", QKeySequence(Qt::SHIFT + Qt::Key_H), true},
        {"Turn to the &brightest light", QKeySequence(Qt::SHIFT + Qt::Key_S), false},
        {"False &colour", QKeySequence(Qt::CTRL + Qt::Key_E), true},
        {"Use as &reference", QKeySequence(Qt::CTRL + Qt::Key_M), true},
        {"&Split view with the reference", QKeySequence(), true},
        {"&Difference with the reference", QKeySequence(), true},
        {"&Flip to the reference", QKeySequence(Qt::SHIFT + Qt::Key_X), true},
        {"Tone &curve", QKeySequence(), false},
        {"Difference &kind", QKeySequence(), false},
        {"&Projection", QKeySequence(), false},
        {"&Layout", QKeySequence(), false},
        {"La&yer", QKeySequence(), false},
        {"&Save the view as PNG...", QKeySequence(Qt::CTRL + Qt::Key_S), false},
        {"Save the view's &linear values as OpenEXR...", QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_S), false},
        {"-", QKeySequence(), false},
        {"&Help", QKeySequence(Qt::Key_F1), false},
        {"About", QKeySequence(), false},
        {"-", QKeySequence(), false},
        {"&Quit", QKeySequence(Qt::Key_Q), false},
    };
    // The keys table's own entries stand between the separator after the save entries and another before Help:
    // plain entries without a shortcut of their own.
    const QList<QAction*> all = widget.actions();
    // At least 25 entries are needed for the next step: with 24 the length passed to mid() would
    // be -1, which QList takes as everything up to the end.
    ASSERT_GT(all.size(), 24);
    // Leaves out the 20 head entries, the separator before Help and the four tail entries. With
    // the 47 entries of the context menu test that is mid(20, 22), indices 20 to 41, with the
    // separator at 42 and the tail at 43 to 46.
    for (const QAction* tableEntry : all.mid(20, all.size() - 25)) {
        // A shortcut on such an entry would be matched before the key press reached the widget.
        // The key shown to the user is part of the text instead, after a tab.
        EXPECT_TRUE(tableEntry->shortcuts().isEmpty()) << tableEntry->text().toStdString();
        EXPECT_FALSE(tableEntry->isCheckable()) << tableEntry->text().toStdString();
    }
    // Joins head and tail so that their indices match the expected rows, however many table
    // entries lie between them.
    const QList<QAction*> actions = all.mid(0, 20) + all.mid(all.size() - 4);
    ASSERT_EQ(actions.size(), 24);
    for (int i = 0; i < actions.size(); ++i) {
        const QAction* action = actions[i];
        SCOPED_TRACE(expected[i].text);
        // A separator has an empty text of its own, so it is mapped to the "-" of its row.
        EXPECT_EQ(action->isSeparator() ? QString("-") : action->text(), expected[i].text);
        EXPECT_EQ(action->shortcut(), expected[i].shortcut);
        EXPECT_EQ(action->isCheckable(), expected[i].checkable);
        EXPECT_FALSE(action->isChecked());
        EXPECT_EQ(action->parent(), &widget);
    }
    // Ties the named members to their positions, since the shortcut test presses keys by index but
    // reads check states through the members.
    EXPECT_EQ(actions[0], widget.openAction);
    EXPECT_EQ(actions[1], widget.fullscreenAction);
    EXPECT_EQ(actions[2], widget.autoRotateAction);
    EXPECT_EQ(actions[3], widget.tonemapAction);
    EXPECT_EQ(actions[4], widget.watchAction);
    EXPECT_EQ(actions[5], widget.histogramAction);
    EXPECT_EQ(actions[6], widget.brightestLightAction);
    EXPECT_EQ(actions[7], widget.falseColourAction);
    EXPECT_EQ(actions[8], widget.referenceAction);
    EXPECT_EQ(actions[9], widget.splitAction);
    EXPECT_EQ(actions[10], widget.differenceAction);
    EXPECT_EQ(actions[11], widget.flipAction);
}

TEST_F(ViewerWidgetShell, ContextMenuListsTheEntriesAtThePointer) {
    ViewerWidget widget;
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    const QPoint global = widget.mapToGlobal(QPoint(40, 30));
    // The position is global and fractional on purpose, to show how it is turned into whole
    // pixels: +0.6 rounds up to 1 and -0.4 rounds to 0. Cutting off the fraction would give a
    // different point.
    widget.showContextMenu(QPointF(global) + QPointF(0.6, -0.4));
    const std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].className, "QMenu");
    EXPECT_EQ(shown[0].menuEntries,
              (QStringList{"&Open image...", "&Fullscreen", "&Auto rotate", "&Tonemap", "&Watch files",
                           "&Histogram", "Turn to the &brightest light", "False &colour", "Use as &reference",
                           "&Split view with the reference", "&Difference with the reference",
                           "&Flip to the reference", "Tone &curve", "Difference &kind", "&Projection", "&Layout",
                           "La&yer", "&Save the view as PNG...", "Save the view's &linear values as OpenEXR...", "-",
                           "Zoom in, zoom out", "Fit the whole image\t0",
                           "Zoom 1x, 2x, 4x, 8x, 16x, 32x, 64x", "Lower and raise the exposure of an HDR image",
                           "Lower and raise the gamma curve's exponent", "Lower and raise the offset",
                           "Switch between the flat and the perspective view\tp", "Whole-sphere overview\ts",
                           "Information overlay (with the file's full path) on or off\ti",
                           "Values of the pixel under the pointer on or off\tv",
                           "Copy those values as one line\tCtrl+C", "Copy the view\tCtrl+Shift+C",
                           "List of the open images on or off\tl",
                           "Filter the list of images by name\t/", "Figures of an area on or off\tn",
                           "Show the red, green or blue channel, or all channels", "Previous image\t<",
                           "Next image\t>", "First image, last image", "Reload the image\tR",
                           "The SDR base alone, or the HDR picture again, of a JPEG with a gain map (per image)\tG",
                           "Rebuild the shaders from their files\tu", "-", "&Help", "About", "-", "&Quit"}));
    // QMenu moves a popup that would leave the screen, so this equality also needs a display with
    // room for the whole menu below and to the right of the point.
    EXPECT_EQ(shown[0].geometry.topLeft(), global + QPoint(1, 0));
}

// Each shortcut reaches its action while the window is active. The slots behind the actions run as
// well; boxes and dialogs they open are answered by the watcher.
TEST_F(ViewerWidgetShell, ShortcutsTriggerTheirActions) {
    // The window has to be active, not merely visible, because Qt matches a window's shortcuts
    // only while that window has the focus.
    ViewerWidget widget;
    widget.resize(320, 200);
    widget.show();
    widget.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
    const QList<QAction*> actions = widget.actions();

    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        int actionIndex;
    };
    // The indices count in the widget's full action list. Help is looked up by its text because
    // the table entries stand before it and their number may change.
    const Case cases[] = {
        {Qt::Key_O, Qt::ControlModifier, 0},
        {Qt::Key_F, Qt::ControlModifier, 1},
        {Qt::Key_A, Qt::ControlModifier, 2},
        {Qt::Key_T, Qt::ControlModifier, 3},
        {Qt::Key_H, Qt::ShiftModifier, 5},
        {Qt::Key_S, Qt::ShiftModifier, 6},
        {Qt::Key_E, Qt::ControlModifier, 7},
        {Qt::Key_M, Qt::ControlModifier, 8},
        {Qt::Key_F1, Qt::NoModifier,
         static_cast<int>(std::find_if(actions.begin(), actions.end(),
                                       [](const QAction* action) { return action->text() == "&Help"; }) -
                          actions.begin())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(actions[c.actionIndex]->text().toStdString());
        // New spies in each round start the counts at 0. They watch every action, so a key that
        // also triggers a second one fails the test. They are held by pointer because a QSignalSpy
        // cannot be copied or moved into a vector.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (QAction* action : actions)
            spies.push_back(std::make_unique<QSignalSpy>(action, &QAction::triggered));
        QTest::keyClick(&widget, static_cast<Qt::Key>(c.key), c.modifiers);
        for (int i = 0; i < actions.size(); ++i)
            EXPECT_EQ(spies[i]->count(), i == c.actionIndex ? 1 : 0) << i;
        // A box opened by the slot, or the change to full screen, can take the focus away; the
        // next key would then miss its shortcut.
        if (!widget.isActiveWindow()) {
            widget.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
        }
    }
    EXPECT_TRUE(widget.fullscreenAction->isChecked());
    EXPECT_TRUE(widget.autoRotateAction->isChecked());
    EXPECT_TRUE(widget.tonemapAction->isChecked());
    EXPECT_TRUE(widget.falseColourAction->isChecked());
    // Leaves full screen again, which has been on since the second case.
    widget.fullscreenAction->trigger();

    // Q quits: the application's event loop ends with status 0.
    QSignalSpy quitSpy(actions.last(), &QAction::triggered);
    // The key is pressed from within the call, so that the quit request meets a running event
    // loop. The spy is made beforehand, as the action fires during this line.
    EXPECT_EQ(exitStatusOf([&widget] { QTest::keyClick(&widget, Qt::Key_Q); }), 0);
    EXPECT_EQ(quitSpy.count(), 1);
}

// A checkable action flips its state before it emits triggered, so from the unchecked start the
// first call carries true and the second false. The first index of the spy is the emission, the
// second its argument.
TEST_F(ViewerWidgetShell, CheckableActionsPassTheNewCheckState) {
    ViewerWidget widget;
    for (QAction* action : {widget.fullscreenAction, widget.autoRotateAction, widget.tonemapAction}) {
        QSignalSpy spy(action, &QAction::triggered);
        action->trigger();
        action->trigger();
        ASSERT_EQ(spy.count(), 2);
        EXPECT_EQ(spy[0][0].toBool(), true);
        EXPECT_EQ(spy[1][0].toBool(), false);
    }
}

TEST_F(ViewerWidgetShell, WorkingDirectoryComesFromTheSettingsStore) {
    {
        // SetUp has removed the key, so this widget falls back to the desktop folder. The block
        // ends it before the store is changed.
        ViewerWidget widget;
        EXPECT_EQ(widget.workingDirectory, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    }
    // The store is the user's native one of organisation "Kestrova", application "Kestrova Viewer".
    const QString fileName = viewerSettings().fileName();
    EXPECT_TRUE(fileName.endsWith("/Kestrova/Kestrova Viewer.conf")) << fileName.toStdString();
    // The folder may not exist yet, as QSettings creates it when it first writes, and QFile does
    // not create folders.
    QDir().mkpath(QFileInfo(fileName).path());
    {
        // Written as plain text rather than through QSettings, so the test pins the key and format
        // on disk. Keys without a group stand under [General]. Opening for writing empties the
        // file first, and leaving the block closes it, so that the text is on disk before the next
        // widget reads it.
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\nworking_directory=/pictures/panoramas\n");
    }
    ViewerWidget widget;
    EXPECT_EQ(widget.workingDirectory, "/pictures/panoramas");
}

// The lists are filled by hand and nothing is opened or uploaded: the title needs just a name and
// a size at the same index in both lists.
TEST_F(ViewerWidgetShell, TitleNamesTheCurrentImageAndItsSize) {
    ViewerWidget widget;
    // The second size shows that a large number is written as plain digits, without grouping.
    for (auto [width, height] : {std::pair{4096, 2048}, std::pair{7, 100000}}) {
        widget.textures.push_back(std::make_unique<Texture>());
        widget.textures.back()->width = width;
        widget.textures.back()->height = height;
    }
    widget.fileNames = QStringList{"/home/ann/pano/hall.hdr", "x.jpg"};
    widget.updateTitle();
    // The base name: a file manager hands over the full path.
    EXPECT_EQ(widget.windowTitle(), "hall.hdr - 4096 x 2048 - 1/2");
    // The index counts from 0 and the title from 1, so index 1 of two images reads 2/2.
    widget.currentIndex = 1;
    widget.updateTitle();
    EXPECT_EQ(widget.windowTitle(), "x.jpg - 7 x 100000 - 2/2");

    // One past the end and one before the start both throw, as does an index that the textures
    // still have but the shortened name list lacks.
    widget.currentIndex = 2;
    EXPECT_THROW(widget.updateTitle(), std::out_of_range);
    widget.currentIndex = -1;
    EXPECT_THROW(widget.updateTitle(), std::out_of_range);
    widget.currentIndex = 1;
    widget.fileNames.removeLast();
    EXPECT_THROW(widget.updateTitle(), std::out_of_range);
    // The failed calls have left the last good title standing, so the lookups must come before the
    // title is set.
    EXPECT_EQ(widget.windowTitle(), "x.jpg - 7 x 100000 - 2/2");
    // One image alone has no place in the title.
    widget.textures.pop_back();
    // Both lists now hold one entry, which makes index 0 valid again.
    widget.currentIndex = 0;
    widget.updateTitle();
    EXPECT_EQ(widget.windowTitle(), "hall.hdr - 4096 x 2048");
}

using ViewerWidgetDestruction = GLTest;

// The widget releases its textures in its own context, whichever context is current when it dies.
TEST_F(ViewerWidgetDestruction, ReleasesTexturesInItsOwnContext) {
    auto widget = std::make_unique<ViewerWidget>();
    widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    // Texture names belong to a context, so the upload has to happen in the widget's own for the
    // destructor to find the texture there.
    widget->makeCurrent();
    auto texture = std::make_unique<Texture>();
    const unsigned char pixel[4] = {10, 20, 30, 128};
    texture->upload(1, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    // Kept as a number because the texture object is about to be handed over to the widget.
    const GLuint name = texture->names[0];
    ASSERT_TRUE(glIsTexture(name));
    widget->textures.push_back(std::move(texture));

    // Another context, holding a texture of the same name, is current at destruction.
    QGLWidget other;
    // Built without a share widget, this context has its own set of names: the same number means a
    // different texture here.
    ASSERT_TRUE(other.isValid());
    other.makeCurrent();
    // Binding an unused name creates the texture in the current context, and it stays after being
    // unbound.
    glBindTexture(GL_TEXTURE_2D, name);
    glBindTexture(GL_TEXTURE_2D, 0);
    ASSERT_TRUE(glIsTexture(name));
    widget.reset();

    // Destroying the widget may have changed the current context, and glIsTexture answers for the
    // current one. Had the textures been deleted while this context was current, its texture of
    // that name would be gone.
    other.makeCurrent();
    EXPECT_TRUE(glIsTexture(name));
}

} // namespace
