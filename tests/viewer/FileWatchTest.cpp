// Watching files (--watch) through the real widget: rewritten, half-written, broken and renamed files, and
// a folder whose images come and go.
#include "ViewerTestWindow.h"

#include "FileWatch.h"
#include "Texture.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class Watching : public ViewerWindowTest {
protected:
    void SetUp() override {
        ViewerWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        viewer->fileWatch->settleTime = std::chrono::milliseconds(60);
        viewer->setWatching(true);
        QObject::connect(viewer->fileWatch, &FileWatch::fileRewritten, viewer.get(), [this] { ++rewrites; });
    }

    // Opens one file (with its folder) and waits until it is shown and its neighbours settled.
    void open(const QString& name) {
        ASSERT_TRUE(loadAndWait({name}));
        ASSERT_TRUE(viewer->hasImage());
        shownTextures = {viewer->images.shownTexture()};
    }

    // Runs the event loop until the watch has announced `count` rewrites in all and the list has settled,
    // recording each texture shown meanwhile.
    testing::AssertionResult waitForRewrites(int count) {
        return waitUntil(
            [&] {
                recordShown();
                return rewrites >= count && !viewer->images.busy() && !viewer->fileWatch->isSettling();
            },
            std::to_string(count) + " rewrites announced and loaded");
    }

    void recordShown() {
        Texture* shown = viewer->images.shownTexture();
        if (shown != shownTextures.back()) shownTextures.push_back(shown);
    }

    int rewrites = 0;
    std::vector<Texture*> shownTextures;
};

TEST_F(Watching, RewrittenFileIsReloadedOnceKeepingTheView) {
    const QString name = writeHdr("a.hdr", 512, 256);
    open(name);
    viewer->yaw = 40;
    viewer->pitch = -15;
    viewer->setZoom(8);
    ASSERT_EQ(viewer->zoom, 8);

    fixtures::writeBytes(name, fixtures::uniformRadianceFile(1024, 512, {10, 20, 30, 128}));
    ASSERT_TRUE(waitForRewrites(1));
    ASSERT_EQ(shownTextures.size(), 2u)
        << "the shown texture changed " << shownTextures.size() - 1 << " times";
    ASSERT_NE(shownTextures.back(), nullptr);
    EXPECT_EQ(shownTextures.back()->width, 1024);
    EXPECT_EQ(rewrites, 1);
    EXPECT_EQ(viewer->yaw, 40);
    EXPECT_EQ(viewer->pitch, -15);
    // Zoom counts screen pixels per texel: the same view of a twice as wide image halves it.
    EXPECT_FLOAT_EQ(viewer->zoom, 4);
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());
}

TEST_F(Watching, HalfWrittenFileIsNeverShown) {
    const QString name = writeHdr("a.hdr", 64, 32);
    open(name);
    const std::string whole = fixtures::uniformRadianceFile(128, 64, {10, 20, 30, 128});
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(whole.data(), static_cast<qint64>(whole.size() / 2));
    file.flush();
    // The writer pauses until the watch has taken the half as finished and loaded it.
    ASSERT_TRUE(waitUntil(
        [&] {
            recordShown();
            return rewrites == 1 && !viewer->images.busy();
        },
        "the half-written file to be loaded"));
    EXPECT_EQ(shownTextures.size(), 1u) << "a half-written file replaced the shown image";
    file.write(whole.data() + whole.size() / 2, static_cast<qint64>(whole.size() - whole.size() / 2));
    file.close();
    ASSERT_TRUE(waitUntil(
        [&] {
            recordShown();
            return shownTextures.back() && shownTextures.back()->width == 128 && !viewer->images.busy();
        },
        "the complete file to be shown"));
    ASSERT_TRUE(waitForRewrites(2));
    EXPECT_EQ(shownTextures.size(), 2u)
        << "the shown texture changed " << shownTextures.size() - 1 << " times";
    EXPECT_TRUE(viewer->images.shownError().isEmpty());
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty()) << "the half-written file was reported";
}

// A file rewritten broken and good by turns: each broken version is said over the picture of the last good
// one and in the title, never in a box (a pile of them would take every key, Ctrl+Q included), and the
// next version's state replaces it.
TEST_F(Watching, FileAlternatingBetweenBrokenAndGoodVersionsIsSaidInTheWindowWithoutBoxes) {
    const QString name = writeHdr("a.hdr", 64, 32);
    open(name);
    for (int version = 1; version <= 6; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        const bool broken = version % 2 == 1;
        const int width = 16 * (version + 1);
        if (broken) // cut short inside its pixels, at another length each time
            fixtures::writeBytes(
                name, fixtures::uniformRadianceFile(64, 32, {1, 2, 3, 128}).substr(0, 100 + 10 * version));
        else
            fixtures::writeBytes(name, fixtures::uniformRadianceFile(width, width / 2, {10, 20, 30, 128}));
        ASSERT_TRUE(waitForRewrites(version));
        ASSERT_TRUE(viewer->hasImage()) << "the last good version stays shown";
        frame();
        EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());
        if (broken) {
            const QString error = viewer->images.shownError();
            ASSERT_FALSE(error.isEmpty());
            EXPECT_EQ(viewer->currentTexture().width, version == 1 ? 64 : width - 16);
            EXPECT_TRUE(viewer->shownProblemText().contains(error)) << viewer->shownProblemText().toStdString();
            EXPECT_EQ(viewer->shownMessageLines.join(QString()).remove(' '), viewer->shownProblemText().remove(' '));
            EXPECT_TRUE(viewer->windowTitle().endsWith(" - could not be opened as it is now"))
                << viewer->windowTitle().toStdString();
        } else {
            EXPECT_EQ(viewer->currentTexture().width, width);
            EXPECT_TRUE(viewer->images.shownError().isEmpty());
            EXPECT_TRUE(viewer->shownMessageLines.isEmpty()) << viewer->shownMessageLines.join(' ').toStdString();
            EXPECT_EQ(viewer->windowTitle(), QString("a.hdr - %1 x %2").arg(width).arg(width / 2));
        }
    }
}

TEST_F(Watching, FolderChangeWhileARewrittenFileReloadsKeepsTheReload) {
    const QString name = writeHdr("b.hdr", 64, 32);
    open(name);
    // The folder's announcement comes while the reload is in flight (as when an editor's save adds and
    // removes files beside the image).
    QObject::connect(viewer->fileWatch, &FileWatch::fileRewritten, viewer.get(), [this] {
        writeHdr("a.hdr", 32, 16);
        emit viewer->fileWatch->folderChanged(viewer->listedFolder);
    });
    fixtures::writeBytes(name, fixtures::uniformRadianceFile(128, 64, {10, 20, 30, 128}));
    ASSERT_TRUE(waitForRewrites(1));
    EXPECT_EQ(viewer->fileNames, (QStringList{path("a.hdr"), name}));
    EXPECT_EQ(viewer->currentIndex, 1);
    ASSERT_TRUE(viewer->hasImage());
    EXPECT_EQ(viewer->currentTexture().width, 128);
}

TEST_F(Watching, BrokenFileWhoseRewriteIsConfirmedBeforeItsLoadEndsIsSaidInTheWindow) {
    const QString name = writeHdr("a.hdr", 64, 32);
    open(name);
    // A large file may still be loading when the watch confirms that it stays as it is; without a settle
    // time the confirmation comes before the first slice of the loading.
    viewer->fileWatch->settleTime = std::chrono::milliseconds(0);
    fixtures::writeBytes(name, fixtures::uniformRadianceFile(64, 32, {1, 2, 3, 128}).substr(0, 100));
    ASSERT_TRUE(waitForRewrites(1));
    frame();
    EXPECT_FALSE(viewer->images.shownError().isEmpty());
    EXPECT_FALSE(viewer->shownMessageLines.isEmpty());
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());
}

TEST_F(Watching, FileReplacedByRenameIsReloaded) {
    const QString name = writeHdr("a.hdr", 64, 32);
    open(name);
    // As editors save: a new copy under another name, renamed over the old one.
    const QString copy = path(".a.hdr.new");
    fixtures::writeBytes(copy, fixtures::uniformRadianceFile(128, 64, {10, 20, 30, 128}));
    ASSERT_EQ(std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(name).constData()), 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            recordShown();
            return viewer->hasImage() && viewer->currentTexture().width == 128 && !viewer->images.busy();
        },
        "the renamed file to be shown"));
    EXPECT_EQ(viewer->fileNames, QStringList{name});

    // Still watched under its name after the rename.
    const int before = rewrites;
    fixtures::writeBytes(name, fixtures::uniformRadianceFile(32, 16, {10, 20, 30, 128}));
    ASSERT_TRUE(waitForRewrites(before + 1));
    EXPECT_EQ(viewer->currentTexture().width, 32);
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());
}

TEST_F(Watching, ImagesAddedToTheFolderJoinInOrderAndRemovedOnesLeaveWhileTheShownOneStays) {
    for (const char* name : {"img1.hdr", "img5.hdr", "img10.hdr"})
        writeHdr(name, 32, 16);
    open(path("img5.hdr"));
    ASSERT_EQ(viewer->currentIndex, 1);
    Texture* shown = viewer->images.shownTexture();

    struct Change {
        const char* what;
        QStringList add, remove;
        QStringList expected;
        int shownIndex;
    };
    const std::vector<Change> changes = {
        {"two added around it", {"img20.hdr", "IMG3.hdr"}, {}, {"img1", "IMG3", "img5", "img10", "img20"}, 2},
        {"one before it removed", {}, {"img1.hdr"}, {"IMG3", "img5", "img10", "img20"}, 1},
        {"one after it removed, one not an image added",
         {"notes.txt"},
         {"img10.hdr"},
         {"IMG3", "img5", "img20"},
         1},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        for (const QString& name : change.add)
            if (name.endsWith(".txt"))
                fixtures::writeBytes(path(name), "text");
            else
                writeHdr(name, 32, 16);
        for (const QString& name : change.remove)
            ASSERT_TRUE(QFile::remove(path(name)));
        QStringList expected;
        for (const QString& base : change.expected)
            expected << path(base + ".hdr");
        ASSERT_TRUE(waitUntil([&] { return viewer->fileNames == expected; }, "the list to follow the folder"))
            << viewer->fileNames.join(", ").toStdString();
        EXPECT_EQ(viewer->currentIndex, change.shownIndex);
        EXPECT_EQ(viewer->images.shownTexture(), shown);
        ASSERT_TRUE(waitForLoading(*viewer));
        EXPECT_EQ(viewer->images.shownTexture(), shown);
    }
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());
}

// A file opened by a name relative to the working folder is the same file as the folder's listing of it:
// images added beside it neither move the view nor load it again.
TEST_F(Watching, FileNamedRelativelyStaysShownWhenImagesAreAddedBesideIt) {
    writeHdr("b.hdr", 64, 32);
    // The test's folder is the working folder until the test ends, as the program's stays.
    struct WorkingFolder {
        const QString before = QDir::currentPath();
        ~WorkingFolder() { QDir::setCurrent(before); }
    } restore;
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    open("b.hdr");
    Texture* shown = viewer->images.shownTexture();
    writeHdr("a.hdr", 32, 16);
    writeHdr("c.hdr", 32, 16);
    ASSERT_TRUE(waitUntil([&] { return viewer->fileNames.size() == 3; }, "the list to follow the folder"));
    EXPECT_EQ(viewer->fileNames, (QStringList{path("a.hdr"), "b.hdr", path("c.hdr")}));
    EXPECT_EQ(viewer->currentIndex, 1);
    ASSERT_TRUE(waitForLoading(*viewer));
    EXPECT_EQ(viewer->currentIndex, 1);
    EXPECT_EQ(viewer->images.shownTexture(), shown) << "the shown image was loaded again";
    EXPECT_EQ(rewrites, 0);
}

// Deleted and written again, the watched file comes back to the view: while the watch still looks for it,
// and after it gave the file up as deleted.
TEST_F(Watching, DeletedFileWrittenAgainIsShownAgain) {
    struct Case {
        const char* when;
        bool afterTheWatchGaveUp;
    };
    for (const Case& test : {Case{"while looked for", false}, Case{"after the watch gave up", true}}) {
        SCOPED_TRACE(test.when);
        writeHdr("a.hdr", 32, 16);
        const QString name = writeHdr("b.hdr", 64, 32);
        writeHdr("c.hdr", 32, 16);
        open(name);
        ASSERT_EQ(viewer->currentIndex, 1);
        int folderChanges = 0;
        const QMetaObject::Connection counting = QObject::connect(
            viewer->fileWatch, &FileWatch::folderChanged, viewer.get(), [&] { ++folderChanges; });
        ASSERT_TRUE(QFile::remove(name));
        ASSERT_TRUE(waitUntil([&] { return folderChanges > 0 && !viewer->images.busy(); },
                              "the deletion to reach the list"));
        if (test.afterTheWatchGaveUp) {
            ASSERT_TRUE(waitUntil([&] { return !viewer->fileWatch->isSettling(); }, "the watch to give up"));
        }
        EXPECT_EQ(viewer->fileNames.value(viewer->currentIndex), name) << "the view left the watched file";
        QObject::disconnect(counting);

        fixtures::writeBytes(name, fixtures::uniformRadianceFile(128, 64, {10, 20, 30, 128}));
        ASSERT_TRUE(waitUntil(
            [&] {
                return viewer->hasImage() && viewer->currentTexture().width == 128 && !viewer->images.busy() &&
                       !viewer->fileWatch->isSettling();
            },
            "the file written again to be shown"));
        EXPECT_EQ(viewer->fileNames, (QStringList{path("a.hdr"), name, path("c.hdr")}));
        EXPECT_EQ(viewer->fileNames.value(viewer->currentIndex), name);
        EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());
    }
}


TEST_F(Watching, FileReplacedTwiceWithinOneSettleIntervalIsLoadedOnlyInItsFinalState) {
    const QString name = writeHdr("a.hdr", 64, 32);
    open(name);
    const int loads = viewer->images.startedLoads();
    // Back to back, with no event handled between them: well within one settle interval.
    fixtures::writeBytes(name, fixtures::uniformRadianceFile(128, 64, {10, 20, 30, 128}));
    fixtures::writeBytes(name, fixtures::uniformRadianceFile(256, 128, {10, 20, 30, 128}));
    ASSERT_TRUE(waitForRewrites(1));
    EXPECT_EQ(rewrites, 1);
    EXPECT_EQ(viewer->images.startedLoads(), loads + 1);
    ASSERT_EQ(shownTextures.size(), 2u)
        << "the shown texture changed " << shownTextures.size() - 1 << " times";
    ASSERT_NE(shownTextures.back(), nullptr);
    EXPECT_EQ(shownTextures.back()->width, 256);
}

// A writer that stops half-way for a while and then finishes: the half is loaded and fails, but that
// failure waits (the writer may only have paused) and is replaced by the finished file's picture.
TEST_F(Watching, WriterPausingForSeveralSettleIntervalsGetsNoErrorBox) {
    const int interval = 100;
    viewer->fileWatch->settleTime = std::chrono::milliseconds(interval);
    const QString name = writeHdr("a.hdr", 64, 32);
    open(name);
    for (const int pauseIntervals : {2, 5, 9}) {
        SCOPED_TRACE("a pause of " + std::to_string(pauseIntervals) + " settle intervals");
        const int before = rewrites;
        const std::string whole = fixtures::uniformRadianceFile(64 + pauseIntervals, 32, {10, 20, 30, 128});
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(whole.data(), static_cast<qint64>(whole.size() / 2));
        file.flush();
        // The pause lasts one settle interval until the watch takes the half for finished...
        ASSERT_TRUE(waitUntil([&] { return rewrites == before + 1 && !viewer->images.busy(); },
                              "the half-written file to be loaded"));
        EXPECT_FALSE(viewer->images.shownError().isEmpty()) << "the half fails to load";
        // ...and the writer's own time for the rest of it.
        QTest::qWait((pauseIntervals - 1) * interval);
        file.write(whole.data() + whole.size() / 2, static_cast<qint64>(whole.size() - whole.size() / 2));
        file.close();
        ASSERT_TRUE(waitForRewrites(before + 2));
        ASSERT_TRUE(viewer->hasImage());
        EXPECT_EQ(viewer->currentTexture().width, 64 + pauseIntervals);
        EXPECT_TRUE(viewer->images.shownError().isEmpty());
        EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());
    }
}

// A failure of the watched file stays said, in the window and its title, when the user steps away and
// back; no box opens for it.
TEST_F(Watching, FailureHeldDuringARewriteIsSaidWhenTheUserStepsAwayAndBack) {
    // Long enough that the watch does not confirm the rewrite while the user steps.
    viewer->fileWatch->settleTime = std::chrono::milliseconds(200);
    const QString name = writeHdr("a.hdr", 64, 32);
    writeHdr("b.hdr", 32, 16);
    open(name);
    fixtures::writeBytes(name, fixtures::uniformRadianceFile(64, 32, {1, 2, 3, 128}).substr(0, 100));
    ASSERT_TRUE(
        waitUntil([&] { return rewrites == 1 && !viewer->images.busy(); }, "the broken file to be loaded"));
    ASSERT_FALSE(viewer->images.shownError().isEmpty());
    ASSERT_TRUE(ModalBoxWatcher::instance().take().empty()) << "held while the writer may only have paused";

    QTest::keyClick(viewer.get(), Qt::Key_Right);
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());
    QTest::keyClick(viewer.get(), Qt::Key_Left);
    ASSERT_EQ(viewer->currentIndex, 0);
    ASSERT_TRUE(waitUntil([&] { return !viewer->images.busy(); }, "the broken file to be loaded again"));
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());
    EXPECT_FALSE(viewer->images.shownError().isEmpty());
    EXPECT_TRUE(viewer->windowTitle().contains("could not be opened")) << viewer->windowTitle().toStdString();
}

} // namespace
