// Which images the list holds on the card within its memory budget, on the real widget: the shown one,
// the reference, and the neighbours that fit at their real sizes; and that the loading then stays still.
#include "ViewerTestWindow.h"

#include "Texture.h"

#include <QDir>

#include <future>
#include <vector>

namespace {

// An image's bytes on the card: four a texel and a third more for the smaller levels.
constexpr std::size_t cardBytes(std::size_t width, std::size_t height) {
    return width * height * 4 * 4 / 3;
}

struct BudgetCase {
    const char* what;
    std::vector<QSize> sizes; // the files in list order; the first is shown
    int pinned;               // the reference, or -1
    std::size_t budget;
    std::vector<int> held;
    int loads; // loads started, those that stopped at the header included
};

using NeighbourBudget = ViewerWindowTest;

TEST_F(NeighbourBudget, HoldsTheNeighboursThatFitAtTheirRealSizesAndThenStaysStill) {
    const std::size_t small = cardBytes(256, 128);
    const std::size_t large = cardBytes(1024, 512);
    const BudgetCase cases[] = {
        {"a larger neighbour that does not fit is read to its header once",
         {{256, 128}, {1024, 512}},
         -1,
         std::size_t(1) << 20,
         {0},
         2},
        {"a smaller neighbour beside a shown image over the budget is not loaded",
         {{1024, 512}, {256, 128}},
         -1,
         std::size_t(1) << 20,
         {0},
         1},
        {"a larger neighbour that fits is held", {{256, 128}, {1024, 512}}, -1, small + large, {0, 1}, 2},
        {"of two neighbours, the one that fits beside the shown and the reference",
         {{256, 128}, {256, 128}, {1024, 512}},
         1,
         std::size_t(1) << 20,
         {0, 1},
         3},
        {"both neighbours when both fit",
         {{256, 128}, {512, 256}, {256, 128}},
         -1,
         small + cardBytes(512, 256) + small,
         {0, 1, 2},
         3},
        {"the next neighbour first, the previous one in the room left",
         {{256, 128}, {512, 256}, {256, 128}},
         -1,
         small + cardBytes(512, 256),
         {0, 1},
         3},
    };
    int caseNumber = 0;
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString sub = QString("case%1").arg(++caseNumber);
        ASSERT_TRUE(QDir(folder.path()).mkdir(sub));
        QStringList files;
        for (int i = 0; i < static_cast<int>(c.sizes.size()); ++i)
            files << writeHdr(QString("%1/%2.hdr").arg(sub).arg(i), c.sizes[i].width(), c.sizes[i].height());
        viewer->images.setBudgetBytes(c.budget);
        const int loadsBefore = viewer->images.startedLoads();
        viewer->loadFiles(files);
        viewer->images.setPinned(c.pinned);
        // A loader that never settles keeps starting loads: the wait ends there too.
        ASSERT_TRUE(waitUntil(
            [&] {
                return !viewer->images.busy() || viewer->images.startedLoads() - loadsBefore > 3 * c.loads;
            },
            "the list to settle or to run away"));
        EXPECT_EQ(viewer->images.startedLoads() - loadsBefore, c.loads);
        std::vector<int> held;
        for (int i = 0; i < viewer->images.count(); ++i)
            if (viewer->textures[static_cast<std::size_t>(i)]) held.push_back(i);
        EXPECT_EQ(held, c.held);

        // Still: more passes of the loading change nothing, and the widget stops asking for them.
        const int loads = viewer->images.startedLoads();
        const int released = viewer->images.releasedTextures();
        viewer->makeCurrent();
        for (int pass = 0; pass < 20; ++pass)
            EXPECT_FALSE(viewer->images.pump(std::chrono::milliseconds(30), maxTextureSize()));
        EXPECT_FALSE(viewer->images.busy());
        EXPECT_EQ(viewer->images.startedLoads(), loads);
        EXPECT_EQ(viewer->images.releasedTextures(), released);
        ASSERT_TRUE(waitUntil([&] { return !viewer->loadTimer->isActive(); }, "the load timer to stop"));
    }
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());
}

// One decoded image at a time: while the shown image's light figures are computing from its decoded pixels,
// no neighbour's decode starts; once they are done, the neighbours load.
TEST_F(NeighbourBudget, NoDecodeStartsWhileAnImagesLightFiguresAreComputing) {
    std::promise<void> figuresMayStart;
    viewer->images.holdStatisticsUntil(figuresMayStart.get_future().share());
    viewer->images.setBudgetBytes(std::size_t(64) << 20);
    const QStringList files{writeHdr("0.hdr", 256, 128), writeHdr("1.hdr", 256, 128), writeHdr("2.hdr", 256, 128)};
    const int loadsBefore = viewer->images.startedLoads();
    viewer->loadFiles(files);
    ASSERT_TRUE(waitUntil([&] { return viewer->hasImage(); }, "the shown image on the card"));
    ASSERT_TRUE(viewer->images.statisticsPending());

    viewer->makeCurrent();
    for (int pass = 0; pass < 20; ++pass)
        viewer->images.pump(std::chrono::milliseconds(30), maxTextureSize());
    EXPECT_EQ(viewer->images.startedLoads() - loadsBefore, 1) << "a neighbour's decode started";
    EXPECT_TRUE(viewer->images.busy()) << "the figures still to come keep the list busy";

    figuresMayStart.set_value();
    ASSERT_TRUE(waitForLoading(*viewer));
    EXPECT_EQ(viewer->images.startedLoads() - loadsBefore, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(viewer->textures[static_cast<std::size_t>(i)]) << "image " << i;
}

} // namespace
