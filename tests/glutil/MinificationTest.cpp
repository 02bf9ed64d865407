// Zoomed-out views through the real viewer shader against CPU references of a perfectly filtered
// picture: each screen pixel should show the average of what it covers, not one point of it.
#include "GLTestContext.h"
#include "Shader.h"
#include "Texture.h"
#include "ViewRendering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

constexpr double pi = 3.14159265358979323846;

class MinificationTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!mipLevelsUsable()) GTEST_SKIP() << "this GL keeps single-level sampling";
        shader = std::make_unique<Shader>("viewer", "");
    }
    void TearDown() override { shader.reset(); }

    std::vector<unsigned char> render(const TestImage& image, const ViewFrame& frame, int maxTextureSize = 16384) {
        Texture texture;
        image.uploadTo(texture, maxTextureSize);
        return renderFrame(*shader, texture, frame);
    }

    std::unique_ptr<Shader> shader;
};

// Independent random colours: detail at every frequency, the hardest case for aliasing.
TestImage noiseImage(int width, int height, bool rgbe, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(0.0, 0.9);
    TestImage image{width, height, rgbe, {}};
    for (int i = 0; i < width * height; ++i) {
        if (rgbe) {
            const auto texel = encodeRGBE(value(random), value(random), value(random));
            image.bytes.insert(image.bytes.end(), texel.begin(), texel.end());
        } else {
            for (int c = 0; c < 3; ++c) image.bytes.push_back(static_cast<unsigned char>(random() & 0xFF));
        }
    }
    return image;
}

ViewFrame viewOf(int width, int height, int projection, float zoom, bool rgbe) {
    ViewFrame frame;
    frame.width = width;
    frame.height = height;
    frame.projection = projection;
    frame.zoom = zoom;
    frame.exposureOffset = rgbe ? 0.0f : INFINITY;
    return frame;
}

TEST_F(MinificationTest, FlatViewShowsTheAverageOfWhatEachPixelCovers) {
    struct Case {
        float zoom;
        int viewWidth, viewHeight;
        bool aligned; // screen pixels cover whole texels of one level exactly
    } cases[] = {
        {0.25f, 64, 32, true},  // the image fills the view, 4 x 4 pixels per screen pixel
        {0.125f, 40, 24, true}, // 8 x 8, with black around
        {0.3f, 77, 38, false},  // between levels 1 and 2
        {0.17f, 50, 30, false}, // between levels 2 and 3
    };
    for (bool rgbe : {false, true}) {
        const TestImage image = noiseImage(256, 128, rgbe, 21);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (rgbe ? "RGBE" : "RGB") << " zoom " << c.zoom);
            const ViewFrame frame = viewOf(c.viewWidth, c.viewHeight, 0, c.zoom, rgbe);
            const auto actual = render(image, frame);
            const auto expected = areaAveragedFrame(image, frame);
            const double error = rmsDifference(actual, expected);
            const double pointError = rmsDifference(referenceFrame(image, frame), expected);
            if (c.aligned) {
                // Each screen pixel is one texel of a smaller level: its exact average, up to rounding.
                const FrameDifference difference = compareFrames(actual, expected, frame.width);
                EXPECT_LE(difference.largest, 3) << difference.describe();
            }
            // Between levels the blend of two levels is close to the true average; sampling one
            // point of the full-size image is not.
            EXPECT_LT(error, 0.4 * pointError) << "filtered " << error << ", point-sampled " << pointError;
        }
    }
}

TEST_F(MinificationTest, RectilinearViewApproachesTheSupersampledReference) {
    for (bool rgbe : {false, true}) {
        SCOPED_TRACE(rgbe ? "RGBE" : "RGB");
        const TestImage image = noiseImage(1024, 512, rgbe, 33);
        // 100 degrees over 80 pixels: about 3.5 image pixels per screen pixel at the centre.
        ViewFrame frame = viewOf(80, 60, 1, static_cast<float>(80 * 360.0 / (1024 * 100.0)), rgbe);
        frame.yaw = 20;
        frame.pitch = 15;
        const auto expected = supersampledFrame(image, frame, 8);
        const double error = rmsDifference(render(image, frame), expected);
        const double pointError = rmsDifference(referenceFrame(image, frame), expected);
        EXPECT_LT(error, 0.5 * pointError) << "filtered " << error << ", point-sampled " << pointError;
    }
}

// Rings whose frequency rises linearly with the radius, reaching 0.5 cycles per image pixel at the
// edge: cos(pi r^2 / 512), r from the centre of a 512 x 512 image.
TestImage zonePlate() {
    TestImage image{512, 512, false, {}};
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            const double dx = x + 0.5 - 256, dy = y + 0.5 - 256;
            const auto value =
                static_cast<unsigned char>(std::lround(127.5 + 127.0 * std::cos(pi * (dx * dx + dy * dy) / 512)));
            image.bytes.insert(image.bytes.end(), {value, value, value});
        }
    return image;
}

// Root mean square deviation from mid-grey over the screen pixels whose image position lies at a
// ring radius in [low, high).
double ringContrast(const std::vector<unsigned char>& frame, const ViewFrame& view, double low, double high) {
    double sum = 0;
    int count = 0;
    for (int j = 0; j < view.height; ++j)
        for (int i = 0; i < view.width; ++i) {
            const double x = (i + 0.5 - view.width / 2) / view.zoom, y = (j + 0.5 - view.height / 2) / view.zoom;
            const double r = std::hypot(x, y);
            if (r < low || r >= high) continue;
            const double d = frame[(static_cast<std::size_t>(j) * view.width + i) * 3] - 127.5;
            sum += d * d;
            ++count;
        }
    return count > 0 ? std::sqrt(sum / count) : 0.0;
}

TEST_F(MinificationTest, ZonePlateRingsBeyondTheScreenResolutionFadeToGreyInsteadOfAliasing) {
    const TestImage image = zonePlate();
    for (float zoom : {0.4f, 0.3f, 0.2f}) {
        SCOPED_TRACE(testing::Message() << "zoom " << zoom);
        const int size = static_cast<int>(std::ceil(512 * zoom));
        const ViewFrame frame = viewOf(size, size, 0, zoom, false);
        const auto actual = render(image, frame);
        const auto pointSampled = referenceFrame(image, frame);
        // The screen resolves 0.5 cycles per screen pixel, zoom / 2 per image pixel: radius 256 zoom.
        const double resolved = 256 * zoom;
        // Rings finer than the screen average out towards grey (a box average leaves some contrast
        // too, a filter a little sharper than the box a little more); sampling one point of the
        // image shows false rings at full strength there.
        const auto areaAveraged = areaAveragedFrame(image, frame);
        const double aliasing = ringContrast(actual, frame, 1.5 * resolved, 250);
        const double pointAliasing = ringContrast(pointSampled, frame, 1.5 * resolved, 250);
        EXPECT_LT(aliasing, ringContrast(areaAveraged, frame, 1.5 * resolved, 250) + 10);
        EXPECT_LT(aliasing, 0.5 * pointAliasing) << "point-sampled " << pointAliasing;
        // Rings well within the screen's resolution keep most of their contrast (127 / sqrt(2) = 90).
        EXPECT_GT(ringContrast(actual, frame, 0.0, 0.4 * resolved), 60);
        // And the whole picture stays close to the perfectly filtered one.
        const double error = rmsDifference(actual, areaAveraged);
        const double pointError = rmsDifference(pointSampled, areaAveraged);
        EXPECT_LT(error, 0.5 * pointError) << "filtered " << error << ", point-sampled " << pointError;
    }
}

// The image turned half way around: column x moves to x + width / 2.
TestImage turnedHalfway(const TestImage& image) {
    TestImage turned = image;
    const std::size_t c = static_cast<std::size_t>(image.components());
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            std::copy_n(
                image.pixel(x, y), c,
                turned.bytes.begin() +
                    static_cast<std::ptrdiff_t>(
                        (static_cast<std::size_t>(y) * image.width + (x + image.width / 2) % image.width) * c));
    return turned;
}

TEST_F(MinificationTest, EveryLevelJoinsAcrossTheTileBoundaryAndTheWrapAround) {
    // Two tiles of 256 x 256 when the maximum is 256: levels 0 to 8.
    for (bool rgbe : {false, true}) {
        const TestImage image = noiseImage(512, 256, rgbe, 5);
        const TestImage turned = turnedHalfway(image);
        for (float zoom : {1.0f, 0.7f, 0.5f, 0.35f, 0.25f, 0.125f, 0.0625f, 0.03f, 0.01f}) {
            for (int projection : {1, 2}) {
                SCOPED_TRACE(testing::Message()
                             << (rgbe ? "RGBE" : "RGB") << " zoom " << zoom << " projection " << projection);
                ViewFrame frame = viewOf(120, 90, projection, projection == 1 ? zoom * 2.0f : zoom, rgbe);
                frame.yaw = 0; // the tile boundary (longitude 0) runs through the middle
                frame.pitch = 30;
                const auto oneTile = render(image, frame);
                const auto twoTiles = render(image, frame, 256);
                const FrameDifference tiles = compareFrames(twoTiles, oneTile, frame.width);
                EXPECT_LE(tiles.largest, 1) << "tile boundary: " << tiles.describe();
                // Turned half way and looked at from the other side, the 360 degree seam lies where
                // the image was continuous: no difference may appear along it.
                ViewFrame opposite = frame;
                opposite.yaw = 180;
                const FrameDifference seam = compareFrames(render(turned, opposite), oneTile, frame.width);
                EXPECT_LE(seam.largest, 2) << "360 degree seam: " << seam.describe();
            }
        }
    }
}

// A panorama whose colour is the direction it shows: smooth everywhere, so a seam or a blot at a pole
// stands out.
TestImage directionImage(int width, int height) {
    TestImage image{width, height, false, {}};
    for (int v = 0; v < height; ++v)
        for (int u = 0; u < width; ++u) {
            const double lon = ((u + 0.5) / width - 0.5) * 2 * pi, lat = (0.5 - (v + 0.5) / height) * pi;
            for (double c : {std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)})
                image.bytes.push_back(static_cast<unsigned char>(std::lround((c + 1) * 127.5)));
        }
    return image;
}

TEST_F(MinificationTest, ZoomedOutPolesStayAsSmoothAsTheSky) {
    const TestImage image = directionImage(1024, 512);
    for (float pitch : {90.0f, -90.0f, 80.0f}) {
        for (int maximum : {512, 16384}) {
            SCOPED_TRACE(testing::Message() << "pitch " << pitch << " max " << maximum);
            // 150 degrees over 60 pixels: about 7 image pixels per screen pixel.
            ViewFrame frame = viewOf(60, 60, 1, static_cast<float>(60 * 360.0 / (1024 * 150.0)), false);
            frame.yaw = 37;
            frame.pitch = pitch;
            const auto actual = render(image, frame, maximum);
            const FrameDifference difference =
                compareFrames(actual, supersampledFrame(image, frame, 8), frame.width);
            EXPECT_LE(difference.largest, 6) << difference.describe();
        }
    }
}

} // namespace
