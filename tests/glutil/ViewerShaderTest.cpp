#include "GLTestContext.h"
#include "Shader.h"
#include "Texture.h"
#include "ViewRendering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>

namespace {

class ViewerShaderTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        testing::internal::CaptureStderr();
        shader = std::make_unique<Shader>("viewer", "");
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(log, "") << "the viewer shader must build without any diagnostic";
    }
    void TearDown() override { shader.reset(); }

    // Renders and compares with the CPU reference; saves both frames when they differ too much.
    void expectMatchesReference(const TestImage& image, const ViewFrame& frame, int tolerance, int maxTextureSize,
                                const char* name) {
        Texture texture;
        image.uploadTo(texture, maxTextureSize);
        const auto actual = renderFrame(*shader, texture, frame);
        const auto expected = referenceFrame(image, frame);
        const FrameDifference difference = compareFrames(actual, expected, frame.width);
        EXPECT_LE(difference.largest, tolerance) << name << ": " << difference.describe();
        if (difference.largest > tolerance) {
            writePPM(std::string("/tmp/") + name + "_actual.ppm", actual, frame.width, frame.height);
            writePPM(std::string("/tmp/") + name + "_expected.ppm", expected, frame.width, frame.height);
        }
    }

    std::unique_ptr<Shader> shader;
};

TestImage noiseImage(int width, int height, bool rgbe, unsigned seed) {
    std::mt19937 random(seed);
    TestImage image{width, height, rgbe, {}};
    for (int i = 0; i < width * height; ++i) {
        if (rgbe) {
            std::uniform_real_distribution<double> value(0.0, 0.9);
            const auto texel = encodeRGBE(value(random), value(random), value(random));
            image.bytes.insert(image.bytes.end(), texel.begin(), texel.end());
        } else {
            for (int c = 0; c < 3; ++c) image.bytes.push_back(static_cast<unsigned char>(random() & 0xFF));
        }
    }
    return image;
}

constexpr double pi = 3.14159265358979323846;

struct Direction {
    double x, y, z;
};

// Longitude grows to the right of the image, 0 at its centre column; latitude 90 at the top row.
// In this frame x points to longitude 90, y up, z to longitude 0.
Direction fromAngles(double longitudeDegrees, double latitudeDegrees) {
    const double lon = longitudeDegrees * pi / 180, lat = latitudeDegrees * pi / 180;
    return {std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
}

double angleBetween(Direction a, Direction b) {
    const double dot = a.x * b.x + a.y * b.y + a.z * b.z;
    const double la = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z), lb = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    return std::acos(std::clamp(dot / (la * lb), -1.0, 1.0)) * 180 / pi;
}

// A panorama whose colour at each pixel encodes the direction of that pixel, so that a rendered pixel
// tells which direction it shows.
TestImage directionImage(int width, int height) {
    TestImage image{width, height, false, {}};
    for (int v = 0; v < height; ++v)
        for (int u = 0; u < width; ++u) {
            const Direction d = fromAngles(((u + 0.5) / width - 0.5) * 360, (0.5 - (v + 0.5) / height) * 180);
            for (double c : {d.x, d.y, d.z}) image.bytes.push_back(static_cast<unsigned char>(std::lround((c + 1) * 127.5)));
        }
    return image;
}

Direction shownDirection(const std::vector<unsigned char>& frame, int width, int x, int y) {
    const unsigned char* p = frame.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    return {p[0] / 127.5 - 1, p[1] / 127.5 - 1, p[2] / 127.5 - 1};
}

// Zoom that gives projection 1 the horizontal field of view fieldOfView (degrees).
float zoomForFieldOfView(int viewportWidth, int imageWidth, double fieldOfView) {
    return static_cast<float>(viewportWidth * 360.0 / (imageWidth * fieldOfView));
}

TEST_F(ViewerShaderTest, FlatViewAtZoomOneReproducesTheImagePixels) {
    struct Case {
        int imageWidth, imageHeight, viewWidth, viewHeight;
        float yaw, pitch;
        int maximum;
    } cases[] = {
        {61, 37, 80, 50, 3, -2, 16384}, // odd image, even view, panned
        {50, 40, 50, 40, 0, 0, 16384},  // image fills the view
        {64, 32, 41, 27, -5, 4, 32},    // two tiles, odd view
        {65, 32, 80, 40, 0, 0, 33},     // two tiles of 33 sharing the middle column, the last one shown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.imageWidth << "x" << c.imageHeight << " in " << c.viewWidth << "x"
                                        << c.viewHeight);
        const TestImage image = noiseImage(c.imageWidth, c.imageHeight, false, 7);
        Texture texture;
        image.uploadTo(texture, c.maximum);
        ViewFrame frame;
        frame.width = c.viewWidth;
        frame.height = c.viewHeight;
        frame.yaw = c.yaw;
        frame.pitch = c.pitch;
        frame.exposureOffset = INFINITY; // what an 8-bit image gets
        const auto actual = renderFrame(*shader, texture, frame);
        // Image centre on view centre (both rounded down), then shifted right by yaw and down by pitch.
        std::vector<unsigned char> expected(actual.size(), 0);
        for (int y = 0; y < c.viewHeight; ++y)
            for (int x = 0; x < c.viewWidth; ++x) {
                const int u = x - c.viewWidth / 2 + c.imageWidth / 2 - static_cast<int>(c.yaw);
                const int v = y - c.viewHeight / 2 + c.imageHeight / 2 - static_cast<int>(c.pitch);
                if (u < 0 || v < 0 || u >= c.imageWidth || v >= c.imageHeight) continue;
                std::copy_n(image.pixel(u, v), 3, expected.begin() + (static_cast<std::ptrdiff_t>(y) * c.viewWidth + x) * 3);
            }
        EXPECT_EQ(compareFrames(actual, expected, c.viewWidth).largest, 0)
            << compareFrames(actual, expected, c.viewWidth).describe();
    }
}

TEST_F(ViewerShaderTest, MagnifiedImagesAreInterpolatedAfterDecoding) {
    // Nearest-sampled RGBE texels must come out as smooth as linearly filtered 8-bit ones.
    for (bool rgbe : {false, true}) {
        SCOPED_TRACE(rgbe ? "RGBE" : "RGB");
        const TestImage image = noiseImage(24, 16, rgbe, 3);
        ViewFrame frame;
        frame.width = 90;
        frame.height = 70;
        frame.zoom = 4.7f;
        frame.yaw = 1.3f;
        frame.pitch = -0.6f;
        frame.exposureOffset = rgbe ? 0.0f : INFINITY;
        expectMatchesReference(image, frame, 2, 16384, rgbe ? "magnified_rgbe" : "magnified_rgb");
    }
}

TEST_F(ViewerShaderTest, RectilinearViewLooksAtYawAndPitch) {
    const TestImage image = directionImage(720, 360);
    Texture texture;
    image.uploadTo(texture, 16384);
    const float angles[][2] = {{0, 0}, {90, 0}, {-135, 30}, {200, -60}, {45, 85}};
    for (const auto& angle : angles) {
        ViewFrame frame;
        frame.width = 101;
        frame.height = 81;
        frame.projection = 1;
        frame.yaw = angle[0];
        frame.pitch = angle[1];
        frame.zoom = zoomForFieldOfView(frame.width, image.width, 60);
        const auto actual = renderFrame(*shader, texture, frame);
        // Dragging to the right raises yaw and moves the scene with the pointer, so the view turns left.
        EXPECT_LT(angleBetween(shownDirection(actual, frame.width, 50, 40), fromAngles(-angle[0], angle[1])), 1.5)
            << "yaw " << angle[0] << ", pitch " << angle[1];
    }
}

TEST_F(ViewerShaderTest, RectilinearFieldOfViewFollowsTheZoom) {
    const TestImage image = directionImage(720, 360);
    Texture texture;
    image.uploadTo(texture, 16384);
    for (double fieldOfView : {30.0, 90.0, 120.0}) {
        ViewFrame frame;
        frame.width = 201;
        frame.height = 101;
        frame.projection = 1;
        frame.yaw = -20;
        frame.zoom = zoomForFieldOfView(frame.width, image.width, fieldOfView);
        const auto actual = renderFrame(*shader, texture, frame);
        const Direction centre = shownDirection(actual, frame.width, 100, 50);
        // Edge pixel centres lie half a pixel inside the edges of the field of view.
        const double focalLength = frame.width / 2.0 / std::tan(fieldOfView / 2 * pi / 180);
        const double expected = std::atan((frame.width / 2.0 - 0.5) / focalLength) * 180 / pi;
        const Direction left = shownDirection(actual, frame.width, 0, 50);
        const Direction right = shownDirection(actual, frame.width, frame.width - 1, 50);
        EXPECT_NEAR(angleBetween(left, centre), expected, 1.0) << fieldOfView;
        EXPECT_NEAR(angleBetween(right, centre), expected, 1.0) << fieldOfView;
        // The right edge shows larger longitudes: the view is not mirrored.
        EXPECT_LT(angleBetween(right, fromAngles(20 + expected, 0)), 1.5) << fieldOfView;
    }
}

// Least-squares line through (t, s) points; returns the largest distance of a point from it.
double straightnessError(const std::vector<std::pair<double, double>>& points, double* valueAtMiddle, double middle) {
    double st = 0, ss = 0, stt = 0, sts = 0;
    for (const auto& [t, s] : points) {
        st += t;
        ss += s;
        stt += t * t;
        sts += t * s;
    }
    const double n = static_cast<double>(points.size());
    const double slope = (n * sts - st * ss) / (n * stt - st * st), offset = (ss - slope * st) / n;
    double worst = 0;
    for (const auto& [t, s] : points) worst = std::max(worst, std::abs(s - (slope * t + offset)));
    *valueAtMiddle = slope * middle + offset;
    return worst;
}

TEST_F(ViewerShaderTest, RectilinearViewKeepsGreatCirclesStraight) {
    // Black panorama with the equator in red and the meridian of longitude 30 in green.
    TestImage image{1024, 512, false, std::vector<unsigned char>(1024 * 512 * 3, 0)};
    for (int u = 0; u < 1024; ++u)
        for (int v : {255, 256}) image.bytes[(static_cast<std::size_t>(v) * 1024 + u) * 3] = 255;
    const int meridian = static_cast<int>((30.0 / 360 + 0.5) * 1024); // column 597, centre at 30.1 degrees
    for (int v = 40; v < 472; ++v)
        for (int u : {meridian - 1, meridian, meridian + 1})
            image.bytes[(static_cast<std::size_t>(v) * 1024 + u) * 3 + 1] = 255;
    Texture texture;
    image.uploadTo(texture, 16384);

    ViewFrame frame;
    frame.width = 301;
    frame.height = 201;
    frame.projection = 1;
    frame.yaw = -20;
    frame.pitch = 25;
    frame.zoom = zoomForFieldOfView(frame.width, image.width, 100);
    const auto actual = renderFrame(*shader, texture, frame);

    // Centroid of each channel's line across every column (red) or row (green).
    std::vector<std::pair<double, double>> equator, meridianLine;
    for (int x = 0; x < frame.width; ++x) {
        double sum = 0, weighted = 0;
        for (int y = 0; y < frame.height; ++y) {
            const double w = actual[(static_cast<std::size_t>(y) * frame.width + x) * 3];
            sum += w;
            weighted += w * (y + 0.5);
        }
        if (sum > 200) equator.emplace_back(x + 0.5, weighted / sum);
    }
    for (int y = 0; y < frame.height; ++y) {
        double sum = 0, weighted = 0;
        for (int x = 0; x < frame.width; ++x) {
            const double w = actual[(static_cast<std::size_t>(y) * frame.width + x) * 3 + 1];
            sum += w;
            weighted += w * (x + 0.5);
        }
        if (sum > 200) meridianLine.emplace_back(y + 0.5, weighted / sum);
    }
    ASSERT_EQ(equator.size(), static_cast<std::size_t>(frame.width)) << "the equator crosses the whole view";
    ASSERT_GT(meridianLine.size(), 150u);
    double equatorAtCentre = 0, meridianAtCentre = 0;
    EXPECT_LT(straightnessError(equator, &equatorAtCentre, frame.width / 2.0), 0.35);
    EXPECT_LT(straightnessError(meridianLine, &meridianAtCentre, frame.height / 2.0), 0.35);
    // Looking 25 degrees up, the horizon lies f * tan(25) below the centre.
    const double focalLength = frame.width / 2.0 / std::tan(50 * pi / 180);
    EXPECT_NEAR(equatorAtCentre, frame.height / 2.0 + focalLength * std::tan(25 * pi / 180), 0.5);
    EXPECT_GT(meridianAtCentre, frame.width / 2.0) << "longitude 30 lies right of the centre at 20";
}

TEST_F(ViewerShaderTest, NoSeamAtTheTileBoundaryNorAtTheWrapAround) {
    struct Case {
        const char* name;
        int projection;
        float yaw, pitch, zoom;
    } cases[] = {
        {"tile_boundary", 1, 0, 10, 6},      // longitude 0 is where the two tiles meet
        {"wrap_around", 1, 180, -10, 6},     // longitude 180 is the left and right image edge
        {"overview_wrap", 2, 180, 0, 2.5},   // the seam runs down the middle of the overview
        {"overview_tilted", 2, 150, 50, 2},  // tilted: seam and poles cross the view
    };
    // Two tiles, one tile, and an odd width whose two tiles share the middle column.
    const struct { int width, maximum; } layouts[] = {{64, 32}, {64, 16384}, {65, 33}};
    for (bool rgbe : {false, true})
        for (const auto [width, maximum] : layouts) {
            const TestImage image = noiseImage(width, 32, rgbe, 11);
            for (const Case& c : cases) {
                // overview_wrap puts pixel centres exactly on the poles, where the shader and the
                // reference disagree on the longitude for an odd width with one tile as with two.
                if (width % 2 == 1 && std::string(c.name) == "overview_wrap") continue;
                SCOPED_TRACE(testing::Message() << c.name << (rgbe ? " RGBE" : " RGB") << " width " << width
                                                << " max " << maximum);
                ViewFrame frame;
                frame.width = 121;
                frame.height = 91;
                frame.projection = c.projection;
                frame.yaw = c.yaw;
                frame.pitch = c.pitch;
                frame.zoom = c.zoom;
                frame.exposureOffset = rgbe ? 0.0f : INFINITY;
                expectMatchesReference(image, frame, 3, maximum, c.name);
            }
        }
}

TEST_F(ViewerShaderTest, PolesShowNoArtefacts) {
    // A smooth sky and ground: any hole, wrong texel or seam at the pole stands out against it.
    const TestImage image = directionImage(256, 128);
    for (float pitch : {90.0f, -90.0f, 88.0f}) {
        SCOPED_TRACE(pitch);
        ViewFrame frame;
        frame.width = 101;
        frame.height = 101;
        frame.projection = 1;
        frame.yaw = 37;
        frame.pitch = pitch;
        frame.zoom = zoomForFieldOfView(frame.width, image.width, 90);
        expectMatchesReference(image, frame, 3, 128, "pole");
        Texture texture;
        image.uploadTo(texture, 128);
        const auto actual = renderFrame(*shader, texture, frame);
        EXPECT_LT(angleBetween(shownDirection(actual, frame.width, 50, 50), fromAngles(-37, pitch)), 2.0);
    }
}

TEST_F(ViewerShaderTest, OverviewShowsTheWholeSphereAndTurnsWithTheView) {
    const TestImage image = directionImage(200, 100);
    Texture texture;
    image.uploadTo(texture, 16384);
    ViewFrame frame;
    frame.width = 240;
    frame.height = 160;
    frame.projection = 2;
    frame.zoom = std::min(240.0f / 200, 160.0f / 100); // the minimum zoom
    // Unturned, it is the stored image: the same picture as the flat view.
    const auto overview = renderFrame(*shader, texture, frame);
    ViewFrame flat = frame;
    flat.projection = 0;
    flat.exposureOffset = INFINITY;
    const FrameDifference difference = compareFrames(overview, renderFrame(*shader, texture, flat), frame.width);
    EXPECT_LE(difference.largest, 3) << difference.describe();
    // Every direction appears: the full width of the map lies inside the view.
    EXPECT_LT(angleBetween(shownDirection(overview, frame.width, 1, 80), fromAngles(-179, 0)), 2.0);
    EXPECT_LT(angleBetween(shownDirection(overview, frame.width, 238, 80), fromAngles(179, 0)), 2.0);

    for (const auto& angle : {std::pair<float, float>{90, 0}, {-30, 40}, {170, -70}}) {
        frame.yaw = angle.first;
        frame.pitch = angle.second;
        const auto turned = renderFrame(*shader, texture, frame);
        EXPECT_LT(angleBetween(shownDirection(turned, frame.width, 120, 80), fromAngles(-angle.first, angle.second)),
                  2.0)
            << angle.first << ", " << angle.second;
        expectMatchesReference(image, frame, 3, 16384, "overview");
    }
}

double linearFromDisplay(unsigned char byte) {
    const double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

TEST_F(ViewerShaderTest, ExposureScalesOnlyHDRImages) {
    const TestImage hdr = noiseImage(40, 30, true, 5);
    Texture texture;
    hdr.uploadTo(texture, 16384);
    ViewFrame frame;
    frame.width = 40;
    frame.height = 30;
    frame.exposureOffset = -1;
    const auto darker = renderFrame(*shader, texture, frame);
    frame.exposureOffset = 0;
    const auto brighter = renderFrame(*shader, texture, frame);
    int compared = 0;
    for (std::size_t i = 0; i < darker.size(); ++i) {
        if (brighter[i] < 60 || brighter[i] > 250) continue; // quantisation and clipping
        ++compared;
        EXPECT_NEAR(linearFromDisplay(brighter[i]) / linearFromDisplay(darker[i]), 2.0, 0.06) << "byte " << i;
    }
    EXPECT_GT(compared, 1000);
    for (float offset : {-1.0f, 0.5f}) {
        frame.exposureOffset = offset;
        expectMatchesReference(hdr, frame, 1, 16384, "exposure");
    }

    // 8-bit images ignore the exposure, also the +infinity they are given.
    const TestImage jpeg = noiseImage(40, 30, false, 6);
    Texture jpegTexture;
    jpeg.uploadTo(jpegTexture, 16384);
    for (float offset : {INFINITY, 3.0f}) {
        frame.exposureOffset = offset;
        const auto shown = renderFrame(*shader, jpegTexture, frame);
        EXPECT_EQ(shown, jpeg.bytes) << offset;
    }
}

TEST_F(ViewerShaderTest, PureColoursStayPure) {
    // Blocks of 3 x 3 texels of one colour each, a channel stored as 0 in every one but the last:
    // (1000, 0.001, 0) keeps no green mantissa beside its red one.
    const std::array<std::array<double, 3>, 4> colours = {
        {{1000, 0.001, 0}, {0, 1, 0}, {0, 0, 0.02}, {3, 0.5, 0.25}}};
    TestImage image{12, 3, true, {}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 12; ++x) {
            const auto& c = colours[static_cast<std::size_t>(x / 3)];
            const auto texel = encodeRGBE(c[0], c[1], c[2]);
            image.bytes.insert(image.bytes.end(), texel.begin(), texel.end());
        }
    Texture texture;
    image.uploadTo(texture, 16384);
    ViewFrame frame;
    frame.width = 36;
    frame.height = 9;
    frame.zoom = 3; // block centres at pixel centres (9 i + 4, 4); blends between the blocks
    for (float offset : {-4.0f, 8.0f}) {
        SCOPED_TRACE(offset);
        frame.exposureOffset = offset;
        const auto shown = renderFrame(*shader, texture, frame);
        for (std::size_t block = 0; block < colours.size(); ++block) {
            const unsigned char* pixel = &shown[(4 * 36 + 9 * block + 4) * 3];
            const unsigned char* stored = image.pixel(static_cast<int>(3 * block + 1), 1);
            for (int k = 0; k < 3; ++k)
                if (stored[k] == 0)
                    EXPECT_EQ(pixel[k], 0) << "block " << block << " channel " << k;
                else
                    EXPECT_GT(pixel[k], 0) << "block " << block << " channel " << k;
        }
        expectMatchesReference(image, frame, 1, 16384, "pure_colours");
    }
}

TEST_F(ViewerShaderTest, ToneMappingChangesThePictureOnlyWhenOn) {
    for (bool rgbe : {true, false}) {
        SCOPED_TRACE(rgbe ? "RGBE" : "RGB");
        const TestImage image = noiseImage(40, 30, rgbe, 9);
        Texture texture;
        image.uploadTo(texture, 16384);
        ViewFrame frame;
        frame.width = 40;
        frame.height = 30;
        frame.exposureOffset = rgbe ? 1.0f : INFINITY;
        const auto plain = renderFrame(*shader, texture, frame);
        expectMatchesReference(image, frame, 1, 16384, "tonemap_off");
        frame.luminanceAverage = 0.18f;
        const auto mapped = renderFrame(*shader, texture, frame);
        expectMatchesReference(image, frame, 1, 16384, "tonemap_on");
        int changed = 0;
        for (std::size_t i = 0; i < plain.size(); ++i) changed += std::abs(plain[i] - mapped[i]) > 8;
        EXPECT_GT(changed, static_cast<int>(plain.size() / 2));
        if (!rgbe) {
            EXPECT_EQ(plain, image.bytes);
        }
    }
}

TEST_F(ViewerShaderTest, EveryFrameUniformIsActiveInEveryProjection) {
    const TestImage image = noiseImage(16, 8, true, 2);
    Texture texture;
    image.uploadTo(texture, 16384);
    for (int projection : {0, 1, 2}) {
        ViewFrame frame;
        frame.width = 8;
        frame.height = 8;
        frame.projection = projection;
        testing::internal::CaptureStderr();
        renderFrame(*shader, texture, frame);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << projection;
    }
}

} // namespace
