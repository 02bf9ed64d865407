// Loads the user no longer waits for, on the real widget: the window never waits for a decode it has
// left, even one waiting for data that does not come, and a change around a load does not restart it.
#include "ViewerTestWindow.h"

#include "FileWatch.h"
#include "StalledPipe.h"
#include "Texture.h"

#include <unistd.h>

namespace {

// Puts a stalled pipe in place of this process's standard input while it lives.
class StalledStandardInput {
public:
    explicit StalledStandardInput(const std::string& firstBytes)
        : pipe(firstBytes), saved(::dup(STDIN_FILENO)) {
        ::dup2(pipe.reader(), STDIN_FILENO);
    }
    ~StalledStandardInput() {
        ::dup2(saved, STDIN_FILENO);
        ::close(saved);
    }
    StalledPipe pipe;

private:
    int saved;
};

using CancelledLoad = ViewerWindowTest;

// The image read from standard input gets a header and then nothing more. Stepping away from it does not
// wait for its decode, which ends on its own thread once it sees it was cancelled; the next image shows.
TEST_F(CancelledLoad, SteppingAwayFromADecodeWaitingForDataDoesNotWaitForIt) {
    StalledStandardInput input("P6\n64 32\n255\n");
    const QString next = writeHdr("next.hdr", 64, 32);
    // Only the shown image is held: the one on standard input is not loaded again as a neighbour.
    viewer->images.setBudgetBytes(1);
    viewer->loadFiles({"-", next});
    ASSERT_EQ(viewer->images.startedLoads(), 1);
    QTest::keyClick(viewer.get(), Qt::Key_Right);
    // The pass of the loading that leaves the decode returns while it still runs.
    viewer->makeCurrent();
    viewer->images.pump(std::chrono::milliseconds(30), maxTextureSize());
    EXPECT_EQ(viewer->images.cancelledLoadsRunning(), 1) << "the window waited for the cancelled decode";
    EXPECT_EQ(viewer->images.loadingIndex(), 1) << "the next image loads at once";
    ASSERT_TRUE(waitForShown(*viewer, 1));
    EXPECT_TRUE(viewer->hasImage());
    ASSERT_TRUE(waitForLoading(*viewer));
    EXPECT_EQ(viewer->images.cancelledLoadsRunning(), 0);
    EXPECT_FALSE(input.pipe.stalledToTheEnd()) << "the decode waited for the writer";
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty()) << "a cancelled load is no failure";
}

// Closing the window while the decode waits for data: the window goes without waiting for the writer.
TEST_F(CancelledLoad, ClosingTheWindowDuringADecodeWaitingForDataDoesNotWaitForTheWriter) {
    StalledStandardInput input("P6\n64 32\n255\n");
    viewer->loadFiles({"-"});
    ASSERT_EQ(viewer->images.startedLoads(), 1);
    ASSERT_FALSE(viewer->hasImage());
    viewer.reset();
    EXPECT_FALSE(input.pipe.stalledToTheEnd()) << "closing the window waited for the writer";
}

// Files appearing beside an image while it loads (a folder filling up) leave its load alone.
TEST_F(CancelledLoad, FolderChangeDuringALoadKeepsTheLoad) {
    const QString shown = writeHdr("b.hdr", 1024, 512);
    viewer->loadFiles({shown});
    ASSERT_EQ(viewer->images.startedLoads(), 1);
    ASSERT_FALSE(viewer->hasImage()) << "still loading";
    for (const char* added : {"a.hdr", "c.hdr"}) {
        writeHdr(added, 32, 16);
        emit viewer->fileWatch->folderChanged(viewer->listedFolder);
    }
    ASSERT_EQ(viewer->fileNames, (QStringList{path("a.hdr"), shown, path("c.hdr")}));
    ASSERT_TRUE(waitForLoading(*viewer));
    ASSERT_TRUE(viewer->hasImage());
    EXPECT_EQ(viewer->currentTexture().width, 1024);
    // The shown image once, then each neighbour once.
    EXPECT_EQ(viewer->images.startedLoads(), 3);
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());
}

} // namespace
