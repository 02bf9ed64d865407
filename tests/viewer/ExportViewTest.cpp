// Saving the view through the real widget: the PNG is the window's picture, the OpenEXR holds the image's
// linear values at the directions each pixel shows, at another size with the same field of view.
#include "ViewerInputFixture.h"

#include "FloatToRgbe.h"
#include "PanoramaTexture.h"
#include "ViewDirections.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <QTemporaryDir>

#include <array>
#include <vector>

namespace {

// Half a degree per texel in both directions: 360 / 720 and 180 / 360.
constexpr int panoramaWidth = 720;
constexpr int panoramaHeight = 360;

// The panorama's linear value in direction d: affine in the direction, from 2 to 6 per channel (well
// above what a display shows).
std::array<double, 3> valueAt(Direction d) {
    // Expects a unit vector: components from -1 to 1 then give 4 * 0.5 = 2 up to 4 * 1.5 = 6. The
    // values vary smoothly, so interpolating between texels adds little error, and they stay clear
    // of zero, which keeps a relative tolerance meaningful.
    return {4 * (1 + 0.5 * d.x), 4 * (1 + 0.5 * d.y), 4 * (1 + 0.5 * d.z)};
}

class ExportViewTest : public ViewerInputTest {
protected:
    void SetUp() override {
        ViewerInputTest::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so it has to be checked
        // here before the widget is used.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(widget.isValid()) << "no GL context";
        ASSERT_TRUE(folder.isValid());
        std::vector<unsigned char> texels;
        for (int y = 0; y < panoramaHeight; ++y)
            for (int x = 0; x < panoramaWidth; ++x) {
                // Angles are taken at texel centres: column 0 lies at 0.25 - 180 = -179.75
                // degrees, row 0 at 90 - 0.25 = 89.75, just below the pole.
                const auto v = valueAt(fromAngles((x + 0.5) / panoramaWidth * 360 - 180,
                                                  90 - (y + 0.5) / panoramaHeight * 180));
                // Four bytes per texel, appended row by row from the top.
                const auto rgbe = floatToRgbe(float(v[0]), float(v[1]), float(v[2]));
                texels.insert(texels.end(), rgbe.begin(), rgbe.end());
            }
        showRgbePanorama(widget, panoramaWidth, panoramaHeight, texels, 4);
        showFirstImage();
    }

    void look(int projection, float yaw, float pitch, float fieldOfView) {
        lookAt(widget, projection, yaw, pitch, fieldOfView);
    }

    QTemporaryDir folder;
};

TEST_F(ExportViewTest, PngAtTheWindowsSizeIsTheWindowsPicture) {
    // The export is asked for widget pixels while the grabbed frame has device pixels; at another
    // ratio the two pictures differ in size and cannot be compared pixel by pixel.
    if (widget.devicePixelRatioF() != 1) GTEST_SKIP() << "the window has more device pixels than widget pixels";
    // Projections 1 to 5 once each, with tone mapping and exposure varied as well, since the PNG
    // has to carry both.
    const struct {
        int projection;
        float yaw, pitch, fieldOfView;
        bool toneMapped;
        float exposure;
    } views[] = {{1, 20, 10, 90, false, 0}, {3, 30, -90, 250, true, 1}, {4, -40, 15, 300, false, -1},
                 {5, 100, 5, 150, true, 0},  {2, 0, 0, 360, false, 2}};
    for (const auto& view : views) {
        SCOPED_TRACE(testing::Message() << "projection " << view.projection);
        look(view.projection, view.yaw, view.pitch, view.fieldOfView);
        widget.tonemapAction->setChecked(view.toneMapped);
        widget.exposure = view.exposure;
        widget.updateGL();
        // Both pictures are brought to one format, so that only colours are compared and not the
        // storage or alpha of the source.
        const QImage window = widget.grabFrameBuffer().convertToFormat(QImage::Format_RGB32);
        const QString file = folder.filePath("view.png");
        widget.exportView(file, viewWidth, viewHeight);
        const QImage saved = QImage(file).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(saved.size(), window.size());
        // Counted over the whole picture, so a mismatch gives one failure with its extent instead
        // of one per pixel.
        int differing = 0;
        for (int y = 0; y < window.height(); ++y)
            for (int x = 0; x < window.width(); ++x)
                differing += saved.pixel(x, y) != window.pixel(x, y);
        EXPECT_EQ(differing, 0);
        // The window is still drawn as before.
        EXPECT_EQ(widget.grabFrameBuffer().convertToFormat(QImage::Format_RGB32), window);
    }
}

TEST_F(ExportViewTest, ExrHoldsTheImagesLinearValuesAtEachPixelsDirectionAtAnySize) {
    // Sizes narrower and wider in shape than one another, so that a mix-up of width and height
    // would show. The last view, at 360 degrees, is the one that must leave pixels without a
    // direction.
    const struct {
        int projection;
        float yaw, pitch, fieldOfView;
        int width, height;
    } views[] = {{3, 30, -10, 90, 200, 150}, {5, -60, 20, 120, 320, 120}, {4, 170, -30, 100, 240, 240},
                 {4, 0, 0, 360, 160, 120}};
    for (const auto& view : views) {
        SCOPED_TRACE(testing::Message() << "projection " << view.projection << " " << view.width << "x"
                                        << view.height);
        look(view.projection, view.yaw, view.pitch, view.fieldOfView);
        widget.exposure = 3; // the exposure does not reach the values
        const QString file = folder.filePath("view.exr");
        widget.exportView(file, view.width, view.height);

        Imf::InputFile input(file.toStdString().c_str());
        // The data window's bounds are inclusive, hence the + 1 in the sizes below.
        const Imath::Box2i window = input.header().dataWindow();
        ASSERT_EQ(window.max.x - window.min.x + 1, view.width);
        ASSERT_EQ(window.max.y - window.min.y + 1, view.height);
        std::vector<float> pixels(static_cast<std::size_t>(view.width) * view.height * 4);
        Imf::FrameBuffer frame;
        const char* const names[4] = {"R", "G", "B", "A"};
        // The channels are read interleaved: channel c starts at float c, the next pixel follows
        // 16 bytes on and the next row 16 * width bytes on, for example 3200 at a width of 200.
        for (std::size_t c = 0; c < 4; ++c)
            frame.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(pixels.data() + c),
                                              4 * sizeof(float), 4 * sizeof(float) * view.width));
        input.setFrameBuffer(frame);
        input.readPixels(window.min.y, window.max.y);

        // The same field of view across the file's width: zoom scaled by the widths' ratio.
        const float zoom = widget.zoom * view.width / viewWidth;
        int compared = 0, outside = 0;
        double largest = 0;
        // Every fifth pixel in both directions: the smallest file, 160 x 120, still gives 32 * 24
        // = 768 samples, well above the 200 demanded below even when some fall outside.
        for (int y = 0; y < view.height; y += 5)
            for (int x = 0; x < view.width; x += 5) {
                const float* p = &pixels[(static_cast<std::size_t>(y) * view.width + x) * 4];
                const std::optional<Direction> d =
                    expectedDirection(view.projection, view.yaw, view.pitch, zoom, QSize(view.width, view.height),
                                      QSize(panoramaWidth, panoramaHeight), x, y);
                if (!d) {
                    // A pixel that shows no part of the sphere is marked by alpha 0; its colour is
                    // not checked.
                    EXPECT_EQ(p[3], 0.0f) << x << "," << y;
                    ++outside;
                    continue;
                }
                // The direction may have any length, while valueAt needs a unit vector.
                const double length = std::sqrt(d->x * d->x + d->y * d->y + d->z * d->z);
                const auto expected = valueAt(*d * (1 / length));
                ASSERT_EQ(p[3], 1.0f) << x << "," << y;
                for (std::size_t c = 0; c < 3; ++c) {
                    // Three percent leaves room for filtering and for RGBE's shared exponent: with
                    // the largest channel between 4 and 8 a step is 8 / 256 = 0.03125, about 1.6 %
                    // of a channel near 2.
                    EXPECT_NEAR(p[c], expected[c], 0.03 * expected[c]) << x << "," << y << " channel " << c;
                    largest = std::max(largest, double(p[c]));
                }
                ++compared;
            }
        EXPECT_GT(compared, 200);
        // A picture limited to the display's range would stop at 1, so a value above 4.5 shows
        // that the linear values got through.
        EXPECT_GT(largest, 4.5) << "unclipped";
        if (view.fieldOfView == 360) {
            EXPECT_GT(outside, 0) << "the corners outside the circle";
        }
    }
}

TEST_F(ExportViewTest, AnotherEndingOrAnImpossibleSizeIsRefusedWithAReason) {
    // Each case breaks one rule only, so the reason found can come from no other: a wrong ending
    // with a valid size, then a width below and a height above the limits.
    const struct {
        const char* name;
        int width, height;
        const char* reason;
    } cases[] = {{"view.jpg", 100, 100, "does not end in .png or .exr"},
                 {"view.png", 0, 100, "is not between 1 and 16384"},
                 {"view.exr", 100, 20000, "is not between 1 and 16384"}};
    for (const auto& c : cases) {
        const QString file = folder.filePath(c.name);
        try {
            widget.exportView(file, c.width, c.height);
            // Reached only if the export did not throw. An exception of a type other than
            // runtime_error passes the handler and fails the test through the framework.
            ADD_FAILURE() << c.name << " " << c.width << "x" << c.height << " was written";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
        // The refusal must also leave no file behind, not even an empty one. The names differ
        // between the cases and the folder is new for the test, so a file found here comes from
        // this export.
        EXPECT_FALSE(QFile::exists(file)) << c.name;
    }
}

} // namespace
