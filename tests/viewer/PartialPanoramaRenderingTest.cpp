#include "ViewDirections.h"
#include "ViewerTestWindow.h"
#include "XmpFixtures.h"

#include "Texture.h"

#include <QAction>
#include <QBuffer>

#include <functional>
#include <string>

namespace {

using PartialPanorama = ViewerWindowTest;

QColor directionColour(Direction d) {
    const auto byte = [](double c) {
        return static_cast<int>(std::lround((std::clamp(c, -1.0, 1.0) + 1) * 127.5));
    };
    return QColor(byte(d.x), byte(d.y), byte(d.z));
}

// Rodrigues' rotation of v about a unit axis by an angle in degrees (anticlockwise seen from the axis tip).
Direction rotated(Direction v, Direction axis, double degrees) {
    const double a = degrees * pi / 180, c = std::cos(a), s = std::sin(a);
    const double dot = v.x * axis.x + v.y * axis.y + v.z * axis.z;
    const Direction cross{axis.y * v.z - axis.z * v.y, axis.z * v.x - axis.x * v.z,
                          axis.x * v.y - axis.y * v.x};
    return v * c + cross * s + axis * (dot * (1 - c));
}

// A camera posed with the image centre at compass heading h (turning right), pitch p above the horizon
// and rolled by r (its up side leaning right, so that the horizon turns anticlockwise in the image):
// the world direction of a direction in the image's own frame (x right, y up, z the image centre).
Direction posed(Direction image, double h, double p, double r) {
    Direction d = rotated(image, {0, 0, 1}, -r);
    d = rotated(d, {1, 0, 0}, -p);
    return rotated(d, {0, 1, 0}, h);
}

// The part of a full panorama (fullWidth x fullHeight) from column left (wrapping) and row top, whose
// pixels show the colour of `world` at their direction in the image's own frame.
QImage croppedPanorama(int fullWidth, int fullHeight, int left, int top, int width, int height,
                       const std::function<Direction(Direction)>& world) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            const double u = std::fmod(left + i + 0.5, fullWidth) / fullWidth,
                         v = (top + j + 0.5) / fullHeight;
            image.setPixelColor(i, j, directionColour(world(fromAngles((u - 0.5) * 360, (0.5 - v) * 180))));
        }
    return image;
}

std::string jpegBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 100);
    return bytes.toStdString();
}

struct Area {
    int fullWidth, fullHeight, left, top, width, height;
};

// Where a direction lies in the full panorama, in its pixels (column wrapped to [0, fullWidth)).
void fullPosition(Direction d, const Area& area, double& x, double& y) {
    const double longitude = std::atan2(d.x, d.z), latitude = std::atan2(d.y, std::hypot(d.x, d.z));
    x = (longitude / (2 * pi) + 0.5) * area.fullWidth;
    y = (0.5 - latitude / pi) * area.fullHeight;
}

// How far inside the area a direction lies, in full-panorama pixels (negative outside): 1 when more
// than `margin`, 0 when more than `margin` outside, -1 near its edge.
int covers(const Area& area, Direction d, double margin) {
    double x = 0, y = 0;
    fullPosition(d, area, x, y);
    const double local = std::fmod(x - area.left + 2.0 * area.fullWidth, area.fullWidth);
    double insideX = 1e9;
    if (area.width < area.fullWidth)
        insideX = local <= area.width ? std::min(local, area.width - local)
                                      : -std::min(local - area.width, area.fullWidth - local);
    const double inside = std::min(insideX, std::min(y - area.top, area.top + area.height - y));
    return inside > margin ? 1 : inside < -margin ? 0 : -1;
}

struct View {
    int projection;
    float yaw, pitch, zoom;
};

// Compares the widget's frames at the views with the directions each pixel must show; `sphere` is the
// whole sphere's size in image pixels. Returns the number of pixels compared on the image.
int compareViews(ViewerWidget& viewer, const std::function<QImage()>& frame, const std::vector<View>& views,
                 QSize sphere, const Area& area, double toleranceDegrees) {
    int compared = 0;
    for (const View& view : views) {
        SCOPED_TRACE("projection " + std::to_string(view.projection) + ", yaw " + std::to_string(view.yaw) +
                     ", pitch " + std::to_string(view.pitch) + ", zoom " + std::to_string(view.zoom));
        viewer.projection = view.projection;
        viewer.yaw = view.yaw;
        viewer.pitch = view.pitch;
        viewer.zoom = view.zoom;
        const QImage image = frame();
        for (int y = 2; y < image.height(); y += 9)
            for (int x = 3; x < image.width(); x += 9) {
                const auto expected = expectedDirection(view.projection, view.yaw, view.pitch, view.zoom,
                                                        image.size(), sphere, x, y);
                const QRgb pixel = image.pixel(x, y);
                const int covered = expected ? covers(area, *expected, 2.5) : 0;
                if (covered == 0) {
                    EXPECT_EQ(pixel & 0xFFFFFF, 0u) << x << ", " << y << " shows " << qRed(pixel) << " "
                                                    << qGreen(pixel) << " " << qBlue(pixel);
                } else if (covered == 1) {
                    EXPECT_LT(angleBetween(shownDirection(pixel), *expected), toleranceDegrees)
                        << x << ", " << y;
                    ++compared;
                }
            }
    }
    return compared;
}

TEST_F(PartialPanorama, GPanoAreaIsPlacedOnTheSphereWithTheRestBlack) {
    const auto identity = [](Direction d) { return d; };
    const struct {
        const char* name;
        Area area;
        // The file's GPano sizes are these times `scale` (the image was scaled down after stitching).
        int scale;
        std::vector<View> views;
    } cases[] = {
        {"whole sphere", {720, 360, 0, 0, 720, 360}, 3, {{1, 30, 20, 1.6f}, {2, 0, 0, 0.5f}}},
        {"strip of the middle",
         {720, 360, 0, 90, 720, 180},
         1,
         {{1, -100, 30, 1.6f}, {2, 40, 10, 0.5f}, {1, 10, -40, 1.5f}}},
        {"area across the seam",
         {720, 360, 600, 60, 300, 150},
         2,
         {{1, -15, 22, 1.5f}, {2, -15, 20, 0.7f}, {1, 20, 50, 1.6f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Area& a = c.area;
        const QImage image =
            croppedPanorama(a.fullWidth, a.fullHeight, a.left, a.top, a.width, a.height, identity);
        const int s = c.scale;
        const std::string xmp = fixtures::xmpPacket(fixtures::gpanoArea(
            a.fullWidth * s, a.fullHeight * s, a.width * s, a.height * s, a.left * s, a.top * s));
        const QString name = path(QString("%1.jpg").arg(c.name));
        fixtures::writeBytes(
            name, fixtures::withApp1Segments(jpegBytes(image), {fixtures::standardXmpSegment(xmp)}));
        viewer->onlyNamedFiles = true;
        ASSERT_TRUE(loadAndWait({name}));
        // The view opens on the middle of the area.
        EXPECT_EQ(viewer->projection, 1);
        const double middleLongitude = ((a.left + a.width / 2.0) / a.fullWidth - 0.5) * 360;
        EXPECT_NEAR(std::remainder(viewer->yaw + middleLongitude, 360.0), 0, 1e-3);
        EXPECT_NEAR(viewer->pitch, 90 - (a.top + a.height / 2.0) / a.fullHeight * 180, 1e-3);
        const int compared = compareViews(
            *viewer, [this] { return frame(); }, c.views, QSize(a.fullWidth, a.fullHeight), a, 3.5);
        EXPECT_GT(compared, 300);
    }
}

TEST_F(PartialPanorama, ExtendedXmpAreaIsPlacedAndInconsistentAreaIgnored) {
    const Area strip{720, 360, 0, 120, 720, 120};
    const QImage stripImage = croppedPanorama(720, 360, 0, 120, 720, 120, [](Direction d) { return d; });
    const std::string guid = "00112233445566778899AABBCCDDEEFF";
    std::vector<std::string> segments = fixtures::extendedXmpSegments(
        guid, fixtures::xmpPacket(fixtures::gpanoArea(720, 360, 720, 120, 0, 120)) + std::string(70000, ' '),
        30000);
    segments.insert(segments.begin(), fixtures::standardXmpSegment(
                                          fixtures::xmpPacket(" xmpNote:HasExtendedXMP=\"" + guid + "\"")));
    fixtures::writeBytes(path("extended.jpg"), fixtures::withApp1Segments(jpegBytes(stripImage), segments));
    viewer->onlyNamedFiles = true;
    ASSERT_TRUE(loadAndWait({path("extended.jpg")}));
    EXPECT_GT(compareViews(
                  *viewer, [this] { return frame(); }, {{1, 50, 0, 1.2f}, {2, 0, 0, 0.55f}}, QSize(720, 360),
                  strip, 3.0),
              300);

    // An area below the full height is ignored: a 2:1 image is then the whole sphere.
    const QImage whole = croppedPanorama(720, 360, 0, 0, 720, 360, [](Direction d) { return d; });
    fixtures::writeBytes(
        path("inconsistent.jpg"),
        fixtures::withApp1Segments(jpegBytes(whole), {fixtures::standardXmpSegment(fixtures::xmpPacket(
                                                         fixtures::gpanoArea(720, 360, 720, 360, 0, 200)))}));
    ASSERT_TRUE(loadAndWait({path("inconsistent.jpg")}));
    EXPECT_EQ(viewer->projection, 1);
    EXPECT_EQ(viewer->yaw, 0);
    EXPECT_GT(compareViews(
                  *viewer, [this] { return frame(); }, {{1, 50, 60, 1.2f}, {2, 0, 0, 0.55f}}, QSize(720, 360),
                  {720, 360, 0, 0, 720, 360}, 3.0),
              300);
}

TEST_F(PartialPanorama, PoseLevelsTheHorizonAndInitialViewOpens) {
    const double heading = 40, pitchAngle = 12, roll = -25;
    const auto world = [&](Direction image) { return posed(image, heading, pitchAngle, roll); };
    const QImage image = croppedPanorama(720, 360, 0, 0, 720, 360, world);
    const std::string xmp = fixtures::xmpPacket(
        " GPano:PoseHeadingDegrees=\"40\" GPano:PosePitchDegrees=\"12\" GPano:PoseRollDegrees=\"-25\""
        " GPano:InitialViewHeadingDegrees=\"100\" GPano:InitialViewPitchDegrees=\"-20\""
        " GPano:InitialHorizontalFOVDegrees=\"80\"");
    fixtures::writeBytes(path("posed.jpg"),
                         fixtures::withApp1Segments(jpegBytes(image), {fixtures::standardXmpSegment(xmp)}));
    viewer->onlyNamedFiles = true;
    ASSERT_TRUE(loadAndWait({path("posed.jpg")}));
    EXPECT_EQ(viewer->projection, 1);
    EXPECT_FLOAT_EQ(viewer->yaw, -100);
    EXPECT_FLOAT_EQ(viewer->pitch, -20);
    // 80 degrees across the window.
    EXPECT_NEAR(viewer->width() * 360.0 / (720 * viewer->zoom), 80, 0.01);
    // Every pixel shows the world direction it looks at: the horizon is level.
    EXPECT_GT(compareViews(
                  *viewer, [this] { return frame(); },
                  {{1, -100, -20, viewer->zoom}, {1, 30, 50, 1.2f}, {2, 0, 0, 0.55f}, {2, 60, -30, 0.6f}},
                  QSize(720, 360), {720, 360, 0, 0, 720, 360}, 3.0),
              600);
}

} // namespace
