// The overlay's figures per channel, of the whole image and of an area dragged on the flat view, through
// the real widget with real events.

#include "ChannelFiguresJob.h"
#include "ViewerInputFixture.h"
#include "ViewerTestWindow.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

// A 10 x 4 RADIANCE picture whose mantissas are known at every pixel, with exponent 129: each value is
// (m + 0.5) / 128.
constexpr int fixtureWidth = 10;
constexpr int fixtureHeight = 4;

std::array<std::uint8_t, 3> mantissas(int x, int y) {
    return {static_cast<std::uint8_t>(10 * x + 15), static_cast<std::uint8_t>(100 + 10 * y),
            static_cast<std::uint8_t>(200 - 10 * x)};
}

double valueAt(int x, int y, int channel) {
    if (channel == 3)
        return 0.2126 * valueAt(x, y, 0) + 0.7152 * valueAt(x, y, 1) + 0.0722 * valueAt(x, y, 2);
    return (mantissas(x, y)[static_cast<std::size_t>(channel)] + 0.5) / 128;
}

// The expected line for columns x0..x1 and rows y0..y1, from the fixture's values.
QString expectedFigures(int x0, int y0, int x1, int y1) {
    QStringList parts;
    const char* names[] = {"R", "G", "B", "L"};
    for (int channel = 0; channel < 4; ++channel) {
        double lowest = std::numeric_limits<double>::max(), highest = 0, sum = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                lowest = std::min(lowest, valueAt(x, y, channel));
                highest = std::max(highest, valueAt(x, y, channel));
                sum += valueAt(x, y, channel);
            }
        const double mean = sum / ((x1 - x0 + 1) * (y1 - y0 + 1));
        parts << QString("%1 min %2 max %3 mean %4")
                     .arg(names[channel], QString::number(lowest, 'g', 4), QString::number(highest, 'g', 4),
                          QString::number(mean, 'g', 4));
    }
    return parts.join(" \u00b7 ");
}

class ChannelFiguresTest : public ViewerWindowTest {
protected:
    void showFixture() {
        std::vector<std::uint8_t> rgbe;
        for (int y = 0; y < fixtureHeight; ++y)
            for (int x = 0; x < fixtureWidth; ++x) {
                const auto m = mantissas(x, y);
                rgbe.insert(rgbe.end(), {m[0], m[1], m[2], 129});
            }
        fixtures::writeBytes(path("known.hdr"), fixtures::radianceFile(fixtureWidth, fixtureHeight, rgbe));
        viewer->onlyNamedFiles = true;
        ASSERT_TRUE(loadAndWait({path("known.hdr")}));
        ASSERT_TRUE(viewer->hasImage());
        ASSERT_EQ(viewer->projection, 0);
        sendKeyPress(*viewer, "i", Qt::Key_I);
        ASSERT_TRUE(viewer->showInfo);
    }

    // The overlay's lines of figures per channel (before they are wrapped to the window), once they have
    // come.
    QStringList overlayTexts() {
        frame();
        EXPECT_TRUE(waitUntil([&] { return viewer->channelFiguresJob && viewer->channelFiguresJob->ready(); },
                              "the figures per channel"));
        return viewer->overlayState(viewer->height()).channelFigures;
    }

    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, pos, viewer->mapTo(viewer->window(), pos), viewer->mapToGlobal(pos), button,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(viewer.get(), &event);
    }

    // The texel the readout names under a widget position.
    QPoint texelAt(QPoint pos) {
        viewer->pointerPos = QPointF(pos) + QPointF(0.5, 0.5);
        const std::optional<TexelSample> sample = viewer->sampleUnderPointer();
        EXPECT_TRUE(sample && sample->inside);
        return sample ? QPoint(sample->x, sample->y) : QPoint();
    }
};

} // namespace

TEST_F(ChannelFiguresTest, OverlayGivesMinMaxAndMeanPerChannelOfTheWholeImage) {
    showFixture();
    const QStringList texts = overlayTexts();
    EXPECT_TRUE(texts.contains("Whole image: " + expectedFigures(0, 0, fixtureWidth - 1, fixtureHeight - 1)))
        << texts.join("\n").toStdString();
    // An 8-bit image: its stored values, without luminance.
    writeJpeg("grey.jpg", 40, 20, QColor(90, 90, 90));
    ASSERT_TRUE(loadAndWait({path("grey.jpg")}));
    const QStringList jpegTexts = overlayTexts();
    const QString grey = jpegTexts.filter("Whole image: ").value(0);
    EXPECT_TRUE(grey.startsWith("Whole image: R min ")) << grey.toStdString();
    EXPECT_FALSE(grey.contains(" L min")) << grey.toStdString();
}

TEST_F(ChannelFiguresTest, KeyNThenADragOnTheFlatViewGivesTheAreasFigures) {
    showFixture();
    // The flat view fits the 10 x 4 image to the window's width (at least 160 x 64 pixels around the
    // centre), so both ends of the drag lie on it.
    ASSERT_GE(viewer->zoom, 16.0f);
    const QPoint centre(viewer->width() / 2, viewer->height() / 2);
    const QPoint from = centre + QPoint(-50, -10), to = centre + QPoint(60, 25);
    const QPoint first = texelAt(from), last = texelAt(to);
    ASSERT_LT(first.x(), last.x());
    ASSERT_LE(first.y(), last.y());
    const float yaw = viewer->yaw, pitch = viewer->pitch;

    sendKeyPress(*viewer, "n", Qt::Key_N);
    ASSERT_TRUE(viewer->areaFiguresMode);
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    // The drag picked the area instead of moving the picture.
    EXPECT_EQ(viewer->yaw, yaw);
    EXPECT_EQ(viewer->pitch, pitch);
    ASSERT_TRUE(viewer->figuresArea);

    const QStringList texts = overlayTexts();
    const QString area = QString("Area x %1 to %2, y %3 to %4 (%5 x %6 pixels): ")
                             .arg(first.x())
                             .arg(last.x())
                             .arg(first.y())
                             .arg(last.y())
                             .arg(last.x() - first.x() + 1)
                             .arg(last.y() - first.y() + 1);
    EXPECT_TRUE(texts.contains(area + expectedFigures(first.x(), first.y(), last.x(), last.y())))
        << texts.join("\n").toStdString();
    EXPECT_TRUE(texts.contains("Whole image: " + expectedFigures(0, 0, fixtureWidth - 1, fixtureHeight - 1)));

    // Off again: the whole image's figures alone, and a drag moves the picture again.
    sendKeyPress(*viewer, "n", Qt::Key_N);
    EXPECT_TRUE(overlayTexts().filter("Area").isEmpty());
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(viewer->figuresArea);
}
