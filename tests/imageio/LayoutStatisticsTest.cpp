#include "ImageDifference.h"
#include "LoadStatistics.h"
#include "PixelSphere.h"
#include "RadianceView.h"
#include "SphereStatistics.h"

#include <ImfEnvmap.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

// Statistics of panoramas that are not whole equirectangular images: cube maps, crosses, angular maps and
// partial panoramas, each made here from a function of the direction with the layout's own mapping.

namespace {

constexpr double pi = 3.14159265358979323846;
using Rgbe = std::array<std::uint8_t, 4>;

constexpr Rgbe black{0, 0, 0, 0};
constexpr Rgbe background{128, 128, 128, 129}; // luminance 1.00390625
constexpr Rgbe bright{128, 128, 128, 145};     // 2^16 times that

double valueOf(const Rgbe& rgbe) {
    return rgbeLuminance(rgbe.data());
}

struct Direction {
    double x, y, z;
    Direction operator*(double s) const { return {x * s, y * s, z * s}; }
    Direction operator+(const Direction& o) const { return {x + o.x, y + o.y, z + o.z}; }
};

// x right, y up, z the panorama's centre; longitude grows to the right.
Direction fromAngles(double longitudeDegrees, double latitudeDegrees) {
    const double lon = longitudeDegrees * pi / 180, lat = latitudeDegrees * pi / 180;
    return {std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
}

double angleBetween(Direction a, Direction b) {
    const double la = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z),
                 lb = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    return std::acos(std::clamp((a.x * b.x + a.y * b.y + a.z * b.z) / (la * lb), -1.0, 1.0)) * 180 / pi;
}

// The direction through the centre of pixel (x, y) of an image, none where the layout has no pixel.
using PixelDirection = std::function<std::optional<Direction>(int, int)>;

struct LayoutCase {
    std::string name;
    SphereLayout layout;
    int width, height;
    PixelDirection direction;
};

// OpenEXR's cube map, through OpenEXR's own environment-map functions (its frame has longitude growing
// towards -x).
PixelDirection openExrCube(int n) {
    const Imath::Box2i window({0, 0}, {n - 1, 6 * n - 1});
    std::vector<std::optional<Direction>> table(std::size_t(n) * 6 * n);
    for (int face = 0; face < 6; ++face)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const auto f = Imf::CubeMapFace(face);
                const Imath::V2f inFace{float(i), float(j)};
                const Imath::V2f p = Imf::CubeMap::pixelPosition(f, window, inFace);
                const Imath::V3f e = Imf::CubeMap::direction(f, window, inFace);
                table[std::size_t(std::lround(p.y)) * n + std::size_t(std::lround(p.x))] =
                    Direction{-e.x, e.y, e.z};
            }
    return [n, table](int x, int y) { return table[std::size_t(y) * n + std::size_t(x)]; };
}

// A cross as seen from inside the cube: the front face in the middle with the left, right, top and bottom
// faces around it; the back face right of the right face, or below the bottom face and upside down.
PixelDirection cross(int n, bool horizontal) {
    return [n, horizontal](int x, int y) -> std::optional<Direction> {
        struct Face {
            int column, row;
            Direction centre, right, down;
        };
        const Face faces[] = {
            {1, 1, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}},
            {0, 1, {-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
            {2, 1, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
            {1, 0, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
            {1, 2, {0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
            horizontal ? Face{3, 1, {0, 0, -1}, {-1, 0, 0}, {0, -1, 0}}
                       : Face{1, 3, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
        };
        for (const Face& f : faces)
            if (x / n == f.column && y / n == f.row) {
                const double s = (x % n + 0.5) / n * 2 - 1, t = (y % n + 0.5) / n * 2 - 1;
                return f.centre + f.right * s + f.down * t;
            }
        return std::nullopt;
    };
}

// An angular map: the distance from the centre proportional to the angle from the front, the inscribed
// circle's rim straight behind.
PixelDirection angular(int size) {
    return [size](int x, int y) -> std::optional<Direction> {
        const double u = (x + 0.5) / size * 2 - 1, v = (y + 0.5) / size * 2 - 1, r = std::hypot(u, v);
        if (r > 1) return std::nullopt;
        if (r == 0) return Direction{0, 0, 1};
        return Direction{u / r * std::sin(r * pi), -v / r * std::sin(r * pi), std::cos(r * pi)};
    };
}

std::vector<LayoutCase> layouts(int n = 48) {
    return {{"OpenEXR cube map", SphereLayout::CubeMap, n, 6 * n, openExrCube(n)},
            {"horizontal cross", SphereLayout::Cross, 4 * n, 3 * n, cross(n, true)},
            {"vertical cross", SphereLayout::Cross, 3 * n, 4 * n, cross(n, false)},
            {"angular map", SphereLayout::Angular, 4 * n, 4 * n, angular(4 * n)}};
}

DecodedImage rgbeImage(const LayoutCase& c, const std::function<Rgbe(Direction)>& value) {
    DecodedImage image;
    image.width = c.width;
    image.height = c.height;
    image.layout = PixelLayout::RGBE;
    image.pixels = PixelBuffer(std::size_t(c.width) * std::size_t(c.height) * 4);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const std::optional<Direction> d = c.direction(x, y);
            const Rgbe rgbe = d ? value(*d) : black;
            std::copy(rgbe.begin(), rgbe.end(), image.pixels.data() + (std::size_t(y) * c.width + x) * 4);
        }
    return image;
}

SpherePlacement placedAs(SphereLayout layout) {
    SpherePlacement placement;
    placement.layout = layout;
    return placement;
}

// Faces weigh exactly; an angular map's pixels are sampled, finest across the disc's rim.
double tolerance(const LayoutCase& c) {
    return c.layout == SphereLayout::Angular ? 2e-3 : 1e-9;
}

TEST(LayoutStatistics, UniformSphereInEveryLayoutHasMeanLAndIlluminancePiL) {
    const double L = valueOf(background);
    for (const LayoutCase& c : layouts()) {
        SCOPED_TRACE(c.name);
        const SphereStatistics statistics =
            computeSphereStatistics(rgbeImage(c, [](Direction) { return background; }), placedAs(c.layout));
        ASSERT_TRUE(statistics.computed);
        EXPECT_TRUE(statistics.onSphere);
        EXPECT_NEAR(statistics.meanLuminance, L, tolerance(c) * L);
        EXPECT_NEAR(statistics.illuminance, pi * L, tolerance(c) * pi * L);
        EXPECT_NEAR(statistics.brightestPercentShare, 0.01, 0.01 * tolerance(c) + 1e-9);
        // The black cells beside a cross's faces and the corners beside the disc lie on no direction.
        const double total =
            std::accumulate(statistics.histogram.bins.begin(), statistics.histogram.bins.end(),
                            statistics.histogram.blackShare);
        EXPECT_NEAR(total, 1.0, tolerance(c));
        EXPECT_NEAR(statistics.histogram.blackShare, 0.0, tolerance(c));
        EXPECT_EQ(statistics.histogram.bins.size(), 1u);
    }
}

// The sky above 30 degrees lit: a quarter of the sphere, lighting an upward plane with pi L sin^2 60. The
// same image weighed as a plain picture gives other figures: the weights follow the layout.
TEST(LayoutStatistics, SkyAboveThirtyDegreesGivesAQuarterOfTheSphere) {
    const double L = valueOf(background);
    for (const LayoutCase& c : layouts()) {
        SCOPED_TRACE(c.name);
        const DecodedImage image = rgbeImage(c, [](Direction d) {
            return d.y / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) > 0.5 ? background : black;
        });
        const SphereStatistics statistics = computeSphereStatistics(image, placedAs(c.layout));
        // The lit pixels' edge follows their centres: a pixel's worth of slack along the edge.
        const double slack = 0.02;
        EXPECT_NEAR(statistics.meanLuminance, L / 4, slack * L / 4);
        EXPECT_NEAR(statistics.illuminance, 0.75 * pi * L, slack * pi * L);
        EXPECT_NEAR(statistics.histogram.blackShare, 0.75, slack);
        // Weighed as a plain picture, the black cells of a cross or the corners of a disc count too.
        const SphereStatistics flat = computeSphereStatistics(image, placedAs(SphereLayout::Flat));
        EXPECT_FALSE(flat.onSphere);
        EXPECT_EQ(flat.illuminance, 0.0);
        EXPECT_GT(std::abs(flat.meanLuminance - L / 4), 0.05 * L / 4);
    }
}

// A disc of radius 4.5 degrees (the brightest light's region reaches 10 degrees from its first pixel), 16
// stops brighter than the rest, at directions on faces, across face edges and corners, and behind.
TEST(LayoutStatistics, BrightDiscGivesItsDirectionSolidAngleAndIlluminance) {
    constexpr double radius = 4.5;
    const std::pair<double, double> places[] = {{30, 20}, {45, 0}, {-135, 35.26}, {170, -50}, {0, 80}};
    // Finer faces: the disc's edge follows the pixels' centres.
    for (const LayoutCase& c : layouts(96))
        for (const auto& [longitude, latitude] : places) {
            SCOPED_TRACE(c.name + ", disc at " + std::to_string(longitude) + ", " + std::to_string(latitude));
            const Direction centre = fromAngles(longitude, latitude);
            const SphereStatistics statistics = computeSphereStatistics(
                rgbeImage(
                    c, [&](Direction d) { return angleBetween(d, centre) <= radius ? bright : background; }),
                placedAs(c.layout));
            const BrightestLight& light = statistics.light;
            ASSERT_TRUE(light.found);
            EXPECT_LT(angleBetween(fromAngles(light.azimuthDegrees, light.elevationDegrees), centre), 0.5);
            // A cap of angular radius a has solid angle 2 pi (1 - cos a) and lights an upward plane with
            // L pi sin^2(a) sin(b) when centred at elevation b (and wholly above the horizon).
            const double a = radius * pi / 180, b = latitude * pi / 180;
            const double cap = 2 * pi * (1 - std::cos(a));
            EXPECT_NEAR(light.solidAngle, cap, 0.1 * cap);
            const double capIlluminance =
                valueOf(bright) * pi * std::sin(a) * std::sin(a) * std::max(std::sin(b), 0.0);
            if (latitude > radius) {
                EXPECT_NEAR(light.illuminance, capIlluminance, 0.1 * capIlluminance);
            } else if (latitude < -radius) {
                EXPECT_EQ(light.illuminance, 0.0);
            }
            // The image position of the light lies on the layout's pixel of that direction.
            const auto shown = c.direction(static_cast<int>(light.column), static_cast<int>(light.row));
            ASSERT_TRUE(shown);
            EXPECT_LT(angleBetween(*shown, centre), 2.0);
        }
}

// The cube's corners and edge midpoints, directions on the border of two or three faces, fall on a pixel
// of one of those faces: never on the cell beside a face, which in a cross holds no face at all.
TEST(LayoutStatistics, FaceBordersFallOnAFacesPixel) {
    std::vector<Direction> borders;
    for (int a : {-1, 1})
        for (int b : {-1, 1}) {
            for (int c : {-1, 1})
                borders.push_back({double(a), double(b), double(c)});
            borders.push_back({double(a), double(b), 0});
            borders.push_back({double(a), 0, double(b)});
            borders.push_back({0, double(a), double(b)});
        }
    for (const LayoutCase& c : layouts(16)) {
        if (c.layout == SphereLayout::Angular) continue;
        const PixelSphere sphere(c.width, c.height, placedAs(c.layout));
        for (const Direction& d : borders) {
            SCOPED_TRACE(c.name + " at " + std::to_string(d.x) + ", " + std::to_string(d.y) + ", " +
                         std::to_string(d.z));
            const auto position = sphere.positionOf({d.x, d.y, d.z});
            ASSERT_TRUE(position);
            const auto shown = c.direction(static_cast<int>(position->first), static_cast<int>(position->second));
            ASSERT_TRUE(shown);
            // Within a pixel's diagonal of the border: 90 degrees over 16 pixels at most on a face.
            EXPECT_LT(angleBetween(*shown, d), 90.0 / 16 * 1.5);
        }
    }
}

// A 360 x 120 degree strip of a panorama (the sky and the ground missing) placed as its metadata says.
TEST(LayoutStatistics, PartialPanoramaCountsTheUncoveredSphereAsBlack) {
    const double L = valueOf(background);
    DecodedImage image;
    image.width = 360;
    image.height = 120;
    image.layout = PixelLayout::RGBE;
    image.pixels = PixelBuffer(std::size_t(360) * 120 * 4);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4)
        std::copy(background.begin(), background.end(), image.pixels.data() + i);
    SpherePlacement strip;
    strip.area = SphereArea{0, 1.0 / 6, 1, 2.0 / 3};
    image.placement = strip;
    const SphereStatistics statistics = computeLoadStatistics(image).sphere;
    EXPECT_TRUE(statistics.onSphere);
    // The band from -60 to 60 degrees covers sin 60 of the sphere; its upper half lights an upward plane
    // with pi L sin^2 60.
    const double s = std::sin(pi / 3);
    EXPECT_NEAR(statistics.meanLuminance, L * s, 1e-9 * L);
    EXPECT_NEAR(statistics.illuminance, pi * L * s * s, 1e-9 * L);
    EXPECT_NEAR(statistics.histogram.blackShare, 1 - s, 1e-9);

    // A quarter of the strip, 90 degrees wide from longitude 0: a bright spot at longitude 45, latitude 30
    // is found there, and its image position is in the quarter's pixels.
    DecodedImage quarter;
    quarter.width = 360;
    quarter.height = 480;
    quarter.layout = PixelLayout::RGBE;
    quarter.pixels = PixelBuffer(std::size_t(360) * 480 * 4);
    const Direction spot = fromAngles(45, 30);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 360; ++x) {
            const Direction d = fromAngles((x + 0.5) / 4, 60 - (y + 0.5) / 4);
            const Rgbe value = angleBetween(d, spot) <= 3 ? bright : background;
            std::copy(value.begin(), value.end(), quarter.pixels.data() + (std::size_t(y) * 360 + x) * 4);
        }
    SpherePlacement part;
    part.area = SphereArea{0.5, 1.0 / 6, 0.25, 2.0 / 3};
    quarter.placement = part;
    const SphereStatistics quarterStatistics = computeLoadStatistics(quarter).sphere;
    EXPECT_LT(angleBetween(fromAngles(quarterStatistics.light.azimuthDegrees,
                                      quarterStatistics.light.elevationDegrees),
                           spot),
              0.2);
    EXPECT_NEAR(quarterStatistics.light.column, 180, 1);
    EXPECT_NEAR(quarterStatistics.light.row, 120, 1);
    EXPECT_NEAR(quarterStatistics.meanLuminance * 4 * pi,
                L * (s * pi - 2 * pi * (1 - std::cos(3 * pi / 180))) +
                    valueOf(bright) * 2 * pi * (1 - std::cos(3 * pi / 180)),
                0.02 * quarterStatistics.meanLuminance * 4 * pi);
}

} // namespace

namespace {

// The error figures weigh a cross's face pixels by their solid angle and leave out the cells beside them.
TEST(LayoutStatistics, ErrorFiguresOfACrossWeighItsFacesOnly) {
    const LayoutCase c = layouts()[1];
    // Against a uniform reference: the sky above 30 degrees differs, a quarter of the sphere; the black
    // cells beside the faces differ too, but lie on no direction.
    const DecodedImage image = rgbeImage(c, [](Direction d) {
        return d.y / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) > 0.5 ? bright : background;
    });
    DecodedImage reference = rgbeImage(c, [](Direction) { return background; });
    const double difference = valueOf(bright) - valueOf(background);
    const ImageDifference figures =
        imageDifference(image, reference, 1.0 / 1024, placedAs(SphereLayout::Cross), placedAs(SphereLayout::Cross));
    EXPECT_TRUE(figures.solidAngleWeighted);
    EXPECT_NEAR(figures.meanAbsoluteError, 0.25 * difference, 0.02 * 0.25 * difference);
    // As a plain picture the top face's cell row, a twelfth of the pixels, and more count alike.
    const ImageDifference plain = imageDifference(image, reference, 1.0 / 1024, placedAs(SphereLayout::Flat),
                                                  placedAs(SphereLayout::Flat));
    EXPECT_FALSE(plain.solidAngleWeighted);
    EXPECT_GT(std::abs(plain.meanAbsoluteError - 0.25 * difference), 0.05 * 0.25 * difference);
}

// The view of a RADIANCE header: later options override earlier ones, across lines.
TEST(RadianceView, OnlyA360DegreeAngularFisheyeIsAWholeAngularMap) {
    const struct {
        std::vector<std::string> lines;
        bool whole;
    } cases[] = {
        {{"-vta -vp 0 0 0 -vd 0 1 0 -vu 0 0 1 -vh 360 -vv 360"}, true},
        {{"-vta -vh 180 -vv 180"}, false}, // a hemisphere
        {{"-vth -vh 360 -vv 360"}, false}, // hemispherical fisheye
        {{"-vtv -vh 360 -vv 360"}, false}, // perspective
        {{"-vta -vh 360"}, false},         // vertical angle left at its default
        {{"-vta -vh 360 -vv 360", "-vtv"}, false},
        {{"-vtv -vh 360 -vv 360", "-vta"}, true},
        {{"-vta -vh x -vv 360 -vh 360"}, true}, // an unreadable number is skipped
        {{"-vta -vh -vv 360 -vh 360.0"}, true},  // a missing number leaves the next option whole
        {{"-vta -vv 360 -vh"}, false},
        {{""}, false},
    };
    for (const auto& c : cases) {
        RadianceView view;
        std::string all;
        for (const std::string& line : c.lines) {
            view.add(line);
            all += line + " | ";
        }
        EXPECT_EQ(view.wholeAngularMap(), c.whole) << all;
    }
}

} // namespace
