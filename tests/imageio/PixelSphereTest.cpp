#include "PixelSphere.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// Where each layout's pixels lie on the sphere: the pixels' solid angles add up to the sphere they cover,
// whatever the size, and the direction through a point of a pixel comes back to that point.

namespace {

constexpr double pi = 3.14159265358979323846;

struct SphereCase {
    std::string name;
    int width, height;
    SpherePlacement placement;
    // The solid angle the pixels cover.
    double covered;
};

SpherePlacement placedAs(SphereLayout layout, SphereArea area = {}) {
    SpherePlacement placement;
    placement.layout = layout;
    placement.area = area;
    return placement;
}

std::vector<SphereCase> sphereCases() {
    // A band from latitude 36 down to -9 degrees, 90 degrees wide: 2 pi / 4 (sin 36 + sin 9).
    const double band = pi / 2 * (std::sin(36 * pi / 180) + std::sin(9 * pi / 180));
    return {
        {"whole panorama", 64, 32, placedAs(SphereLayout::Equirectangular), 4 * pi},
        {"data window in a 2:1 display window", 100, 50,
         placedAs(SphereLayout::Equirectangular, {0.25, 0.3, 0.25, 0.25}), band},
        {"cube map", 16, 96, placedAs(SphereLayout::CubeMap), 4 * pi},
        {"horizontal cross", 64, 48, placedAs(SphereLayout::Cross), 4 * pi},
        {"vertical cross", 48, 64, placedAs(SphereLayout::Cross), 4 * pi},
        // Faces of 15 2/3 pixels: pixels straddle the faces' edges.
        {"63 x 47 cross", 63, 47, placedAs(SphereLayout::Cross), 4 * pi},
        {"47 x 63 cross", 47, 63, placedAs(SphereLayout::Cross), 4 * pi},
        {"cross wider than its faces", 70, 47, placedAs(SphereLayout::Cross), 4 * pi},
        {"5 x 3 cross", 5, 3, placedAs(SphereLayout::Cross), 4 * pi},
        {"1 x 1 cross", 1, 1, placedAs(SphereLayout::Cross), 4 * pi},
        {"cube map of odd height", 16, 97, placedAs(SphereLayout::CubeMap), 4 * pi},
        {"angular map", 65, 65, placedAs(SphereLayout::Angular), 4 * pi},
    };
}

TEST(PixelSphere, PixelsOfEveryLayoutCoverTheirPartOfTheSphereOnce) {
    for (const SphereCase& c : sphereCases()) {
        SCOPED_TRACE(c.name);
        const PixelSphere sphere(c.width, c.height, c.placement);
        ASSERT_TRUE(sphere.onSphere());
        double total = 0, byRows = 0;
        std::vector<PixelWeight> row;
        for (int y = 0; y < c.height; ++y) {
            sphere.rowWeights(y, row);
            for (int x = 0; x < c.width; ++x) {
                total += sphere.weight(x, y).solidAngle;
                byRows += row[std::size_t(x)].solidAngle;
            }
        }
        // An angular map's pixels across the rim are sampled; faces are placed in single precision, as
        // the view's program places them.
        const double tolerance = c.placement.layout == SphereLayout::Angular ? 2e-3 : 1e-7;
        EXPECT_NEAR(total, c.covered, tolerance * c.covered);
        EXPECT_NEAR(byRows, total, 1e-9 * total);
        EXPECT_NEAR(sphere.uncoveredSolidAngle(), 4 * pi - c.covered, 1e-9);
    }
}

double angleBetween(const SphereDirection& a, const SphereDirection& b) {
    const double dot = a.x * b.x + a.y * b.y + a.z * b.z;
    const double la = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z),
                 lb = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    return std::acos(std::clamp(dot / (la * lb), -1.0, 1.0)) * 180 / pi;
}

// The position a direction falls on shows that direction (an edge-centred face's outer half pixel shows
// the next face's, so positions are compared by their directions).
TEST(PixelSphere, DirectionsFallOnPositionsThatShowThem) {
    for (const SphereCase& c : sphereCases()) {
        SCOPED_TRACE(c.name);
        const PixelSphere sphere(c.width, c.height, c.placement);
        int checked = 0;
        for (double row = 0.3; row < c.height; row += c.height / 7.0)
            for (double column = 0.2; column < c.width; column += c.width / 9.0) {
                const auto direction = sphere.direction(column, row);
                if (!direction) continue;
                const auto position = sphere.positionOf(*direction);
                ASSERT_TRUE(position) << column << ", " << row;
                const auto back = sphere.direction(position->first, position->second);
                ASSERT_TRUE(back) << column << ", " << row;
                EXPECT_LT(angleBetween(*back, *direction), 1e-4) << column << ", " << row;
                ++checked;
            }
        EXPECT_GT(checked, 0);
    }
}

} // namespace
