#include "ViewMath.h"

#include "ViewDirections.h"
#include "ViewProjection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(ViewMath, MinimumZoomPerProjection) {
    struct Case {
        int projection;
        float vw, vh, iw, ih, expected;
    };
    const Case cases[] = {
        // Flat and third projections fit the whole image, the tighter side deciding.
        {0, 800, 600, 4096, 2048, 800.0f / 4096},
        {0, 800, 600, 1000, 2000, 600.0f / 2000},
        {2, 800, 600, 4096, 2048, 800.0f / 4096},
        {2, 800, 600, 1000, 2000, 600.0f / 2000},
        // The spherical view shows at most a third of the width: 120 degrees.
        {1, 800, 600, 4096, 2048, 800.0f / (4096.0f / 3)},
        {1, 800, 600, 1000, 2000, 2.4f},
        // Images smaller than the viewport need magnification.
        {0, 1920, 1080, 64, 32, 30},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(minimumZoom(c.projection, c.vw, c.vh, c.iw, c.ih), c.expected)
            << "projection " << c.projection << " view " << c.vw << "x" << c.vh << " image " << c.iw << "x"
            << c.ih;
    }
}

TEST(ViewMath, SphereViewsOpenAtMostAsWideAsTheirProjectionAllowsAndWithinTheCoveredPart) {
    const struct {
        int projection;
        float sphereWidth, coveredWidth, coveredHeight, widest; // degrees across 800 pixels
    } cases[] = {
        {1, 4096, 4096, 2048, 120}, {3, 4096, 4096, 2048, 300}, {4, 4096, 4096, 2048, 360},
        {5, 4096, 4096, 2048, 170},
        // A partial panorama of a quarter turn: no view shows more than it covers.
        {1, 4096, 1024, 1024, 90},  {3, 4096, 1024, 1024, 90},  {5, 4096, 1024, 1024, 90},
    };
    for (const auto& c : cases) {
        const float zoom = minimumSphereZoom(c.projection, 800, 600, c.sphereWidth, c.coveredWidth, c.coveredHeight);
        EXPECT_FLOAT_EQ(800 * 360 / (c.sphereWidth * zoom), c.widest) << projectionName(c.projection);
    }
    // The overview fits the covered area.
    EXPECT_FLOAT_EQ(minimumSphereZoom(2, 800, 600, 4096, 1024, 2048), 600.0f / 2048);
}

// The mapping the viewer program and the viewer share, compiled as C++, against each projection's
// closed-form inverse in double precision, over the window and at every field of view up to the widest.
TEST(ViewMath, SharedCameraRaysFollowEachProjectionsFormula) {
    const float w = 640, h = 480, sphereWidth = 2048, sphereHeight = 1024;
    for (const int projection : {1, 3, 4, 5})
        for (const float fieldOfView : {20.0f, 90.0f, 170.0f, 250.0f, 360.0f}) {
            const float zoom = w * 360 / (sphereWidth * fieldOfView);
            for (float y = 0.5f; y < h; y += 37)
                for (float x = 0.5f; x < w; x += 41) {
                    SCOPED_TRACE(testing::Message() << projectionName(projection) << " field of view "
                                                    << fieldOfView << " at " << x << "," << y);
                    const auto ray = cameraRay(projection, x, y, w, h, sphereWidth, sphereHeight, zoom);
                    const auto expected = expectedCameraRay(projection, fieldOfView, w, h, x, y);
                    ASSERT_EQ(ray.has_value(), expected.has_value());
                    if (!ray) continue;
                    const Direction shared{(*ray)[0], (*ray)[1], (*ray)[2]};
                    EXPECT_LT(angleBetween(shared, *expected), 0.01);
                }
        }
}

TEST(ViewMath, ZoomLimits) {
    EXPECT_EQ(limitZoom(0, 0.5f), 0.5f);
    EXPECT_EQ(limitZoom(2, 0.5f), 2.0f);
    EXPECT_EQ(limitZoom(100, 0.5f), 64.0f);
    EXPECT_EQ(limitZoom(-3, 0.5f), 0.5f);
    // A minimum above the maximum gives the maximum.
    EXPECT_EQ(limitZoom(0, 70.5f), 64.0f);
    EXPECT_EQ(limitZoom(20, 70.5f), 64.0f);
    // A NaN zoom never survives.
    EXPECT_EQ(limitZoom(std::numeric_limits<float>::quiet_NaN(), 0.5f), 0.5f);
}

TEST(ViewMath, PitchLimits) {
    EXPECT_EQ(pitchLimit(0, 2048), 1024.0f);
    EXPECT_EQ(pitchLimit(0, 5), 2.5f);
    EXPECT_EQ(pitchLimit(1, 2048), 90.0f);
    EXPECT_EQ(pitchLimit(2, 2048), 90.0f);
    EXPECT_EQ(limitPitch(1500, 0, 2048), 1024.0f);
    EXPECT_EQ(limitPitch(-1500, 0, 2048), -1024.0f);
    EXPECT_EQ(limitPitch(500, 0, 2048), 500.0f);
    EXPECT_EQ(limitPitch(500, 1, 2048), 90.0f);
    EXPECT_EQ(limitPitch(-90.5f, 2, 2048), -90.0f);
    EXPECT_EQ(limitPitch(45, 2, 2048), 45.0f);
}

TEST(ViewMath, WheelFactor) {
    EXPECT_EQ(wheelZoomFactor(0), 1.0);
    // Three notches away from the user double the zoom, three towards halve it.
    EXPECT_EQ(wheelZoomFactor(360), 2.0);
    EXPECT_EQ(wheelZoomFactor(-360), 0.5);
    EXPECT_NEAR(std::pow(wheelZoomFactor(120), 3), 2.0, 1e-6);
    // High-resolution wheels send fractions of a notch.
    EXPECT_NEAR(wheelZoomFactor(60), std::pow(2.0, 1.0 / 6), 1e-7);
    // The exponent is single precision: one notch is 2^0.33333334f, not 2^(1/3).
    EXPECT_EQ(wheelZoomFactor(120), std::pow(2.0, static_cast<double>(1.0f / 3)));
    EXPECT_NE(wheelZoomFactor(120), std::pow(2.0, 1.0 / 3));
}

TEST(ViewMath, TickStep) {
    EXPECT_FLOAT_EQ(tickStep(15), 0.075f);
    EXPECT_FLOAT_EQ(tickStep(1000), 5.0f);
    EXPECT_EQ(tickStep(0), 0.0f);
}

} // namespace
