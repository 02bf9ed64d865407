#include "ViewDirections.h"
#include "ViewerTestWindow.h"

#include "FrameUniforms.h"
#include "ImageDifference.h"
#include "ImageLoad.h"
#include "PixelSphere.h"
#include "ReadoutText.h"
#include "Texture.h"
#include <iostream>

#include <QAction>
#include <QMenu>

#include <ImfEnvmap.h>
#include <ImfEnvmapAttribute.h>
#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <ImfStandardAttributes.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace {

using CubeLayouts = ViewerWindowTest;

// The test's environment: a smooth colour of the direction (x right, y up, z the panorama's centre),
// from 0.3 to 0.8 in each channel.
std::array<float, 3> environment(Direction d) {
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {float(0.55 + 0.25 * d.x / length), float(0.55 + 0.25 * d.y / length),
            float(0.55 + 0.25 * d.z / length)};
}

Direction environmentDirection(const std::array<double, 3>& colour) {
    return {(colour[0] - 0.55) / 0.25, (colour[1] - 0.55) / 0.25, (colour[2] - 0.55) / 0.25};
}

// OpenEXR's frame looks at +z with longitude growing towards -x.
Direction fromOpenExr(const Imath::V3f& e) {
    return {-e.x, e.y, e.z};
}

void writeRgba(const std::string& path, int width, int height, const std::vector<Imf::Rgba>& pixels,
               bool cubeAttribute) {
    Imf::Header header(width, height);
    if (cubeAttribute) Imf::addEnvmap(header, Imf::ENVMAP_CUBE);
    Imf::RgbaOutputFile file(path.c_str(), header, Imf::WRITE_RGB);
    file.setFrameBuffer(pixels.data(), 1, std::size_t(width));
    file.writePixels(height);
}

Imf::Rgba rgba(const std::array<float, 3>& c) {
    return Imf::Rgba(c[0], c[1], c[2], 1);
}

// An OpenEXR cube map of faces n x n made with OpenEXR's own environment-map functions.
void writeCubeMap(const std::string& path, int n) {
    const Imath::Box2i window({0, 0}, {n - 1, 6 * n - 1});
    std::vector<Imf::Rgba> pixels(std::size_t(n) * 6 * n);
    for (int face = 0; face < 6; ++face)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const auto f = Imf::CubeMapFace(face);
                const Imath::V2f inFace{float(i), float(j)};
                const Imath::V2f position = Imf::CubeMap::pixelPosition(f, window, inFace);
                pixels[std::size_t(std::lround(position.y)) * n + std::size_t(std::lround(position.x))] =
                    rgba(environment(fromOpenExr(Imf::CubeMap::direction(f, window, inFace))));
            }
    writeRgba(path, n, 6 * n, pixels, true);
}

// A cross of faces n x n (horizontal: 4 x 3 faces, vertical: 3 x 4), black outside the faces, as seen
// from inside the cube: the front face in the middle with the left, right, top and bottom faces around
// it; the back face right of the right face, or below the bottom face and upside down.
void writeCross(const std::string& path, int n, bool horizontal) {
    struct Face {
        int column, row;
        Direction centre, right, down;
    };
    std::vector<Face> faces = {
        {1, 1, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {0, 1, {-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {2, 1, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {1, 0, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {1, 2, {0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    faces.push_back(horizontal ? Face{3, 1, {0, 0, -1}, {-1, 0, 0}, {0, -1, 0}}
                               : Face{1, 3, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}});
    const int width = (horizontal ? 4 : 3) * n, height = (horizontal ? 3 : 4) * n;
    std::vector<Imf::Rgba> pixels(std::size_t(width) * height, Imf::Rgba(0, 0, 0, 1));
    for (const Face& face : faces)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const double s = (i + 0.5) / n * 2 - 1, t = (j + 0.5) / n * 2 - 1;
                pixels[std::size_t(face.row * n + j) * width + std::size_t(face.column * n + i)] =
                    rgba(environment(face.centre + face.right * s + face.down * t));
            }
    writeRgba(path, width, height, pixels, false);
}

// An angular map (light probe) of size x size: the distance from the centre is proportional to the
// angle from the front, the inscribed circle's rim straight behind; black outside it.
void writeAngularMap(const std::string& path, int size) {
    std::vector<Imf::Rgba> pixels(std::size_t(size) * size, Imf::Rgba(0, 0, 0, 1));
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i) {
            const double u = (i + 0.5) / size * 2 - 1, v = (j + 0.5) / size * 2 - 1, r = std::hypot(u, v);
            if (r > 1) continue;
            const double angle = r * pi;
            pixels[std::size_t(j) * size + std::size_t(i)] =
                rgba(environment({u / r * std::sin(angle), -v / r * std::sin(angle), std::cos(angle)}));
        }
    writeRgba(path, size, size, pixels, false);
}

// The environment as a whole equirectangular panorama.
void writeEnvironmentPanorama(const std::string& path, int width, int height) {
    std::vector<Imf::Rgba> pixels(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = rgba(
                environment(fromAngles(((x + 0.5) / width - 0.5) * 360, (0.5 - (y + 0.5) / height) * 180)));
    writeRgba(path, width, height, pixels, false);
}

// The linear value a window pixel shows at exposure offset 0 without tone mapping.
std::array<double, 3> linearValue(QRgb pixel) {
    const auto linear = [](int byte) {
        const double c = byte / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return {linear(qRed(pixel)), linear(qGreen(pixel)), linear(qBlue(pixel))};
}

struct View {
    int projection;
    float yaw, pitch, zoom;
};

class LayoutViews : public CubeLayouts {
protected:
    // Loads the file in the layout, with the exposure that shows the stored values as they are.
    void load(const QString& name, std::optional<SphereLayout> layout) {
        viewer->onlyNamedFiles = true;
        viewer->chosenLayout = layout;
        ASSERT_TRUE(loadAndWait({name}));
        ASSERT_TRUE(viewer->hasImage());
        viewer->tonemapAction->setChecked(false);
        viewer->exposure = static_cast<float>(std::log2(viewer->currentTexture().luminanceMean) + 2);
        ASSERT_NEAR(exposureOffset(viewer->exposure, viewer->currentTexture().luminanceMean), 0, 1e-5);
        sphereWidth = viewer->sphereViewOf(viewer->currentTexture()).sphereWidth;
    }

    // Every ninth pixel of each view shows the environment's colour in its direction.
    void expectEnvironment(const std::vector<View>& views, double toleranceDegrees) {
        for (const View& view : views) {
            SCOPED_TRACE("projection " + std::to_string(view.projection) + ", yaw " +
                         std::to_string(view.yaw) + ", pitch " + std::to_string(view.pitch) + ", zoom " +
                         std::to_string(view.zoom));
            setView(view);
            const QImage image = frame();
            int compared = 0;
            for (int y = 1; y < image.height(); y += 9)
                for (int x = 4; x < image.width(); x += 9) {
                    const auto expected =
                        expectedDirection(view.projection, view.yaw, view.pitch, view.zoom, image.size(),
                                          QSize(int(sphereWidth), int(sphereWidth / 2)), x, y);
                    if (!expected) continue;
                    const Direction shown = environmentDirection(linearValue(image.pixel(x, y)));
                    EXPECT_LT(angleBetween(shown, *expected), toleranceDegrees) << x << ", " << y;
                    ++compared;
                }
            EXPECT_GT(compared, 200);
        }
    }

    // A smooth environment stays smooth: no second difference along rows or columns exceeds a few
    // levels, where faces meet as elsewhere.
    void expectSmooth(const std::vector<View>& views, int largestSecondDifference) {
        for (const View& view : views) {
            SCOPED_TRACE("projection " + std::to_string(view.projection) + ", yaw " +
                         std::to_string(view.yaw) + ", pitch " + std::to_string(view.pitch) + ", zoom " +
                         std::to_string(view.zoom));
            setView(view);
            const QImage image = frame();
            int worst = 0, worstX = 0, worstY = 0;
            for (int y = 1; y + 1 < image.height(); ++y)
                for (int x = 1; x + 1 < image.width(); ++x) {
                    const QRgb centre = image.pixel(x, y);
                    for (const auto& [a, b] : {std::pair{image.pixel(x - 1, y), image.pixel(x + 1, y)},
                                               std::pair{image.pixel(x, y - 1), image.pixel(x, y + 1)}}) {
                        if ((a & 0xFFFFFF) == 0 || (b & 0xFFFFFF) == 0 || (centre & 0xFFFFFF) == 0) continue;
                        for (const int shift : {0, 8, 16}) {
                            const auto channel = [shift](QRgb pixel) { return int(pixel >> shift) & 0xFF; };
                            const int second = std::abs(channel(a) - 2 * channel(centre) + channel(b));
                            if (second > worst) worst = second, worstX = x, worstY = y;
                        }
                    }
                }
            EXPECT_LE(worst, largestSecondDifference) << "at " << worstX << ", " << worstY;
        }
    }

    // The readout at window pixels names a stored pixel whose value is the environment's within a pixel's
    // turn of the direction shown there.
    void expectReadout(const View& view, const std::function<Direction(int, int)>& pixelDirection) {
        setView(view);
        frame();
        for (const QPoint p : {QPoint(200, 150), QPoint(37, 61), QPoint(350, 260), QPoint(120, 230)}) {
            viewer->pointerPos = QPointF(p.x() + 0.5, p.y() + 0.5);
            const std::optional<TexelSample> sample = viewer->sampleUnderPointer();
            ASSERT_TRUE(sample.has_value());
            ASSERT_TRUE(sample->inside) << p.x() << ", " << p.y();
            const auto expected =
                expectedDirection(view.projection, view.yaw, view.pitch, view.zoom, viewer->size(),
                                  QSize(int(sphereWidth), int(sphereWidth / 2)), p.x(), p.y());
            ASSERT_TRUE(expected.has_value());
            EXPECT_LT(angleBetween(pixelDirection(sample->x, sample->y), *expected), 4.0)
                << p.x() << ", " << p.y() << " reads pixel " << sample->x << ", " << sample->y;
            EXPECT_LT(angleBetween(environmentDirection(decodeRGBE(sample->bytes)), *expected), 4.0);
        }
    }

    void setView(const View& view) {
        viewer->projection = view.projection;
        viewer->yaw = view.yaw;
        viewer->pitch = view.pitch;
        viewer->zoom = view.zoom;
    }

    float sphereWidth = 0;
};

// The layouts' spheres are 256 image pixels around: zoom 6 shows 94 degrees across the 400 pixel window.
const std::vector<View> aroundTheSphere = {
    {1, 0, 0, 6},      {1, -45, 35, 6}, {1, 135, -40, 8},  {1, 90, 80, 6},
    {1, -100, -85, 5}, {2, 0, 0, 0.8f}, {2, 60, 30, 1.0f},
};
// Views across edges and corners of the cube, magnified and minified (the smaller texture levels).
const std::vector<View> acrossFaceEdges = {
    {1, -45, 35.26f, 24}, {1, 45, 0, 40},    {1, 135, -35.26f, 12}, {1, 0, 45, 30},
    {1, 45, 0, 5},        {2, 45, 20, 0.5f}, {2, 0, 0, 0.25f},
};

TEST_F(LayoutViews, OpenExrCubeMapIsShownAsTheSphere) {
    const int n = 64;
    writeCubeMap(path("cube.exr").toStdString(), n);
    load(path("cube.exr"), std::nullopt);
    EXPECT_EQ(viewer->projection, 1);
    EXPECT_EQ(viewer->currentTexture().placement.layout, SphereLayout::CubeMap);
    expectEnvironment(aroundTheSphere, 3.0);
    expectSmooth(acrossFaceEdges, 3);
    const Imath::Box2i window({0, 0}, {n - 1, 6 * n - 1});
    expectReadout({1, -45, 30, 8}, [&](int x, int y) {
        const auto face = Imf::CubeMapFace(y / n);
        // The face position whose pixel position is (x, y): the inverse of CubeMap::pixelPosition.
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const Imath::V2f p =
                    Imf::CubeMap::pixelPosition(face, window, Imath::V2f(float(i), float(j)));
                if (std::lround(p.x) == x && std::lround(p.y) == y)
                    return fromOpenExr(Imf::CubeMap::direction(face, window, Imath::V2f(float(i), float(j))));
            }
        return Direction{0, 0, 0};
    });
}

TEST_F(LayoutViews, CrossesAreShownAsTheSphereWhenPicked) {
    for (const bool horizontal : {true, false}) {
        SCOPED_TRACE(horizontal ? "horizontal" : "vertical");
        const QString name = path(horizontal ? "cross-h.exr" : "cross-v.exr");
        writeCross(name.toStdString(), 64, horizontal);
        load(name, SphereLayout::Cross);
        EXPECT_EQ(viewer->projection, 1);
        expectEnvironment(aroundTheSphere, 3.0);
        expectSmooth(acrossFaceEdges, 3);
    }
}

TEST_F(LayoutViews, LayoutMenuPicksTheCross) {
    writeCross(path("cross.exr").toStdString(), 64, true);
    load(path("cross.exr"), std::nullopt);
    EXPECT_EQ(viewer->projection, 0) << "a 4:3 picture is flat until the cross is picked";
    QAction* cross = nullptr;
    for (QAction* action : viewer->actions())
        if (action->menu())
            for (QAction* choice : action->menu()->actions())
                if (choice->text() == "Cube cross") cross = choice;
    ASSERT_NE(cross, nullptr);
    cross->trigger();
    EXPECT_EQ(viewer->userLayoutOf(path("cross.exr")), SphereLayout::Cross);
    EXPECT_EQ(viewer->chosenLayout, std::nullopt) << "picked for this image only";
    EXPECT_EQ(viewer->projection, 1);
    EXPECT_TRUE(cross->isChecked());
    expectEnvironment({{1, 30, -20, 6}}, 3.0);
}

TEST_F(LayoutViews, AngularMapIsShownAsTheSphereWhenPicked) {
    const int size = 256;
    writeAngularMap(path("probe.exr").toStdString(), size);
    load(path("probe.exr"), SphereLayout::Angular);
    EXPECT_EQ(viewer->projection, 1);
    // Straight behind, the whole rim of the map is one direction: the views keep away from it.
    expectEnvironment({{1, 0, 0, 6}, {1, -60, 35, 6}, {1, 100, -40, 8}, {1, 0, 80, 6}}, 3.0);
    expectReadout({1, -30, 20, 6}, [&](int x, int y) {
        const double u = (x + 0.5) / size * 2 - 1, v = (y + 0.5) / size * 2 - 1, r = std::hypot(u, v);
        return Direction{u / r * std::sin(r * pi), -v / r * std::sin(r * pi), std::cos(r * pi)};
    });
}

// Every layout, odd sizes included, against the one geometry the statistics and the error figures use:
// an image whose pixels hold the environment in the direction PixelSphere gives them shows that
// environment, the readout names the pixel PixelSphere finds for the direction shown, and the error
// figures against a whole panorama of the same environment are those of resampling alone.
TEST_F(LayoutViews, EveryLayoutShowsReadsAndComparesAsThePixelGeometrySays) {
    struct Case {
        std::string name;
        int width, height;
        SphereLayout layout;
        Imath::Box2i dataWindow; // inside a 512 x 256 display window for the part of a panorama
    };
    const Case cases[] = {
        {"cube map", 64, 384, SphereLayout::CubeMap, {}},
        {"253 x 190 cross", 253, 190, SphereLayout::Cross, {}},
        {"190 x 253 cross", 190, 253, SphereLayout::Cross, {}},
        {"angular map", 255, 255, SphereLayout::Angular, {}},
        {"part of a panorama", 160, 100, SphereLayout::Equirectangular, Imath::Box2i({200, 40}, {359, 139})},
    };
    // The same environment as a whole panorama, the reference of the figures.
    writeEnvironmentPanorama(path("whole.exr").toStdString(), 512, 256);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool partial = c.layout == SphereLayout::Equirectangular;
        SpherePlacement placement;
        placement.layout = c.layout;
        if (partial)
            placement.area = {c.dataWindow.min.x / 512.0, c.dataWindow.min.y / 256.0, c.width / 512.0,
                              c.height / 256.0};
        const PixelSphere sphere(c.width, c.height, placement);
        const QString name = path(QString::fromStdString(c.name).replace(' ', '_') + ".exr");
        std::vector<Imf::Rgba> pixels(std::size_t(c.width) * std::size_t(c.height), Imf::Rgba(0, 0, 0, 1));
        // Faces of 63 1/4 pixels: a pixel straddling a face's edge holds that face's colour, even where
        // its centre lies beside the face.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                for (const auto& [dx, dy] : {std::pair{0.5, 0.5}, {0.01, 0.5}, {0.99, 0.5}, {0.5, 0.01},
                                             {0.5, 0.99}, {0.01, 0.01}, {0.99, 0.01}, {0.01, 0.99}, {0.99, 0.99}})
                    if (const auto d = sphere.direction(x + dx, y + dy)) {
                        pixels[std::size_t(y) * std::size_t(c.width) + std::size_t(x)] =
                            rgba(environment({d->x, d->y, d->z}));
                        break;
                    }
        Imf::Header header(c.width, c.height);
        if (partial) {
            header.displayWindow() = Imath::Box2i({0, 0}, {511, 255});
            header.dataWindow() = c.dataWindow;
        }
        if (c.layout == SphereLayout::CubeMap) Imf::addEnvmap(header, Imf::ENVMAP_CUBE);
        {
            Imf::RgbaOutputFile file(name.toStdString().c_str(), header, Imf::WRITE_RGB);
            const std::ptrdiff_t origin =
                partial ? std::ptrdiff_t(c.dataWindow.min.y) * c.width + c.dataWindow.min.x : 0;
            file.setFrameBuffer(pixels.data() - origin, 1, std::size_t(c.width));
            file.writePixels(c.height);
        }
        const bool fileSaysLayout = partial || c.layout == SphereLayout::CubeMap;
        load(name, fileSaysLayout ? std::nullopt : std::optional<SphereLayout>(c.layout));
        ASSERT_EQ(viewer->currentTexture().width, c.width);
        EXPECT_EQ(sphereWidth, float(sphere.pixelsAround()));

        // 80 degrees across; 50 into the middle of the part of a panorama (longitudes -39 to 73, latitudes
        // 62 to -8).
        const float zoom = float(viewer->width()) * 360 / (sphereWidth * (partial ? 50 : 80));
        const View view = partial ? View{1, -17, 27, zoom} : View{1, -30, 20, zoom};
        expectEnvironment({view}, 3.0);
        setView(view);
        frame();
        int read = 0;
        for (int y = 20; y < viewer->height(); y += 47)
            for (int x = 13; x < viewer->width(); x += 53) {
                const auto expected =
                    expectedDirection(view.projection, view.yaw, view.pitch, view.zoom, viewer->size(),
                                      QSize(int(sphereWidth), int(sphereWidth / 2)), x, y);
                ASSERT_TRUE(expected);
                const auto position = sphere.positionOf({expected->x, expected->y, expected->z});
                viewer->pointerPos = QPointF(x + 0.5, y + 0.5);
                const std::optional<TexelSample> sample = viewer->sampleUnderPointer();
                ASSERT_TRUE(sample);
                ASSERT_EQ(sample->inside, position.has_value()) << x << ", " << y;
                if (!position) continue;
                // The program works in single precision: a position on a pixel's edge may fall either side.
                EXPECT_NEAR(sample->x, std::floor(position->first), 1) << x << ", " << y;
                EXPECT_NEAR(sample->y, std::floor(position->second), 1) << x << ", " << y;
                read += sample->x == int(std::floor(position->first)) &&
                        sample->y == int(std::floor(position->second));
            }
        EXPECT_GT(read, 20);

        const LoadedImage image = loadImageFile(name.toStdString());
        const LoadedImage whole = loadImageFile(path("whole.exr").toStdString());
        const ImageDifference figures = imageDifference(image.image, whole.image, 1.0 / 1024, placement,
                                                        whole.image.placement.value_or(SpherePlacement{}));
        ASSERT_TRUE(figures.compared);
        EXPECT_NEAR(figures.comparedSolidAngle, 4 * pi - sphere.uncoveredSolidAngle(), 0.01);
        // The environment's luminance changes by about 0.25 over a radian: a pixel's worth.
        EXPECT_LT(figures.meanAbsoluteError, 0.25 * 4 * pi / sphere.pixelsAround());
    }
}

} // namespace
