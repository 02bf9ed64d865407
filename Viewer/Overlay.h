#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

struct SphereStatistics;

// What the information overlay reads from the view and the current image.
struct OverlayState {
    float exposure = 0;  // F-stops
    // The display transform: "Display: Reinhard (luminance), offset +0.010"; empty: no line.
    QString displayText;
    // Where a view on the sphere looks: "View: azimuth 12.5°, elevation -3.0°, FOV 90.0°"; empty: no line.
    QString viewText;
    float zoom = 0;      // widget pixels per image pixel
    float frameRate = 0; // frames per second; below one half (an idle window): not given
    // The one colour channel shown (keys r, g, b), empty while all are.
    QString channel;
    int projection = 0;
    bool isHDR = false;
    // 2^smallest and 2^largest exponent (HDR images). An image without lit pixels has luminanceMax 0,
    // or below luminanceMin (2^-127 and 2^128, the statistics' starting values).
    double luminanceMin = 0;
    double luminanceMax = 0;
    int imageWidth = 0;
    int imageHeight = 0;
    // The width in image pixels of the whole sphere as an equirectangular map, what zoom counts on the
    // sphere (a partial panorama's full width, 4 faces of a cube, an angular map's side); 0: imageWidth.
    float sphereWidth = 0;
    // The part of the sphere a partial panorama covers, degrees across and down; 0 for the whole sphere.
    double coveredLongitude = 0;
    double coveredLatitude = 0;
    int viewportWidth = 0; // view size in widget pixels
    // Measures a line of text in widget pixels. When set, lines wider than the view wrap at spaces.
    std::function<int(const QString&)> textWidth;
    int viewportHeight = 0;
    int widgetHeight = 0;
    bool fullScreen = false;
    QString fileName;
    // What the reader noted about the file, one line each.
    QStringList notes;
    // The light the image casts and its brightest light (HDR images); null or not computed: no lines.
    const SphereStatistics* sphere = nullptr;
    // The statistics are being computed: from the pixels just loaded, or for the layout shown when
    // sphereForPickedLayout (another than the file's).
    bool sphereComputing = false;
    bool sphereForPickedLayout = false;
    // The names of a layout the user gave the image and of the file's own, when the two differ; empty
    // otherwise.
    QString pickedLayout;
    QString fileLayout;
    // The reference of a comparison (its file name), empty without one; whether the split shows.
    QString referenceName;
    bool splitView = false;
    // The reference shows in place of the shown image (the flip).
    bool flipped = false;
    // What the difference view shows, empty while it is off.
    QString differenceTitle;
    // Both images shown with the reference's exposure (HDR reference set).
    bool oneExposure = false;
    // The error figures of the pair (or that they are being computed), empty without them.
    QString figuresText;
    // The figures per channel of the whole image and of an area of it, a line each (or that they are
    // being computed); empty without them.
    QStringList channelFigures;
};

// One line of text, drawn with its baseline at (x, y) in widget pixels from the top-left corner.
struct OverlayLine {
    int x = 0;
    int y = 0;
    QString text;
};

// The overlay's lines, bottom line first, then the file's full path at the top.
std::vector<OverlayLine> overlayLines(const OverlayState& state);

// White text, or black once the exposure makes the picture bright (4 F-stops and up).
QColor overlayTextColor(float exposure);

// The baseline position that centres a text of the given size in a widget (integer halvings).
OverlayLine centredMessage(const QString& text, int textWidth, int textHeight, int widgetWidth,
                           int widgetHeight);

// What an empty window says: how to open images.
QString emptyWindowText();
