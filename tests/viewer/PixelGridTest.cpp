// Pixels up close in the flat view, through the real widget and its zoom keys: crisp pixels and a grid
// from 8 screen pixels per image pixel, each pixel's stored values written inside it from 32, and neither
// below.
#include "ViewerInputFixture.h"

#include "ViewMath.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// A bright pixel (0.783, displayed light grey) and a dark one (about 0.008, displayed nearly black).
constexpr std::array<unsigned char, 4> bright{200, 200, 200, 128};
constexpr std::array<unsigned char, 4> dark{32, 16, 8, 124};

class PixelGridTest : public ViewerInputTest {
protected:
    // A 40 x 30 RGBE image in the flat view, centred: image pixel (20, 15) starts at widget pixel
    // (200, 150), and each pixel covers zoom x zoom widget pixels.
    void showImage(const std::function<std::array<unsigned char, 4>(int, int)>& pixel) {
        std::vector<unsigned char> bytes;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const auto rgbe = pixel(x, y);
                bytes.insert(bytes.end(), rgbe.begin(), rgbe.end());
            }
        widget.makeCurrent();
        auto texture = std::make_unique<Texture>();
        texture->upload(40, 30, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        texture->luminanceMean = 0.25;
        widget.textures.push_back(std::move(texture));
        widget.fileNames << "/pano/close.hdr";
        widget.currentIndex = 0;
        widget.projection = 0;
        widget.yaw = widget.pitch = 0;
        widget.exposure = 0;
    }
    QImage frame() {
        widget.updateGL();
        return widget.grabFrameBuffer();
    }
    QRgb at(const QImage& image, double x, double y) {
        const qreal ratio = widget.devicePixelRatioF();
        return image.pixel(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
    }
};

const struct ZoomCase {
    const char* key;
    float zoom;
    bool grid;
    bool values;
} zoomCases[] = {
    {"3", 4, false, false}, {"4", 8, true, false}, {"5", 16, true, false},
    {"6", 32, true, true},  {"7", 64, true, true},
};

TEST_F(PixelGridTest, CrispPixelsAndAGridFromZoomEightOnly) {
    ASSERT_TRUE(widget.isValid()) << "no GL context";
    // Columns alternate between the two values: filtering would blend them near each edge.
    showImage([](int x, int) { return x % 2 ? dark : bright; });
    for (const ZoomCase& c : zoomCases) {
        SCOPED_TRACE(std::string("zoom ") + c.key);
        ASSERT_TRUE(pressKey(c.key));
        ASSERT_EQ(widget.zoom, c.zoom);
        const QImage image = frame();
        EXPECT_EQ(widget.shownPixelGrid, c.grid);
        // Pixel 20 (bright) lies from x = 200 to 200 + zoom; its left neighbour is dark. Checked on a row
        // a third of the way into pixel row 15, clear of the value text and the horizontal grid line.
        const double row = 150 + c.zoom / 3 + 1;
        const QRgb centre = at(image, 200 + c.zoom / 2, row);
        const QRgb nearEdge = at(image, 201.5, row);
        const QRgb onLine = at(image, 200.5, row);
        if (c.grid) {
            // Crisp: one screen pixel from the edge already has the pixel's own colour; the grid's line
            // on the edge is neither.
            EXPECT_EQ(nearEdge, centre);
            EXPECT_NE(onLine, centre);
            EXPECT_GT(qGray(onLine), 40);
            EXPECT_LT(qGray(onLine), 215);
        } else {
            EXPECT_LT(qGray(onLine), qGray(centre) - 15) << "filtered towards the dark neighbour";
        }
    }
    // Not in the perspective view: the grid belongs to the flat one.
    widget.projection = 1;
    widget.setZoom(64);
    frame();
    EXPECT_FALSE(widget.shownPixelGrid);
}

TEST_F(PixelGridTest, EachPixelShowsItsStoredValuesFromZoomThirtyTwoLegiblyOverBrightAndDark) {
    ASSERT_TRUE(widget.isValid()) << "no GL context";
    showImage([](int x, int y) { return (x + y) % 2 ? dark : bright; });
    const auto decoded = [](const std::array<unsigned char, 4>& rgbe) {
        QStringList texts;
        for (int c = 0; c < 3; ++c)
            texts << QString::number(std::ldexp(rgbe[c] + 0.5, rgbe[3] - 136), 'g', 6);
        return texts;
    };
    ASSERT_EQ(decoded(bright), (QStringList{"0.783203", "0.783203", "0.783203"}));
    for (const ZoomCase& c : zoomCases) {
        SCOPED_TRACE(std::string("zoom ") + c.key);
        ASSERT_TRUE(pressKey(c.key));
        const QImage image = frame();
        if (!c.values) {
            EXPECT_TRUE(widget.shownPixelValues.empty());
        } else {
            // Every pixel the view shows, whole or cut by the edge, with its own values.
            const int across = static_cast<int>(std::ceil(200 / c.zoom)) * 2;
            const int down = static_cast<int>(std::ceil(150 / c.zoom)) * 2;
            EXPECT_EQ(widget.shownPixelValues.size(), static_cast<std::size_t>(across * down));
            for (const auto& shown : widget.shownPixelValues) {
                const int x = static_cast<int>(std::floor((shown.cell.left() - 200) / c.zoom)) + 20;
                const int y = static_cast<int>(std::floor((shown.cell.top() - 150) / c.zoom)) + 15;
                ASSERT_EQ(shown.texts, decoded((x + y) % 2 ? dark : bright)) << x << "," << y;
            }
        }
        // Inside pixels (20, 15), bright, and (21, 15), dark, away from the grid lines: text in the
        // colour that stands out, or none at all.
        for (const bool brightPixel : {true, false}) {
            const double left = brightPixel ? 200 : 200 + c.zoom;
            int darkest = 255, lightest = 0;
            for (double y = 152; y < 150 + c.zoom - 1; y += 0.5)
                for (double x = left + 2; x < left + c.zoom - 1; x += 0.5) {
                    darkest = std::min(darkest, qGray(at(image, x, y)));
                    lightest = std::max(lightest, qGray(at(image, x, y)));
                }
            if (!c.grid) continue; // filtered: not plain inside
            if (!c.values) {
                EXPECT_LE(lightest - darkest, 2) << (brightPixel ? "bright" : "dark") << " pixel is plain";
            } else if (brightPixel) {
                EXPECT_LT(darkest, 100) << "dark text on the bright pixel";
            } else {
                EXPECT_GT(lightest, 160) << "light text on the dark pixel";
            }
        }
    }
}

} // namespace
