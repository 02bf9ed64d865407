// The histogram, the key that turns to the brightest light and the overlay's box, through the real widget.
#include "ViewerTestWindow.h"

#include "HistogramLayout.h"
#include "Overlay.h"
#include "Texture.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using SphereReading = ViewerWindowTest;

constexpr double pi = 3.14159265358979323846;

bool isMarkYellow(QRgb pixel) {
    return qRed(pixel) >= 240 && qGreen(pixel) >= 190 && qGreen(pixel) <= 215 && qBlue(pixel) <= 20;
}

// Whether a column of the plot holds the yellow mark over most of its height (device pixels = widget
// pixels in these tests).
bool markedAt(const QImage& frame, const QRect& plot, int x) {
    int yellow = 0;
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        yellow += isMarkYellow(frame.pixel(x, y));
    return yellow > plot.height() / 2;
}

struct Direction {
    double x, y, z;
};

Direction fromAngles(double longitudeDegrees, double latitudeDegrees) {
    const double lon = longitudeDegrees * pi / 180, lat = latitudeDegrees * pi / 180;
    return {std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
}

// A dim panorama with one disc, 2^16 times brighter, of the given radius around a direction.
std::vector<std::uint8_t> discPanorama(int width, int height, double longitude, double latitude,
                                       double radius) {
    const Direction centre = fromAngles(longitude, latitude);
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Direction d = fromAngles(((x + 0.5) / width - 0.5) * 360, (0.5 - (y + 0.5) / height) * 180);
            const bool inside =
                d.x * centre.x + d.y * centre.y + d.z * centre.z >= std::cos(radius * pi / 180);
            const std::uint8_t level = static_cast<std::uint8_t>(60 + (x * 7 + y * 3) % 40);
            const std::array<std::uint8_t, 4> pixel =
                inside ? std::array<std::uint8_t, 4>{128, 128, 128, 145}
                       : std::array<std::uint8_t, 4>{level, level, level, 129};
            pixels.insert(pixels.end(), pixel.begin(), pixel.end());
        }
    return pixels;
}

// The histogram of a panorama in two levels 10 stops apart, with the black and white points of the
// exposure marked where the exposure puts them, and moved by the exposure keys.
TEST_F(SphereReading, HistogramMarksTheExposuresRange) {
    constexpr int width = 256, height = 128;
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::array<std::uint8_t, 4> pixel{128, 128, 128, std::uint8_t(y < 32 ? 139 : 129)};
            pixels.insert(pixels.end(), pixel.begin(), pixel.end());
        }
    fixtures::writeBytes(path("levels.hdr"), fixtures::radianceFile(width, height, pixels));
    viewer->onlyNamedFiles = true;
    ASSERT_TRUE(loadAndWait({path("levels.hdr")}));
    ASSERT_TRUE(viewer->hasImage());
    viewer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer.get()));
    QTest::keyClick(viewer.get(), 'H', Qt::ShiftModifier);
    ASSERT_TRUE(viewer->showHistogram);
    EXPECT_TRUE(viewer->histogramAction->isChecked());

    const Texture& texture = viewer->currentTexture();
    for (const float exposure : {0.0f, 0.5f, 1.0f, -2.0f}) {
        SCOPED_TRACE("exposure " + std::to_string(exposure));
        while (viewer->exposure < exposure)
            QTest::keyClick(viewer.get(), '.');
        while (viewer->exposure > exposure)
            QTest::keyClick(viewer.get(), ',');
        ASSERT_EQ(viewer->exposure, exposure);
        // White is the luminance the program scales to 1: the mean exponent's 2^mean lands 2 stops
        // below it at exposure 0. Black is the luminance that rounds to the first 8-bit step of sRGB.
        const double white = std::log2(texture.luminanceMean) + 2 - exposure;
        const double black = white + std::log2(0.5 / 255 / 12.92);
        const HistogramLayout layout = histogramLayout(texture.sphere->statistics()->histogram, black, white,
                                                       viewer->width(), viewer->height());
        const QImage shown = frame();
        EXPECT_TRUE(markedAt(shown, layout.plot, static_cast<int>(std::lround(layout.xOfStop(white)))));
        EXPECT_TRUE(markedAt(shown, layout.plot, static_cast<int>(std::lround(layout.xOfStop(black)))));
        EXPECT_FALSE(
            markedAt(shown, layout.plot, static_cast<int>(std::lround(layout.xOfStop(white + 0.5)))));
        EXPECT_FALSE(
            markedAt(shown, layout.plot, static_cast<int>(std::lround(layout.xOfStop(white - 0.5)))));
        // The two levels' bars stand on the plot's floor; between them the box is empty.
        const int floor = layout.plot.bottom();
        for (const double level : {std::log2(1.00390625), std::log2(1.00390625) + 10}) {
            const QRgb bar = shown.pixel(static_cast<int>(layout.xOfStop(level + 0.06)), floor);
            EXPECT_GE(qGray(bar), 120) << level;
        }
        EXPECT_LE(qGray(shown.pixel(static_cast<int>(layout.xOfStop(std::log2(1.00390625) + 8.5)), floor)),
                  100);
    }

    QTest::keyClick(viewer.get(), 'H', Qt::ShiftModifier);
    EXPECT_FALSE(viewer->showHistogram);
}

// The key turns the view so that the disc is at the centre of the window, in every projection.
TEST_F(SphereReading, KeyTurnsTheViewToTheBrightestLight) {
    constexpr int width = 512, height = 256;
    constexpr double longitude = 70, latitude = 25;
    fixtures::writeBytes(
        path("disc.hdr"),
        fixtures::radianceFile(width, height, discPanorama(width, height, longitude, latitude, 4)));
    viewer->onlyNamedFiles = true;
    ASSERT_TRUE(loadAndWait({path("disc.hdr")}));
    ASSERT_TRUE(viewer->hasImage());
    viewer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer.get()));
    struct Case {
        const char* keys;
        int projection;
    };
    for (const Case& c : {Case{"", 1}, Case{"s", 2}, Case{"pp", 0}, Case{"p", 1}}) {
        SCOPED_TRACE("projection " + std::to_string(c.projection));
        for (const char* key = c.keys; *key; ++key)
            QTest::keyClick(viewer.get(), *key);
        QTest::keyClick(viewer.get(), '0');
        ASSERT_EQ(viewer->projection, c.projection);
        const QPoint centre(viewer->width() / 2, viewer->height() / 2);
        EXPECT_LT(qGray(frame().pixel(centre)), 250);
        QTest::keyClick(viewer.get(), 'S', Qt::ShiftModifier);
        const QImage turned = frame();
        EXPECT_EQ(turned.pixel(centre), qRgb(255, 255, 255));
        if (c.projection != 0) {
            EXPECT_NEAR(viewer->yaw, -longitude, 0.2);
            EXPECT_NEAR(viewer->pitch, latitude, 0.2);
        }
    }
}

// The overlay's lines lie on a half-transparent box: the picture around the text is darkened.
// The histogram stays clear of the information overlay (a long file path along the top, figures along the
// bottom) and of the readout, at several window sizes: in the top right corner where nothing is there,
// else below or beside the text.
TEST_F(SphereReading, HistogramKeepsClearOfTheOverlayAndTheReadout) {
    const QString name = "a_panorama_with_a_rather_long_name_taken_on_the_roof_at_noon_under_a_clear_sky.hdr";
    fixtures::writeBytes(path(name), fixtures::radianceFile(256, 128, discPanorama(256, 128, 30, 40, 5)));
    viewer->onlyNamedFiles = true;
    ASSERT_TRUE(loadAndWait({path(name)}));
    ASSERT_TRUE(viewer->hasImage());
    viewer->showInfo = true;
    viewer->showReadout = true;
    viewer->setHistogram(true);
    const QSize sizes[] = {{1800, 700}, {1300, 800}, {900, 600}, {640, 480}, {520, 700}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        viewer->resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->size() == size; }));
        QMouseEvent move(QEvent::MouseMove, QPointF(size.width() / 2.0, size.height() / 2.0), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewer.get(), &move);
        frame();
        ASSERT_FALSE(viewer->shownTextBoxes.empty());
        ASSERT_FALSE(viewer->shownReadoutBoxes.empty());
        const QRect histogram = viewer->shownHistogramBox;
        ASSERT_FALSE(histogram.isEmpty());
        EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(histogram));
        for (const auto* boxes : {&viewer->shownTextBoxes, &viewer->shownReadoutBoxes})
            for (const QRect& box : *boxes)
                EXPECT_FALSE(histogram.intersects(box))
                    << "histogram " << histogram.x() << "," << histogram.y() << " " << histogram.width()
                    << "x" << histogram.height() << " covers " << box.x() << "," << box.y() << " "
                    << box.width() << "x" << box.height();
        // Where the path line ends short of it, the box keeps its place in the corner.
        const int pathRight =
            std::max_element(viewer->shownTextBoxes.begin(), viewer->shownTextBoxes.end(),
                             [](const QRect& a, const QRect& b) { return a.top() > b.top(); })
                ->right();
        if (pathRight < size.width() - 480) {
            EXPECT_EQ(histogram.topRight(), QPoint(size.width() - 11, 10));
        }
    }
}

TEST_F(SphereReading, OverlayTextLiesOnAShadedBox) {
    writeHdr("grey.hdr", 256, 128, {128, 128, 128, 129});
    viewer->onlyNamedFiles = true;
    ASSERT_TRUE(loadAndWait({path("grey.hdr")}));
    ASSERT_TRUE(viewer->hasImage());
    const QImage plain = frame();
    QTest::keyClick(viewer.get(), 'i');
    ASSERT_TRUE(viewer->showInfo);
    const QImage withOverlay = frame();
    // Just left of the bottom line's text, above its baseline: box, no glyph.
    const QFontMetrics metrics{QFont()};
    const QPoint probe(10 - 2, viewer->height() - 20 - metrics.ascent() / 2);
    const int before = qGray(plain.pixel(probe));
    ASSERT_GT(before, 60);
    EXPECT_NEAR(qGray(withOverlay.pixel(probe)), before * 0.45, 4);
    // Beyond the lines' right end the picture is untouched.
    const QPoint clear(viewer->width() - 5, 30);
    EXPECT_EQ(withOverlay.pixel(clear), plain.pixel(clear));
}

} // namespace
