// The list of open images beside the view, through the real window with real events: what its rows
// show, the filter, clicks and keys.

#include "ImageListPanel.h"
#include "ImageListModel.h"
#include "Thumbnail.h"
#include "ThumbnailMaker.h"
#include "ViewerInputFixture.h"
#include "ViewerWindow.h"

#include "FileFixtures.h"
#include "GLTestContext.h"
#include "LoadingWait.h"

#include <QHelpEvent>
#include <QIcon>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QToolTip>

namespace {

class ImageListPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        window = std::make_unique<ViewerWindow>();
        if (!window->viewer().isValid()) {
            if (runningInCI()) FAIL() << "No GL context available under CI";
            GTEST_SKIP() << "No GL context available";
        }
        window->resize(900, 500);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ModalBoxWatcher::instance().take();
        // Sorted by name: red_sky.jpg, blue_sea.jpg... in natural order below.
        fixtures::writeUniformJpeg(path("a_red_sky.jpg"), 256, 128, QColor(220, 30, 30));
        fixtures::writeUniformJpeg(path("b_green_field.jpg"), 128, 128, QColor(30, 200, 30));
        fixtures::writeBytes(path("c_broken.hdr"),
                             fixtures::uniformRadianceFile(64, 32, {1, 2, 3, 128}).substr(0, 100));
        fixtures::writeBytes(path("d_grey_sky.hdr"),
                             fixtures::uniformRadianceFile(48, 24, {128, 128, 128, 129}));
        fixtures::writeUniformJpeg(path("e_blue_sky.jpg"), 64, 32, QColor(30, 30, 220));
        ViewerWidget& viewer = window->viewer();
        viewer.loadFiles({folder.path()});
        ASSERT_TRUE(waitForLoading(viewer));
        ASSERT_EQ(viewer.images.count(), 5);
    }
    void TearDown() override {
        window.reset();
        ModalBoxWatcher::instance().take();
    }

    QString path(const QString& name) const { return folder.filePath(name); }
    ViewerWidget& viewer() { return window->viewer(); }
    ImageListPanel& panel() { return window->imageList(); }
    QAbstractItemModel& rows() { return *panel().filtered; }
    // The row of image `index` as the view shows it.
    QRect rowRect(int index) { return panel().view->visualRect(panel().rowOf(index)); }
    QVariant shown(int index, int role) { return panel().rowOf(index).data(role); }

    void click(int index, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QRect rect = rowRect(index);
        ASSERT_TRUE(rect.isValid()) << "image " << index << " has no row";
        QTest::mouseClick(panel().view->viewport(), Qt::LeftButton, modifiers, rect.center());
    }
    // Until every row painted has its thumbnail or knows its size.
    testing::AssertionResult waitForThumbnails() {
        panel().view->viewport()->repaint();
        return waitUntil([&] { return window->imageListModel().thumbnails().waiting() == 0; }, "thumbnails");
    }

    QTemporaryDir folder;
    std::unique_ptr<ViewerWindow> window;
};

// The centre pixel of a row's thumbnail as the list has it.
QColor thumbnailCentre(const QVariant& decoration) {
    const QImage image = decoration.value<QIcon>().pixmap(QSize(thumbnailSide, thumbnailSide)).toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

bool near(const QColor& colour, const QColor& expected, int tolerance = 12) {
    return std::abs(colour.red() - expected.red()) <= tolerance &&
           std::abs(colour.green() - expected.green()) <= tolerance &&
           std::abs(colour.blue() - expected.blue()) <= tolerance;
}

} // namespace

TEST_F(ImageListPanelTest, ShowsARowPerImageWithThumbnailSizeAndState) {
    ASSERT_TRUE(window->imageListShown());
    ASSERT_TRUE(waitForThumbnails());
    ASSERT_EQ(rows().rowCount(), 5);
    struct Row {
        int index;
        QString name;
        QString state;
        QColor thumbnail; // invalid: the placeholder (no picture to be had without decoding the file)
    };
    // The shown image and its neighbours were decoded; the others are read at a reduced scale (JPEG) or
    // only up to their header.
    const Row expected[] = {
        {0, "a_red_sky.jpg", "256 × 128", QColor(220, 30, 30)},
        {1, "b_green_field.jpg", "128 × 128", QColor(30, 200, 30)},
        {3, "d_grey_sky.hdr", "48 × 24", QColor()},
        {4, "e_blue_sky.jpg", "64 × 32", QColor(30, 30, 220)},
    };
    for (const Row& row : expected) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(shown(row.index, ImageListModel::FileNameRole).toString(), row.name);
        EXPECT_EQ(shown(row.index, ImageListModel::StateRole).toString(), row.state);
        EXPECT_EQ(shown(row.index, Qt::DisplayRole).toString(), row.name + "\n" + row.state);
        const QColor centre = thumbnailCentre(shown(row.index, Qt::DecorationRole));
        if (row.thumbnail.isValid())
            EXPECT_TRUE(near(centre, row.thumbnail)) << centre.name().toStdString();
        else
            EXPECT_TRUE(near(centre, QColor(64, 64, 64), 0)) << centre.name().toStdString();
    }
    // The list as drawn: the last row's thumbnail (a row not selected, drawn as it is) is blue.
    const QImage drawn = panel().view->viewport()->grab().toImage();
    const QRect last = rowRect(4);
    int blue = 0;
    for (int y = last.top(); y <= last.bottom(); ++y)
        for (int x = last.left(); x < last.left() + thumbnailSide; ++x)
            blue += near(drawn.pixelColor(x, y), QColor(30, 30, 220)) ? 1 : 0;
    EXPECT_GT(blue, thumbnailSide * thumbnailSide / 4);

    // Once shown, the HDR image has its picture too, from its decoding: value 1 shows as x / (1 + x).
    click(3);
    ASSERT_TRUE(waitForShown(viewer(), 3));
    ASSERT_TRUE(waitUntil(
        [&] {
            return shown(3, Qt::DecorationRole).isValid() &&
                   !near(thumbnailCentre(shown(3, Qt::DecorationRole)), QColor(64, 64, 64), 0);
        },
        "the HDR image's thumbnail"));
    EXPECT_TRUE(near(thumbnailCentre(shown(3, Qt::DecorationRole)), QColor(188, 188, 188), 3));
}

TEST_F(ImageListPanelTest, AFailedFileSaysSoWithItsReasonAsTheTooltip) {
    click(2);
    ASSERT_TRUE(waitForShown(viewer(), 2));
    const QString reason = viewer().images.failureText(2);
    ASSERT_FALSE(reason.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return shown(2, ImageListModel::FailedRole).toBool(); }, "the failed row"));
    EXPECT_TRUE(shown(2, ImageListModel::StateRole).toString().endsWith("could not be opened"));
    // The tooltip the view shows over the row.
    const QRect rect = rowRect(2);
    QHelpEvent help(QEvent::ToolTip, rect.center(), panel().view->viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(panel().view->viewport(), &help);
    ASSERT_TRUE(waitUntil([] { return QToolTip::isVisible(); }, "the tooltip"));
    EXPECT_EQ(QToolTip::text(), reason);
    QToolTip::hideText();
    // A good file's tooltip is its path.
    EXPECT_EQ(shown(0, Qt::ToolTipRole).toString(), path("a_red_sky.jpg"));
}

TEST_F(ImageListPanelTest, ClickShowsAndCtrlClickMakesTheReference) {
    click(4);
    ASSERT_TRUE(waitForShown(viewer(), 4));
    EXPECT_TRUE(window->windowTitle().startsWith("e_blue_sky.jpg")) << window->windowTitle().toStdString();

    // Ctrl+click: the reference, the shown image staying shown.
    click(1, Qt::ControlModifier);
    EXPECT_EQ(viewer().images.pinned(), 1);
    EXPECT_EQ(viewer().currentIndex, 4);
    EXPECT_TRUE(shown(1, ImageListModel::ReferenceRole).toBool());
    EXPECT_EQ(shown(1, ImageListModel::StateRole).toString(), "128 × 128 · reference");
    EXPECT_FALSE(shown(4, ImageListModel::ReferenceRole).toBool());
    EXPECT_TRUE(shown(1, Qt::FontRole).value<QFont>().bold());
    ASSERT_TRUE(waitForLoading(viewer()));
    EXPECT_TRUE(viewer().hasReference());
    EXPECT_TRUE(window->windowTitle().contains("reference: b_green_field.jpg"));

    // Another row takes the reference over; Ctrl+click on the reference ends the comparison.
    click(0, Qt::ControlModifier);
    EXPECT_EQ(viewer().images.pinned(), 0);
    EXPECT_FALSE(shown(1, ImageListModel::ReferenceRole).toBool());
    click(0, Qt::ControlModifier);
    EXPECT_EQ(viewer().images.pinned(), -1);
    EXPECT_FALSE(shown(0, ImageListModel::ReferenceRole).toBool());
    EXPECT_EQ(viewer().currentIndex, 4);

    // Stepping in the viewer moves the list's current row along.
    sendKeyPress(viewer(), ">", Qt::Key_Greater);
    EXPECT_EQ(viewer().currentIndex, 0);
    EXPECT_EQ(panel().view->currentIndex(), panel().rowOf(0));
}

TEST_F(ImageListPanelTest, FilterKeepsMatchingNamesAndKeysMoveThroughThem) {
    // Key / shows the list if hidden and gives the filter field the keys.
    sendKeyPress(viewer(), "l", Qt::Key_L);
    EXPECT_FALSE(window->imageListShown());
    sendKeyPress(viewer(), "/", Qt::Key_Slash);
    EXPECT_TRUE(window->imageListShown());
    EXPECT_EQ(window->focusWidget(), panel().filterField);

    QTest::keyClicks(panel().filterField, "SKY");
    ASSERT_EQ(rows().rowCount(), 3);
    QStringList kept;
    for (int row = 0; row < rows().rowCount(); ++row)
        kept << rows().index(row, 0).data(ImageListModel::FileNameRole).toString();
    EXPECT_EQ(kept, (QStringList{"a_red_sky.jpg", "d_grey_sky.hdr", "e_blue_sky.jpg"}));
    EXPECT_FALSE(panel().rowOf(1).isValid());

    // Down and Up from the filter field step through the rows kept, showing each.
    const struct {
        Qt::Key key;
        int shownIndex;
    } steps[] = {{Qt::Key_Down, 3}, {Qt::Key_Down, 4}, {Qt::Key_Down, 4}, {Qt::Key_Up, 3}, {Qt::Key_Up, 0}};
    // The shown image (0) is the current row: Down goes to the next row kept.
    ASSERT_EQ(viewer().currentIndex, 0);
    for (const auto& step : steps) {
        QTest::keyClick(panel().filterField, step.key);
        EXPECT_EQ(viewer().currentIndex, step.shownIndex)
            << "after " << QKeySequence(step.key).toString().toStdString();
    }
    // The same keys in the list itself; a key that is not the list's goes to the viewer.
    QTest::keyClick(panel().view, Qt::Key_End);
    EXPECT_EQ(viewer().currentIndex, 4);
    const bool showInfo = viewer().showInfo;
    QTest::keyClick(panel().view, Qt::Key_I);
    EXPECT_NE(viewer().showInfo, showInfo);

    // An empty filter keeps every row.
    panel().filterField->clear();
    EXPECT_EQ(rows().rowCount(), 5);
}

TEST_F(ImageListPanelTest, HiddenInFullScreenUntilAskedForThere) {
    ASSERT_TRUE(window->imageListShown());
    viewer().setFullscreen(true);
    ASSERT_TRUE(window->isFullScreen());
    EXPECT_FALSE(window->imageListShown());
    sendKeyPress(viewer(), "l", Qt::Key_L);
    EXPECT_TRUE(window->imageListShown());
    sendKeyPress(viewer(), "l", Qt::Key_L);
    viewer().setFullscreen(false);
    EXPECT_FALSE(window->isFullScreen());
    // Back in the window, the list is as it was before full screen.
    EXPECT_TRUE(window->imageListShown());
}
