// The light figures, the key that turns to the brightest light and the information overlay's angles for
// panoramas laid out otherwise than as a whole equirectangular image, through the real widget.
#include "ViewDirections.h"
#include "ViewerTestWindow.h"
#include "XmpFixtures.h"

#include "Overlay.h"
#include "SphereStatistics.h"
#include "Texture.h"

#include <QAction>
#include <QBuffer>
#include <QMenu>
#include <QFile>

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace {

using LayoutFigures = ViewerWindowTest;

using Rgbe = std::array<std::uint8_t, 4>;
constexpr Rgbe dim{128, 128, 128, 129};      // luminance 1.00390625
constexpr Rgbe bright{128, 128, 128, 145};   // 2^16 times that
constexpr double dimLuminance = 128.5 / 128; // (mantissa + 0.5) 2^(E - 136)

// A horizontal cross of faces n x n, seen from inside the cube (the front face in the middle, the back
// right of the right face), black beside the faces; each face pixel has the value of its direction.
std::vector<std::uint8_t> crossPixels(int n, const std::function<Rgbe(Direction)>& value) {
    struct Face {
        int column, row;
        Direction centre, right, down;
    };
    const Face faces[] = {
        {1, 1, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {0, 1, {-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {2, 1, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {1, 0, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {1, 2, {0, -1, 0}, {1, 0, 0}, {0, 0, -1}}, {3, 1, {0, 0, -1}, {-1, 0, 0}, {0, -1, 0}},
    };
    const int width = 4 * n, height = 3 * n;
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4, 0);
    for (const Face& f : faces)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const double s = (i + 0.5) / n * 2 - 1, t = (j + 0.5) / n * 2 - 1;
                const Rgbe v = value(f.centre + f.right * s + f.down * t);
                std::copy(v.begin(), v.end(),
                          pixels.data() +
                              (std::size_t(f.row * n + j) * width + std::size_t(f.column * n + i)) * 4);
            }
    return pixels;
}

QString overlayText(ViewerWidget& viewer) {
    QStringList texts;
    for (const OverlayLine& line : overlayLines(viewer.overlayState(viewer.height())))
        texts << line.text;
    return texts.join('\n');
}

// A cross loaded as the file says is a flat picture: its figures are plain means. Picked as a cross, its
// figures are computed again over the sphere, the light is found in its direction and the key turns the
// view to it; back to the file's layout, the figures are the load's again.
TEST_F(LayoutFigures, PickedCrossGetsFiguresOverTheSphereAndTheLightsDirection) {
    constexpr int n = 64;
    constexpr double longitude = 60, latitude = 25, radius = 4;
    const Direction light = fromAngles(longitude, latitude);
    fixtures::writeBytes(path("cross.hdr"),
                         fixtures::radianceFile(4 * n, 3 * n, crossPixels(n, [&](Direction d) {
                                                    return angleBetween(d, light) <= radius ? bright : dim;
                                                })));
    viewer->onlyNamedFiles = true;
    ASSERT_TRUE(loadAndWait({path("cross.hdr")}));
    ASSERT_TRUE(viewer->hasImage());
    viewer->showInfo = true;
    const SphereStatistics* asFile = viewer->overlayState(viewer->height()).sphere;
    ASSERT_NE(asFile, nullptr);
    EXPECT_FALSE(asFile->onSphere);
    EXPECT_TRUE(overlayText(*viewer).contains("no illuminance"));

    viewer->setLayout(SphereLayout::Cross);
    EXPECT_TRUE(overlayText(*viewer).contains("computing for this layout"));
    ASSERT_TRUE(waitUntil([&] { return viewer->overlayState(viewer->height()).sphere != nullptr; },
                          "the cross's figures"));
    const SphereStatistics& sphere = *viewer->overlayState(viewer->height()).sphere;
    EXPECT_TRUE(sphere.onSphere);
    // A cap of angular radius a holds 2 pi (1 - cos a) of the sphere and lights an upward plane with
    // L pi sin^2(a) sin(elevation); the rest of the sphere is dim.
    const double a = radius * pi / 180, cap = 2 * pi * (1 - std::cos(a));
    const double brightLuminance = dimLuminance * 65536;
    const double capLight = pi * std::sin(a) * std::sin(a) * std::sin(latitude * pi / 180);
    const double expectedE = brightLuminance * capLight + dimLuminance * (pi - capLight);
    EXPECT_NEAR(sphere.illuminance, expectedE, 0.08 * expectedE);
    const double expectedMean = (brightLuminance * cap + dimLuminance * (4 * pi - cap)) / (4 * pi);
    EXPECT_NEAR(sphere.meanLuminance, expectedMean, 0.08 * expectedMean);
    EXPECT_LT(angleBetween(fromAngles(sphere.light.azimuthDegrees, sphere.light.elevationDegrees), light),
              0.5);
    const QString text = overlayText(*viewer);
    EXPECT_TRUE(text.contains("E up: ")) << text.toStdString();
    EXPECT_TRUE(text.contains("azimuth 60.")) << text.toStdString();

    viewer->turnToBrightestLight();
    EXPECT_EQ(viewer->projection, 1);
    EXPECT_NEAR(viewer->yaw, -longitude, 0.5);
    EXPECT_NEAR(viewer->pitch, latitude, 0.5);
    // The light is what the view now shows at its centre (without the overlay, whose wrapped lines reach
    // the centre of this small window).
    viewer->showInfo = false;
    const QImage shown = frame();
    EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2), qRgb(255, 255, 255));

    viewer->setLayout(std::nullopt);
    EXPECT_EQ(viewer->overlayState(viewer->height()).sphere, viewer->currentTexture().sphere->statistics());
}

// The menu's layout belongs to the image it was picked for: the reference (a 2:1 panorama) stays as its
// file says, keeps its own figures and its brightest light, and the overlay names the picked layout only
// on the image it was picked for; the menu's mark follows the image shown.
TEST_F(LayoutFigures, PickedLayoutBelongsToItsImageAndIsNamed) {
    constexpr int n = 64;
    const Direction light = fromAngles(-50, 20);
    fixtures::writeBytes(path("b_cross.hdr"),
                         fixtures::radianceFile(4 * n, 3 * n, crossPixels(n, [](Direction) { return dim; })));
    std::vector<std::uint8_t> panorama;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x) {
            const Direction d = fromAngles(((x + 0.5) / 256 - 0.5) * 360, (0.5 - (y + 0.5) / 128) * 180);
            const Rgbe v = angleBetween(d, light) <= 5 ? bright : dim;
            panorama.insert(panorama.end(), v.begin(), v.end());
        }
    fixtures::writeBytes(path("a_reference.hdr"), fixtures::radianceFile(256, 128, panorama));
    viewer->onlyNamedFiles = true;
    ASSERT_TRUE(loadAndWait({path("a_reference.hdr"), path("b_cross.hdr")}));
    ASSERT_TRUE(waitForShown(*viewer, 0));
    viewer->showInfo = true;
    viewer->toggleReference();
    ASSERT_TRUE(viewer->hasReference());
    viewer->showImageAt(1);
    ASSERT_TRUE(waitForShown(*viewer, 1));

    QAction* crossChoice = nullptr;
    QMenu* layoutMenu = nullptr;
    for (QAction* action : viewer->actions())
        if (action->menu())
            for (QAction* choice : action->menu()->actions())
                if (choice->text() == "Cube cross") crossChoice = choice, layoutMenu = action->menu();
    ASSERT_NE(crossChoice, nullptr);
    crossChoice->trigger();
    EXPECT_EQ(viewer->sphereViewOf(viewer->currentTexture()).placement.layout, SphereLayout::Cross);
    EXPECT_EQ(viewer->sphereViewOf(*viewer->images.pinnedTexture()).placement.layout,
              SphereLayout::Equirectangular);
    EXPECT_TRUE(overlayText(*viewer).contains("Layout: cross, picked (the file's: equirect)"))
        << overlayText(*viewer).toStdString();

    viewer->showImageAt(0);
    ASSERT_TRUE(waitForShown(*viewer, 0));
    EXPECT_EQ(viewer->projection, 1);
    EXPECT_FALSE(overlayText(*viewer).contains("Layout:")) << overlayText(*viewer).toStdString();
    emit layoutMenu->aboutToShow();
    EXPECT_FALSE(crossChoice->isChecked());
    ASSERT_TRUE(waitUntil([&] { return viewer->overlayState(viewer->height()).sphere != nullptr; },
                          "the reference's figures"));
    const SphereStatistics& reference = *viewer->overlayState(viewer->height()).sphere;
    EXPECT_TRUE(reference.onSphere);
    EXPECT_LT(angleBetween(fromAngles(reference.light.azimuthDegrees, reference.light.elevationDegrees), light),
              1.0);

    viewer->showImageAt(1);
    ASSERT_TRUE(waitForShown(*viewer, 1));
    emit layoutMenu->aboutToShow();
    EXPECT_TRUE(crossChoice->isChecked());
    EXPECT_EQ(viewer->sphereViewOf(viewer->currentTexture()).placement.layout, SphereLayout::Cross);
}

// A file gone since it was shown cannot be read again for the picked layout: the overlay stops saying
// the figures are being computed and shows none (not the file's layout's figures).
TEST_F(LayoutFigures, FiguresOfAFileGoneSinceItLoadedAreNotShown) {
    constexpr int n = 16;
    fixtures::writeBytes(path("gone.hdr"), fixtures::uniformRadianceFile(4 * n, 3 * n, dim));
    viewer->onlyNamedFiles = true;
    ASSERT_TRUE(loadAndWait({path("gone.hdr")}));
    viewer->showInfo = true;
    ASSERT_TRUE(QFile::remove(path("gone.hdr")));
    viewer->setLayout(SphereLayout::Cross);
    ASSERT_TRUE(
        waitUntil([&] { return !overlayText(*viewer).contains("computing"); }, "the end of the computing"));
    EXPECT_EQ(viewer->overlayState(viewer->height()).sphere, nullptr);
    EXPECT_FALSE(overlayText(*viewer).contains("Mean L")) << overlayText(*viewer).toStdString();
}

std::string jpegBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes.toStdString();
}

// The field of view is measured on the whole sphere, not on the image: half a panorama's width, or a
// vertical cross three faces wide, shows the angles the view really spans; a partial panorama says what
// it covers.
TEST_F(LayoutFigures, OverlayAnglesAreThoseOfTheSphere) {
    // 180 x 120 degrees of a 720 x 360 panorama, from longitude -90 and latitude 60.
    QImage half(360, 240, QImage::Format_RGB888);
    half.fill(QColor(90, 120, 150));
    const std::string xmp = fixtures::xmpPacket(fixtures::gpanoArea(720, 360, 360, 240, 180, 60));
    fixtures::writeBytes(path("half.jpg"),
                         fixtures::withApp1Segments(jpegBytes(half), {fixtures::standardXmpSegment(xmp)}));
    constexpr int n = 32;
    fixtures::writeBytes(path("vertical.hdr"), fixtures::uniformRadianceFile(3 * n, 4 * n, dim));

    struct Case {
        QString file;
        std::optional<SphereLayout> layout;
        double sphereWidth; // the whole sphere's width in the image's pixels
        const char* covers;
    };
    const Case cases[] = {{path("half.jpg"), std::nullopt, 720, "Covers: 180\u00b0 x 120\u00b0"},
                          {path("vertical.hdr"), SphereLayout::Cross, 4 * n, nullptr}};
    viewer->onlyNamedFiles = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        ASSERT_TRUE(loadAndWait({c.file}));
        viewer->setLayout(c.layout);
        viewer->showInfo = true;
        ASSERT_EQ(viewer->projection, 1);
        // Zoom counts screen pixels per pixel of the whole sphere's equirectangular map: 90 degrees across.
        viewer->zoom = static_cast<float>(viewer->overlayState(viewer->height()).viewportWidth * 360.0 /
                                          (c.sphereWidth * 90));
        const OverlayState state = viewer->overlayState(viewer->height());
        const double vertical =
            2 * std::atan(double(state.viewportHeight) / state.viewportWidth) * 180 / pi; // tan 45 = 1
        const QString fov = QString("FOV: 90.0\u00b0 x %1\u00b0").arg(vertical, 0, 'f', 1);
        const QString text = overlayText(*viewer);
        EXPECT_TRUE(text.contains(fov)) << text.toStdString() << "\nexpected " << fov.toStdString();
        EXPECT_EQ(text.contains("Covers: "), c.covers != nullptr) << text.toStdString();
        if (c.covers) {
            EXPECT_TRUE(text.contains(QString::fromUtf8(c.covers))) << text.toStdString();
        }
    }
}

// A RADIANCE picture whose header's view is a 360 degree angular fisheye is a light probe: it opens on
// the sphere as an angular map, and its figures are weighed as one.
TEST_F(LayoutFigures, RadianceAngularFisheyeViewOpensAsAnAngularMap) {
    constexpr int size = 128;
    std::string file = fixtures::uniformRadianceFile(size, size, dim);
    const std::string view = "VIEW= -vta -vp 0 0 0 -vd 0 1 0 -vu 0 0 1 -vh 360 -vv 360\n";
    file.insert(file.find("FORMAT="), view);
    fixtures::writeBytes(path("probe.hdr"), file);
    viewer->onlyNamedFiles = true;
    ASSERT_TRUE(loadAndWait({path("probe.hdr")}));
    EXPECT_EQ(viewer->currentTexture().placement.layout, SphereLayout::Angular);
    EXPECT_EQ(viewer->projection, 1);
    viewer->showInfo = true;
    const QString text = overlayText(*viewer);
    EXPECT_TRUE(text.contains("angular map")) << text.toStdString();
    const SphereStatistics* sphere = viewer->overlayState(viewer->height()).sphere;
    ASSERT_NE(sphere, nullptr);
    EXPECT_TRUE(sphere->onSphere);
    // The whole image is dim, the corners beside the disc included: the disc alone is the sphere.
    EXPECT_NEAR(sphere->meanLuminance, dimLuminance, 0.005 * dimLuminance);
    EXPECT_NEAR(sphere->illuminance, pi * dimLuminance, 0.005 * pi * dimLuminance);
}

} // namespace
