/*
 * Checks the text drawn over the image, along with the window title and the figures handed to the
 * shaders, by calling the functions that produce them directly, without a viewer widget. Most
 * overlay tests take a ready-made OverlayState, change a few fields, pass it to overlayLines() and
 * compare texts and positions. The lines come in order from the bottom of the view upwards, 20
 * pixels apart, with the file's path last at y 20. An optional line therefore moves those after it
 * up by one step, the path excepted.
 */
#include "Overlay.h"
#include "FrameUniforms.h"
#include "SphereStatistics.h"
#include "WindowTitle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The plain case: a flat view at 100%, which yields just the status line, the size and the path.
// The widget height of 600 puts the first line at y 580, and 3000 x 1500 is 4.5 megapixels, too
// few for a megapixel figure.
OverlayState jpegState() {
    OverlayState state;
    state.exposure = 0;
    state.zoom = 1;
    state.frameRate = 59.6f;
    state.projection = 0;
    state.imageWidth = 3000;
    state.imageHeight = 1500;
    state.viewportWidth = 800;
    state.viewportHeight = 600;
    state.widgetHeight = 600;
    state.fileName = "/pano/hall.jpg";
    return state;
}

OverlayState hdrState() {
    OverlayState state = jpegState();
    state.isHDR = true;
    // The range in stops is the base-2 logarithm of maximum over minimum: from 2^-12 to 2^7 it is
    // 19, the \"Total F-Stops: 19.0\" expected below.
    state.luminanceMin = std::pow(2.0, -12);
    state.luminanceMax = std::pow(2.0, 7);
    return state;
}

// One expected line. There is no x, as expectLines() requires 10 for each.
struct Expected {
    int y;
    const char* text;
};

void expectLines(const std::vector<OverlayLine>& lines, std::initializer_list<Expected> expected) {
    // Has to stop here on a different count, since the loop indexes lines by the expected ones.
    // ASSERT_EQ leaves just this helper; the calling test goes on.
    ASSERT_EQ(lines.size(), expected.size());
    std::size_t i = 0;
    for (const Expected& e : expected) {
        EXPECT_EQ(lines[i].x, 10);
        EXPECT_EQ(lines[i].y, e.y);
        EXPECT_EQ(lines[i].text.toStdString(), e.text);
        ++i;
    }
}

// The frame rate is given only while frames are drawn (an idle window counts none), and a single channel
// shown is named.
TEST(Overlay, FrameRateOnlyWhileDrawingAndTheChannelShown) {
    // The rate is rounded first and left out if that gives 0: 0.2 disappears, 0.5 shows as 1 and
    // 59.6 as 60. The line for the channel pushes the size up from 560 to 540.
    const struct {
        float frameRate;
        const char* channel;
        std::initializer_list<Expected> lines;
    } cases[] = {
        {59.6f, "", {{580, "F-Stop: 0.0, Zoom: 100%, FPS: 60"}, {560, "3000 x 1500"}, {20, "/pano/hall.jpg"}}},
        {0.0f, "", {{580, "F-Stop: 0.0, Zoom: 100%"}, {560, "3000 x 1500"}, {20, "/pano/hall.jpg"}}},
        {0.2f, "", {{580, "F-Stop: 0.0, Zoom: 100%"}, {560, "3000 x 1500"}, {20, "/pano/hall.jpg"}}},
        {0.5f, "", {{580, "F-Stop: 0.0, Zoom: 100%, FPS: 1"}, {560, "3000 x 1500"}, {20, "/pano/hall.jpg"}}},
        {30.0f,
         "green",
         {{580, "F-Stop: 0.0, Zoom: 100%, FPS: 30"},
          {560, "Showing the green channel only"},
          {540, "3000 x 1500"},
          {20, "/pano/hall.jpg"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frameRate) + " " + c.channel);
        OverlayState state = jpegState();
        state.frameRate = c.frameRate;
        state.channel = c.channel;
        expectLines(overlayLines(state), c.lines);
    }
}

// The state is changed step by step, so later expectations include earlier settings. The field of
// view appears in projection 1 and not in projection 0, and the range in stops appears for the HDR
// state.
TEST(Overlay, LinesForJpegAndHdrInBothProjections) {
    OverlayState state = jpegState();
    expectLines(overlayLines(state),
                {{580, "F-Stop: 0.0, Zoom: 100%, FPS: 60"}, {560, "3000 x 1500"}, {20, "/pano/hall.jpg"}});

    state.projection = 1;
    state.zoom = 0.5f; // 800 * 360 / 3000 / 0.5 = 192, capped at 179; 2 atan(600 / 800 tan(89.5))
    expectLines(overlayLines(state), {{580, "F-Stop: 0.0, Zoom: 50%, FPS: 60"},
                                      {560, "FOV: 179.0\u00b0 x 178.7\u00b0 (capped)"},
                                      {540, "3000 x 1500"},
                                      {20, "/pano/hall.jpg"}});

    state = hdrState();
    state.exposure = -1.5f;
    expectLines(overlayLines(state), {{580, "F-Stop: -1.5, Zoom: 100%, FPS: 60"},
                                      {560, "Total F-Stops: 19.0"},
                                      {540, "3000 x 1500"},
                                      {20, "/pano/hall.jpg"}});

    // The exposure moves the F-Stop figure but not the total, which comes from the image's
    // luminances and stays at 19.0.
    state.exposure = 2;
    state.projection = 1;
    state.zoom = 4; // 800 * 360 / 3000 / 4 = 24; 2 atan(600 / 800 tan(12)) = 18.115
    expectLines(overlayLines(state), {{580, "F-Stop: 2.0, Zoom: 400%, FPS: 60"},
                                      {560, "Total F-Stops: 19.0"},
                                      {540, "FOV: 24.0\u00b0 x 18.1\u00b0"},
                                      {520, "3000 x 1500"},
                                      {20, "/pano/hall.jpg"}});
}

// What the reader noted about the file (primaries, the part and layer shown, panorama metadata) stands
// above the size, one note a line.
TEST(Overlay, ReaderNotesStandAboveTheSize) {
    OverlayState state = jpegState();
    // The notes keep their list order going up the screen: the first stands at 540, directly above
    // the size, and the second at 520.
    state.notes =
        QStringList{"converted from the file's primaries to Rec.709", "part 2 \"beauty\", layer \"diffuse\""};
    expectLines(overlayLines(state), {{580, "F-Stop: 0.0, Zoom: 100%, FPS: 60"},
                                      {560, "3000 x 1500"},
                                      {540, "converted from the file's primaries to Rec.709"},
                                      {520, "part 2 \"beauty\", layer \"diffuse\""},
                                      {20, "/pano/hall.jpg"}});
}

TEST(Overlay, ReferenceOfAComparisonIsNamedAndSoIsItsSideInTheSplit) {
    OverlayState state = jpegState();
    state.referenceName = "hall_old.jpg";
    expectLines(overlayLines(state), {{580, "F-Stop: 0.0, Zoom: 100%, FPS: 60"},
                                      {560, "Reference: hall_old.jpg"},
                                      {540, "3000 x 1500"},
                                      {20, "/pano/hall.jpg"}});
    state.splitView = true;
    expectLines(overlayLines(state), {{580, "F-Stop: 0.0, Zoom: 100%, FPS: 60"},
                                      {560, "Reference: hall_old.jpg (left of the divider)"},
                                      {540, "3000 x 1500"},
                                      {20, "/pano/hall.jpg"}});
    // The split is switched off again, so its remark about the divider goes and the one about the
    // common exposure takes its place. The title of the difference adds a line of its own below
    // the reference, which moves from 560 to 540.
    state.splitView = false;
    state.oneExposure = true;
    state.differenceTitle = "|shown - reference| / reference, of luminance";
    expectLines(overlayLines(state),
                {{580, "F-Stop: 0.0, Zoom: 100%, FPS: 60"},
                 {560, "Difference: |shown - reference| / reference, of luminance"},
                 {540, "Reference: hall_old.jpg, one exposure for both (the reference's)"},
                 {520, "3000 x 1500"},
                 {20, "/pano/hall.jpg"}});
}

// A range exists only if the maximum is above zero and not below the minimum. Equal luminances of
// 8 are a valid range of 0.0 stops, whereas two zeros, or a minimum above the maximum, mean that
// no lit pixel was found.
TEST(Overlay, ImageWithoutLitPixelsSaysSo) {
    const struct {
        const char* what;
        // Held as double because 2^128 is just beyond the largest finite float.
        double luminanceMin, luminanceMax;
        const char* line;
    } cases[] = {
        // The extremes' starting values, 2^128 and 2^-127, untouched by a black image.
        {"statistics over no pixels", std::pow(2.0, 128), std::pow(2.0, -127),
         "Total F-Stops: none, the image holds no lit pixels"},
        {"no luminances", 0, 0, "Total F-Stops: none, the image holds no lit pixels"},
        {"one exponent", 8, 8, "Total F-Stops: 0.0"},
        {"the widest range", std::pow(2.0, -127), std::pow(2.0, 127), "Total F-Stops: 254.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OverlayState state = hdrState();
        state.luminanceMin = c.luminanceMin;
        state.luminanceMax = c.luminanceMax;
        expectLines(overlayLines(state), {{580, "F-Stop: 0.0, Zoom: 100%, FPS: 60"},
                                          {560, c.line},
                                          {540, "3000 x 1500"},
                                          {20, "/pano/hall.jpg"}});
    }
}

// The perspective view's angles as the shader draws them: the vertical one follows from the same focal
// length (not from the image's 180 degrees), and the horizontal one stops at 179 degrees.
TEST(Overlay, FieldOfViewIsWhatThePerspectiveViewShows) {
    // The zooms are worked out backwards from the wanted horizontal angle, which is viewport width
    // * 360 / image width / zoom: 960 * 360 / 3000 / 90 = 1.28 gives 90 degrees. The vertical
    // angle is 2 atan(height / width * tan(half the horizontal one)), so a square view has two
    // equal angles.
    const struct {
        int viewportWidth, viewportHeight;
        float zoom;
        const char* text;
    } cases[] = {
        {960, 540, 960 * 360.0f / 3000 / 90, "FOV: 90.0\u00b0 x 58.7\u00b0"}, // 2 atan(540 / 960)
        {800, 800, 800 * 360.0f / 3000 / 60, "FOV: 60.0\u00b0 x 60.0\u00b0"},
        {400, 800, 400 * 360.0f / 3000 / 60, "FOV: 60.0\u00b0 x 98.2\u00b0"}, // 2 atan(2 tan 30)
        {960, 540, 960 * 360.0f / 3000 / 170, "FOV: 170.0\u00b0 x 162.3\u00b0"},
        {960, 540, 960 * 360.0f / 3000 / 337.5f, "FOV: 179.0\u00b0 x 178.2\u00b0 (capped)"},
    };
    for (const auto& c : cases) {
        OverlayState state = jpegState();
        state.projection = 1;
        state.viewportWidth = c.viewportWidth;
        state.viewportHeight = c.viewportHeight;
        state.zoom = c.zoom;
        // Index 1 is the field of view because a JPEG state has no line for the range in stops
        // before it.
        EXPECT_EQ(overlayLines(state)[1].text.toStdString(), c.text)
            << c.viewportWidth << "x" << c.viewportHeight;
    }
}

// 0.3456 shows as 34 and 0.999 as 99; rounding would give 35 and 100, and so call a view full size
// that is not.
TEST(Overlay, ZoomFigureIsTruncated) {
    const struct {
        float zoom;
        const char* figure;
    } cases[] = {{0.3456f, "34"}, {0.999f, "99"}, {16.0f, "1600"}, {1.0f / 3.0f, "33"}};
    for (const auto& c : cases) {
        OverlayState state = jpegState();
        state.zoom = c.zoom;
        EXPECT_EQ(overlayLines(state)[0].text.toStdString(),
                  std::string("F-Stop: 0.0, Zoom: ") + c.figure + "%, FPS: 60");
    }
}

// The limit of ten applies to the rounded figure: 4000 x 2375 is 9.5 million pixels and shows as
// 10 MP, while 3999 x 2374 is 9.49 million, rounds to 9 and shows none.
TEST(Overlay, MegapixelsRoundHalfAwayFromZeroAndShowFromTen) {
    const struct {
        int width, height;
        const char* text;
    } cases[] = {
        {3000, 3000, "3000 x 3000"},            // 9.0
        {4000, 2375, "4000 x 2375 = 10 MP"},    // 9.5
        {3800, 2500, "3800 x 2500 = 10 MP"},    // 9.5
        {4000, 2500, "4000 x 2500 = 10 MP"},    // 10.0
        {3999, 2374, "3999 x 2374"},            // 9.49
        {16384, 8192, "16384 x 8192 = 134 MP"}, // 134.2
    };
    for (const auto& c : cases) {
        OverlayState state = jpegState();
        state.imageWidth = c.width;
        state.imageHeight = c.height;
        const std::vector<OverlayLine> lines = overlayLines(state);
        // The size is an unsigned number, so with fewer than two lines the index below would wrap
        // around to a huge one.
        ASSERT_GE(lines.size(), 2u);
        // The size is the last line but one, directly before the path.
        EXPECT_EQ(lines[lines.size() - 2].text.toStdString(), c.text);
    }
}

// The title shows only the base name: the overlay has the full path, windowed and in full screen.
TEST(Overlay, FullPathAtTheTopInBothWindowStates) {
    for (const bool fullScreen : {false, true}) {
        OverlayState state = jpegState();
        state.fullScreen = fullScreen;
        const std::vector<OverlayLine> lines = overlayLines(state);
        // Full screen adds no line and leaves none out.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines.back().x, 10);
        EXPECT_EQ(lines.back().y, 20);
        EXPECT_EQ(lines.back().text, "/pano/hall.jpg");
    }
}

// The name is what follows the last slash, taken as it is: leading dashes, spaces and a missing
// ending are kept, and the dot in a directory's name plays no part.
TEST(WindowTitle, BaseNameAndSize) {
    EXPECT_EQ(titleText("/home/ann/Pictures/pano.hdr", 4096, 2048), "pano.hdr - 4096 x 2048");
    EXPECT_EQ(titleText("pano.jpg", 64, 32), "pano.jpg - 64 x 32");
    EXPECT_EQ(titleText("./--help", 7, 1), "--help - 7 x 1");
    EXPECT_EQ(titleText("dir.d/no ending", 1, 1), "no ending - 1 x 1");
}

TEST(Overlay, EmptyWindowSaysHowToOpenImages) {
    EXPECT_TRUE(emptyWindowText().contains("o")) << emptyWindowText().toStdString();
    EXPECT_TRUE(emptyWindowText().contains("drop")) << emptyWindowText().toStdString();
}

// The change is a hard step that includes 4 itself: 3.999 is still white and 4.0 already black.
TEST(Overlay, TextTurnsBlackFromFourStops) {
    EXPECT_EQ(overlayTextColor(3.5f), QColor("white"));
    EXPECT_EQ(overlayTextColor(3.999f), QColor("white"));
    EXPECT_EQ(overlayTextColor(4.0f), QColor("black"));
    EXPECT_EQ(overlayTextColor(12.0f), QColor("black"));
}

TEST(Overlay, MessageIsCentredByIntegerHalves) {
    // The text measures 31 by 15 and the view 401 by 301. The halves are cut to whole pixels, so
    // the message starts at x 185 and y 143.
    const OverlayLine line = centredMessage("hello", 31, 15, 401, 301);
    EXPECT_EQ(line.x, 200 - 15);
    EXPECT_EQ(line.y, 150 - 7);
}

// Ry(a) * Rx(b) in double precision, as rows.
std::array<std::array<double, 3>, 3> rotation(double yawRadians, double pitchRadians) {
    // A second, plainly written computation to hold against yawPitchMatrix(). It takes radians and
    // is indexed by row and then column.
    const double ca = std::cos(yawRadians), sa = std::sin(yawRadians);
    const double cb = std::cos(pitchRadians), sb = std::sin(pitchRadians);
    const double ry[3][3] = {{ca, 0, sa}, {0, 1, 0}, {-sa, 0, ca}};
    const double rx[3][3] = {{1, 0, 0}, {0, cb, -sb}, {0, sb, cb}};
    // The braces set the elements to zero, which the summing loop below relies on.
    std::array<std::array<double, 3>, 3> m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                m[r][c] += ry[r][k] * rx[k][c];
    return m;
}

TEST(FrameUniforms, YawPitchMatrixIsRyTimesRxColumnMajor) {
    const double degree = std::acos(-1.0) / 180;
    for (float yaw : {0.0f, 37.5f, -200.0f, 180.0f})
        for (float pitch : {0.0f, 12.0f, -89.0f, 90.0f}) {
            const std::array<float, 9> m = yawPitchMatrix(yaw, pitch);
            // The function under test takes degrees. Its yaw runs against the rotation angle and
            // starts at the half turn, and its pitch is negated: yaw 37.5 and pitch 12 correspond
            // to rotations by 142.5 and -12 degrees. Its result is stored column by column, so
            // element (row, column) is at column * 3 + row; swapping the two would compare with
            // the inverse rotation.
            const auto expected = rotation((180 - yaw) * degree, -pitch * degree);
            for (int column = 0; column < 3; ++column)
                for (int row = 0; row < 3; ++row)
                    EXPECT_NEAR(m[column * 3 + row], expected[row][column], 2e-6)
                        << "yaw " << yaw << " pitch " << pitch << " row " << row << " column " << column;
        }
    // Looking straight ahead: the half turn about the vertical axis.
    const std::array<float, 9> ahead = yawPitchMatrix(0, 0);
    // Indices 0, 4 and 8 are the diagonal: x and z change sign and y stays.
    EXPECT_NEAR(ahead[0], -1, 1e-6);
    EXPECT_NEAR(ahead[4], 1, 1e-6);
    EXPECT_NEAR(ahead[8], -1, 1e-6);
}

// The offset is exposure - log2(mean) - 2. For exposure 1 and mean 0.125 that is 1 + 3 - 2 = 2.
TEST(FrameUniforms, ExposureOffsetSubtractsTheMeanExponentAndTwo) {
    EXPECT_DOUBLE_EQ(exposureOffset(0, 1.0), -2.0);
    EXPECT_DOUBLE_EQ(exposureOffset(1, 0.125), 2.0);
    EXPECT_NEAR(exposureOffset(-0.5f, std::pow(2.0, -3.52871)), 1.02871, 1e-9);
    // The logarithm of a mean of zero is minus infinity, so the offset becomes plus infinity; code
    // that uses it has to expect that value.
    EXPECT_EQ(exposureOffset(3, 0.0), std::numeric_limits<double>::infinity());
}

TEST(Overlay, LightFiguresOfHdrImages) {
    SphereStatistics sphere;
    sphere.computed = true;
    sphere.onSphere = true;
    // Luminances are shown with four significant digits, large ones with an exponent: this one as
    // 1.004 and the peak of 65792 as 6.579e+04. Shares become percentages, so 0.0412 reads 4.1 %.
    sphere.meanLuminance = 1.00390625;
    sphere.illuminance = 3.15;
    sphere.brightestPercentShare = 0.62;
    sphere.light.found = true;
    sphere.light.azimuthDegrees = -120.04;
    sphere.light.elevationDegrees = 35.26;
    sphere.light.peakLuminance = 65792;
    sphere.light.illuminanceShare = 0.0412;
    sphere.light.peakPixels = 37;
    sphere.light.looksClipped = true;
    OverlayState state = hdrState();
    // The state holds a pointer, so the changes made to sphere further down show up in the second
    // call without setting it again. The statistics have to outlive the state's use.
    state.sphere = &sphere;
    expectLines(
        overlayLines(state),
        {{580, "F-Stop: 0.0, Zoom: 100%, FPS: 60"},
         {560, "Total F-Stops: 19.0"},
         {540, "Mean L: 1.004, E up: 3.15, brightest 1 % of the sphere: 62 % of E"},
         {520, "Brightest light: azimuth -120.0\u00b0, elevation 35.3\u00b0, peak L 6.579e+04, 4.1 % of E, "
               "looks clipped (37 pixels at the peak)"},
         {500, "3000 x 1500"},
         {20, "/pano/hall.jpg"}});

    // An image that is not 2:1 has no illuminance; its light is named by image position.
    sphere.onSphere = false;
    // Clearing this drops the remark together with its pixel count, although peakPixels is still
    // 37. The angles and the share also stay set, but are not shown for an image that is off the
    // sphere.
    sphere.light.looksClipped = false;
    sphere.light.column = 2201.4;
    // The position is rounded to whole pixels: 301.6 becomes 302, and 2201.4 above becomes 2201.
    sphere.light.row = 301.6;
    expectLines(overlayLines(state), {{580, "F-Stop: 0.0, Zoom: 100%, FPS: 60"},
                                      {560, "Total F-Stops: 19.0"},
                                      {540, "Mean L: 1.004 (not a 2:1 panorama: no illuminance)"},
                                      {520, "Brightest light: x 2201, y 302, peak L 6.579e+04"},
                                      {500, "3000 x 1500"},
                                      {20, "/pano/hall.jpg"}});
}

// A view narrower than a line wraps it at spaces, its parts one above the other in reading order.
TEST(Overlay, LinesWiderThanTheViewWrapAtSpaces) {
    SphereStatistics sphere;
    sphere.computed = true;
    sphere.onSphere = true;
    sphere.meanLuminance = 1;
    sphere.illuminance = 3.15;
    sphere.brightestPercentShare = 0.62;
    OverlayState state = hdrState();
    state.sphere = &sphere;
    // A fixed 7 pixels a character keeps the line breaks independent of fonts.
    state.textWidth = [](const QString& text) { return 7 * static_cast<int>(text.size()); };
    // A margin of 10 on each side leaves 280 pixels. The first part, up to \"1 % of\", has 39
    // characters, and the next word would make it 43, so the break falls there. The rest of the
    // sentence is placed first, at 540, because the list runs upwards.
    state.viewportWidth = 2 * 10 + 7 * 40; // 40 characters
    expectLines(overlayLines(state), {{580, "F-Stop: 0.0, Zoom: 100%, FPS: 60"},
                                      {560, "Total F-Stops: 19.0"},
                                      {540, "the sphere: 62 % of E"},
                                      {520, "Mean L: 1, E up: 3.15, brightest 1 % of"},
                                      {500, "3000 x 1500"},
                                      {20, "/pano/hall.jpg"}});
    // Wide enough: one line each, as without a measure.
    state.viewportWidth = 800;
    const std::vector<OverlayLine> wide = overlayLines(state);
    // Without a measuring function no line is wrapped, which gives the texts to compare with. At
    // 800 pixels the longest line, 61 characters or 427 pixels, fits as well.
    state.textWidth = nullptr;
    const std::vector<OverlayLine> unmeasured = overlayLines(state);
    ASSERT_EQ(wide.size(), unmeasured.size());
    for (std::size_t i = 0; i < wide.size(); ++i)
        EXPECT_EQ(wide[i].text.toStdString(), unmeasured[i].text.toStdString());
}

} // namespace
