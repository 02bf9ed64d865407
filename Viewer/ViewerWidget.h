#pragma once

// GLEW must come before any other GL header, Qt's included.
#include <GL/glew.h>

#include "DecodedImage.h"
#include "DifferenceScale.h"
#include "DisplayTransform.h"
#include "FalseColour.h"
#include "ImageList.h"
#include "LivePacket.h"
#include "Overlay.h"
#include "SphereView.h"
#include "TexelProbe.h"
#include "ViewNumbers.h"

#include <QGLWidget>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class ChannelFiguresJob;
class ComparisonFigures;
class LiveChannel;
struct LiveState;
class FileWatch;
class ImageListSignals;
class QAction;
class QMenu;
class QMouseEvent;
class QTimer;
class RenderTarget;
class Shader;
class SphereStatisticsJob;
struct SphereStatistics;
class StoredPixelReader;
class Texture;
struct MeasuredLine;
struct ReadoutInput;

// The viewer's only window: an OpenGL widget that shows one panorama at a time through the viewer
// shader and owns the images, the shader and the view state.
//
// The implementation is split by concern: ViewerWidget.cpp (construction, title, destruction),
// ViewerWidgetInput.cpp (view state and input), ViewerWidgetRendering.cpp (GL callbacks),
// ViewerWidgetLoading.cpp (open dialog, drag and drop, loading), ViewerWidgetHelp.cpp (help, about),
// ViewerWidgetReadout.cpp (the values of the texel under the pointer), ViewerWidgetLive.cpp (images that
// renderers send over the live channel).
class ViewerWidget : public QGLWidget {
    Q_OBJECT

public:
    ViewerWidget();
    ~ViewerWidget() override;

    // Replaces the shown images by the given files, reporting those that fail or do not exist.
    void loadFiles(const QStringList& names);
    // Sets the window title to the current image's name and size.
    void updateTitle();
    // Pops up the context menu of the widget's actions at the global position, each coordinate
    // rounded to the nearest integer, and returns when it closes.
    void showContextMenu(const QPointF& globalPos);
    // The local folders and image files (known by their name's ending or their content) among the URLs.
    static QStringList imageFilesFromUrls(const QList<QUrl>& urls);
    // The texel the view shows under the pointer, asked of the viewer program; empty without an image,
    // a program, or the pointer over the widget.
    std::optional<TexelSample> sampleUnderPointer();
    // Puts the values line of the texel under the pointer on the clipboard; nothing when the pointer is
    // not over the image.
    void copyReadout();
    // The view as numbers (ViewerWidgetViewNumbers.cpp): where the centre of a view on the sphere looks
    // and its field of view; empty in the flat view or without an image.
    std::optional<ViewNumbers> viewNumbers();
    // Turns a view on the sphere to the numbers (the zoom within its limits); nothing in the flat view.
    void showViewNumbers(const ViewNumbers& view);
    // Puts "--view AZIMUTH,ELEVATION,FOV" on the clipboard (Ctrl+Shift+C); nothing in the flat view.
    void copyView();
    // --view: the view the first image opens with, until it is shown.
    std::optional<ViewNumbers> startView;

    // The live channel (ViewerWidgetLive.cpp): listens at "HOST:PORT"; false when it does not (said on
    // standard error, the viewer goes on without it).
    bool startLiveChannel(const QString& address);
    // Null when not listening.
    LiveChannel* liveChannel() const;
    // Takes one packet of a renderer: creates, updates, opens, reloads or closes an image.
    void takeLivePacket(LivePacket&& packet);
    // Puts the live images' updates of this frame on the card, and their figures once updates stop (the
    // live timer's slot).
    void advanceLive();
    std::unique_ptr<LiveState> live;

public slots:
    bool open();
    void setFullscreen(bool on);
    void setAutoRotate(bool on);
    void setTonemap(bool on);
    void setWatching(bool on);
    // The luminance histogram over the view (key H).
    void setHistogram(bool on);
    // Centres the view on the image's brightest light (key S).
    void turnToBrightestLight();
    void setFalseColour(bool on);
    // Makes the shown image the reference of a comparison; on the reference itself, ends the comparison.
    void toggleReference();
    // The reference left of a divider and the shown image right of it, in the same view.
    void setSplitView(bool on);
    // The difference between the shown image and the reference, in false colour.
    void setDifferenceView(bool on);
    // The reference in place of the shown image, at the same view and exposure (key X; x while held).
    void setFlip(bool on);
    void tick();
    void setZoom(float z);
    void updateZoom();
    void showHelp();
    void showAbout();
    void quit();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

public:
    // The view state. Public so that tests can read and set it directly; the widget's own handlers
    // are the only code of the program that changes it.
    QString workingDirectory;
    // The open images: the list, what is held on the card and the background loading.
    ImageList images;
    // The list's state under the names the widget's code uses: textures[i] is null while image i is not
    // held (still loading, released, or failed).
    QStringList& fileNames = images.names;
    std::vector<std::unique_ptr<Texture>>& textures = images.textures;
    int& currentIndex = images.current;
    // Opens exactly the named files, not the other images of a single file's folder (--only).
    bool onlyNamedFiles = false;
    QString message;
    QTimer* timer = nullptr;
    QAction* openAction = nullptr;
    QAction* fullscreenAction = nullptr;
    QAction* autoRotateAction = nullptr;
    // Checked while a tone curve other than plain sRGB is on (key t).
    QAction* tonemapAction = nullptr;
    // The offset, tone curve and gamma the picture is shown with, on both sides of a split alike.
    DisplayTransform display;
    // Picks the tone curve and ticks its menu entry.
    void setToneCurve(ToneCurve curve);
    std::vector<std::pair<ToneCurve, QAction*>> toneCurveActions;
    // The exposure each new open starts with (--exposure).
    float startExposure = 0;
    QAction* watchAction = nullptr;
    // Tells the list of open images beside the view (ViewerWindow's) of changes and of its keys.
    ImageListSignals* imageListSignals = nullptr;
    // Makes image `index` of the list the reference, shown or not; asked of the reference itself, ends
    // the comparison.
    void toggleReferenceAt(int index);
    // Reloads the shown image when its file is rewritten and follows the opened folder (--watch).
    FileWatch* fileWatch = nullptr;
    // The folder whose images are the list (a folder opened, or the folder of one file), else empty.
    QString listedFolder;
    QAction* histogramAction = nullptr;
    QAction* brightestLightAction = nullptr;
    // False colour (key e): checked while the picture shows it.
    QAction* falseColourAction = nullptr;
    // Comparison (ViewerWidgetCompare.cpp): checked while a reference is set, and while the split shows.
    QAction* referenceAction = nullptr;
    QAction* splitAction = nullptr;
    QAction* differenceAction = nullptr;
    // The flip to the reference: checked while turned on (key X); flipHeld while the key x is down.
    QAction* flipAction = nullptr;
    bool flipHeld = false;
    // Whether the frame shows the reference in place of the shown image: flip on or held, a reference
    // on the card, and the shown image another one.
    bool flipShown() const;
    // Which difference the difference view shows (key D steps through them), of the luminance or per
    // channel (key C); the Difference kind submenu shows and sets both.
    DifferenceKind differenceKind = DifferenceKind::Absolute;
    DifferenceChannels differenceChannels = DifferenceChannels::Luminance;
    void setDifferenceKind(DifferenceKind kind);
    void setDifferenceChannels(DifferenceChannels channels);
    // The submenu's entries: one per kind, in the order D steps through them, and the per-channel one.
    std::vector<std::pair<DifferenceKind, QAction*>> differenceKindActions;
    QAction* perChannelAction = nullptr;
    // The reference's linear colours as the view shows them, for the difference pass.
    std::unique_ptr<RenderTarget> compareFrame;
    // The error figures of the shown image against the reference, computed in the background.
    std::unique_ptr<ComparisonFigures> comparison;
    // The overlay's line of error figures for the pair shown, starting their computation when the pair
    // changed; empty without a reference or on the reference itself.
    QString comparisonText();
    // Figures per channel of an area (key n): while on, a left drag on the flat view picks the area of
    // the image (image pixels, kept across images) that the overlay gives figures of beside the whole
    // image's; unset: the whole image's alone.
    bool areaFiguresMode = false;
    std::optional<PixelRect> figuresArea;
    // The texel the drag that picks the area started on.
    std::optional<QPoint> areaDragStart;
    // The figures per channel of the shown image (and the area), computed in the background.
    std::unique_ptr<ChannelFiguresJob> channelFiguresJob;
    // The overlay's lines of figures per channel, starting their computation when the shown file or the
    // area changed.
    QStringList channelFiguresLines(bool withLuminance);
    // The divider of the split view as a share of the view's width; kept when stepping.
    float splitPosition = 0.5f;
    std::unique_ptr<Shader> shader;
    // Runs the background loading's GL side while there is work for it.
    QTimer* loadTimer = nullptr;
    bool showInfo = false;
    bool showHistogram = false;
    bool showRed = true;
    bool showGreen = true;
    bool showBlue = true;
    bool dragged = false;
    int projection = 1;
    float exposure = 0;
    float exposureAtPress = 0;
    float yaw = 0;
    float pitch = 0;
    float zoom = 0;
    float yawAtPress = 0;
    float pitchAtPress = 0;
    float zoomAtPress = 0;
    float yawSpeed = 0;
    float pitchSpeed = 0;
    float zoomSpeed = 0;
    QPoint mousePos;
    QPoint pressPos;
    int viewportWidth = 0;
    int viewportHeight = 0;
    // The layout --layout gives every image; unset: as the file says.
    std::optional<SphereLayout> chosenLayout;
    // Layouts picked in the Layout menu, each for its image (by file name; unset: as the file says).
    std::map<QString, std::optional<SphereLayout>> pickedLayouts;
    // The layout the user gave an image: picked for it, else --layout's.
    std::optional<SphereLayout> userLayoutOf(const QString& fileName) const;
    // How the image lies on the sphere: as its file says, with the layout the user gave it.
    SphereView sphereViewOf(const Texture& texture) const;
    // Picks the layout of the shown image and shows it anew in it.
    void setLayout(std::optional<SphereLayout> layout);
    // Shows the image in another projection (see ViewProjection.h), keeping the direction and, within
    // the new projection's limits, the zoom.
    void setProjection(int projection);
    // The shown image's view drawn off screen at width x height pixels with the window's field of view:
    // four floats per pixel, rows from the top. As the window shows it (display-encoded, 0 to 1), or
    // linear: the image's own values, unclipped, before exposure and tone mapping, alpha 0 where the view
    // shows no image. Throws std::runtime_error when it cannot be drawn.
    std::vector<float> renderShownView(int width, int height, bool linear);
    // Writes that view to a .png (as shown) or .exr (linear) file; throws std::runtime_error naming what
    // went wrong.
    void exportView(const QString& fileName, int width, int height);
    // Asks for a file name and saves the view at the window's size (Ctrl+S, Ctrl+Shift+S).
    void saveViewAs(bool linear);
    QAction* saveViewAction = nullptr;
    QAction* saveLinearViewAction = nullptr;
    // The layer of the shown image, and how it is shown (ViewerWidgetLayers.cpp): picked for it, else as
    // its texture was decoded. Picking another reloads the image in it; the choice is kept per image.
    LayerChoice shownLayerChoice() const;
    void setLayerChoice(const LayerChoice& choice);
    // The next or previous layer (keys ] and [), and the shown layer's next view: colour, luminance, each
    // channel as grey (key \).
    void stepLayer(int steps);
    void stepLayerView();
    // The Layer submenu, built from the shown image's layers when it opens.
    QMenu* layerMenu = nullptr;
    // The shown image's sphere statistics in the layout it is shown in: those computed from the decoded
    // pixels when the file's layout is shown, else from the file read again (null until they are ready).
    const SphereStatistics* shownSphereStatistics(const Texture& texture);
    // Whether those statistics are still being computed.
    bool shownSphereStatisticsComputing(const Texture& texture) const;
    // What the information overlay shows of the shown image (there must be one), for a widget of that
    // height (less any legend along the bottom).
    OverlayState overlayState(int widgetHeight);
    std::unique_ptr<SphereStatisticsJob> layoutStatistics;
    // Set when GL initialisation failed (no entry points, no OpenGL 2.0): the process is ending with -1.
    bool glUnavailable = false;

    // The readout (key v): the pointer it follows, in widget pixels while the pointer is over the
    // widget, the texel the last frame showed there and the line drawn for it (empty when none).
    bool showReadout = false;
    std::optional<QPointF> pointerPos;
    std::optional<TexelSample> shownSample;
    QString shownReadout;
    // The lines the readout was drawn as: shownReadout wrapped to the window's width.
    QStringList shownReadoutLines;
    // The false-colour legend's marks as the last frame drew them, each with its x position (widget
    // pixels) on the bar; empty while false colour is off.
    std::vector<std::pair<LegendTick, int>> shownLegend;
    // The difference legend's marks as last drawn (share of the bar, label).
    std::vector<std::pair<double, QString>> shownDifferenceMarks;
    // What the last frame drew over the picture, in widget pixels: the boxes behind the information
    // overlay's lines and behind the readout's, and the histogram's box (empty when none was drawn).
    std::vector<QRect> shownTextBoxes;
    std::vector<QRect> shownReadoutBoxes;
    QRect shownHistogramBox;
    // Reads the shown file's own values for the readout (OpenEXR, PFM), made for the file and version
    // named by storedReaderKey.
    std::unique_ptr<StoredPixelReader> storedReader;
    QString storedReaderKey;
    // While the split or the difference with a reference shows (readoutCompares), the readout gives
    // the reference's texel at the same direction too, and the difference.
    bool readoutCompares() const;
    std::optional<TexelSample> shownReferenceSample;
    std::unique_ptr<StoredPixelReader> referenceStoredReader;
    QString referenceStoredReaderKey;

    // Pixels up close (ViewerWidgetPixelGrid.cpp): whether the last frame drew the flat view's pixel grid,
    // and the values it wrote inside each pixel (the cell in widget pixels, the texts top to bottom).
    bool shownPixelGrid = false;
    struct PixelValueText {
        QRect cell;
        QStringList texts;
    };
    std::vector<PixelValueText> shownPixelValues;
    // The texels the value text read from the shown image, kept while it stays the same texture.
    std::map<std::pair<int, int>, TexelSample> pixelValueSamples;
    const Texture* pixelValueTexture = nullptr;

    // The texture at currentIndex; throws std::out_of_range outside the list or while it is not held.
    Texture& currentTexture();
    bool hasReference() const;
    // The reference's file name, empty without a reference.
    QString referenceName() const;
    // Whether the frame shows the split: split view on, and both images on the card.
    bool splitShown() const;
    // Whether the frame shows the difference: difference view on, and both images on the card.
    bool differenceShown() const;
    // Puts the divider under the widget x position (widget pixels).
    void moveDivider(double widgetX);
    // Whether the shown image is on the card.
    bool hasImage() const { return images.shownTexture() != nullptr; }
    // Moves to another image of the list: delta steps (wrapping), or to an index. The view is kept as
    // the user sees it.
    void stepImage(int delta);
    // Shows the SDR base of the shown image's gain map alone, or its HDR rendition again; nothing for an
    // image without one.
    void toggleGainMapBase();
    void showImageAt(int index);
    // Takes the background loading one slice further (the loading timer's slot).
    void advanceLoading();
    // The centred text while the shown image is not on the card: its name, place and progress, or why
    // it could not be opened.
    QString loadingStateText() const;
    // What is wrong with the shown image while it shows: its file rewritten into one that could not be
    // opened (the picture is the version read before), or damage its reader worked around; empty if none.
    QString shownProblemText() const;
    // Whether a failure of the shown image opens a box: only for a file the user asked for (opened by name,
    // reloaded); one met while stepping or rewritten under the watch is said in the window and the title.
    bool boxForShownFailure = false;
    // The centred text the last frame drew (the empty window's, a loading state, a problem over the
    // picture), as wrapped lines with the box of each in widget pixels.
    QStringList shownMessageLines;
    std::vector<QRect> shownMessageBoxes;

private:
    // After the shown image changed or became ready: resets the view for a new open, keeps it as seen
    // for a step, reports a failure once, and titles the window.
    void adoptShownImage();
    // Draws the name, place and progress of the image being loaded, or why it failed.
    void drawLoadingState();
    // Draws paragraphs wrapped and centred in the window, on boxes shading the picture when shaded;
    // returns the last line's baseline.
    int drawCentredText(const QStringList& paragraphs, bool shaded);
    // Adds the Layout submenu to the widget's actions (ViewerWidgetLayout.cpp).
    void addLayoutMenu();
    // Adds the Projection submenu (ViewerWidgetProjection.cpp).
    void addProjectionMenu();
    void addLayerMenu();
    // Adds the Difference kind submenu (ViewerWidgetCompare.cpp).
    void addDifferenceMenu();
    // Adds the Tone curve submenu (ViewerWidgetToneCurves.cpp).
    void addToneCurveMenu();
    // Adds entries for the keys table's commands that no entry gives yet, before `before` and a separator
    // of their own (ViewerWidgetKeyMenu.cpp).
    void addKeyCommandEntries(QAction* before);
    // Handles a key named as the keys table names it ("p", "Home", "Ctrl+C") as if it were pressed.
    void sendKey(const QString& key);
    // The view a new image opens with: projection, direction and field of view.
    void resetViewForLayout(const Texture& texture);
    // The view keys that need no image on the card, while the shown one loads (keyPressEvent).
    bool handleViewKeyWhileLoading(int character);
    // A new open resets the view when its first image is shown, but for what keys changed meanwhile.
    bool resetViewOnShow = false;
    struct KeyedBeforeShow {
        bool projection = false;
        bool zoom = false;
    } keyedBeforeShow;
    // The width of the image last shown, to keep the field of view across images of other sizes.
    int shownWidth = 0;
    // Sets up the panorama pass of a frame: matrices, program, image and frame uniforms. With readout,
    // the program variant that answers readout requests (drawn over a few pixels only).
    // comparePass selects a pass of the difference view; with viewOf, the texture is drawn in the view of
    // that other image (the same directions on screen whatever the sizes of the two).
    void preparePanoramaPass(Texture& texture, bool readout, const std::string& comparePass = std::string(),
                             const Texture* viewOf = nullptr);
    // The exposure offset an image is shown with: its own normalisation, or while a reference is set the
    // reference's, so that a brighter copy looks brighter.
    double shownExposureOffset(const Texture& texture) const;
    bool oneExposureForBoth() const;
    // The one screen-filling quad of the panorama pass.
    void drawPanoramaQuad();
    // The panorama pass of the split view, and the divider over it.
    void drawSplitPanorama();
    void drawDivider();
    // The two passes of the difference view: the reference into compareFrame, then the shown image
    // against it; and the legend of its scale (returns the height it takes).
    void drawDifferencePanorama();
    // The factor the exposure multiplies both images' values by in the difference view while both are
    // HDR (the legend is then labelled in the files' units); 0 with an 8-bit image in the pair.
    double differenceShownPerFileUnit() const;
    int drawDifferenceLegend();
    // The divider's column in device pixels.
    int dividerDeviceX() const;
    // The image pixels the flat view shows whole or in part (columns x0 to x1, rows y0 to y1, inclusive),
    // with their texels asked of the program where not known yet; none below the value text's zoom. Run
    // before the frame's clear, like the readout's probe.
    void probeShownPixelValues();
    // The grid between image pixels and their values, over the flat view's picture.
    void drawPixelGrid();
    void drawPixelValues();
    // sampleUnderPointer with the GL context already current.
    std::optional<TexelSample> probeUnderPointer();
    // Where a mouse event's pointer is, in widget pixels with their fraction. Qt 5 hands widgets a local
    // position rounded to whole pixels, which under a scale factor is up to half a pixel, a whole device
    // pixel, away from the pointer; the window position keeps the fraction.
    QPointF pointerPosition(const QMouseEvent& event) const;
    // Records the pointer position; for a move without buttons, repaints when the readout changes.
    void trackPointer(const QPointF& pos, bool buttonsHeld);
    // Draws the histogram of the shown image with the exposure's range marked, clear of the rectangles
    // given (ViewerWidgetHistogram.cpp).
    void drawHistogram(const std::vector<QRect>& keepClear);
    // Half-transparent boxes behind the information overlay's lines, in the other colour than the text.
    void drawTextBoxes(const std::vector<MeasuredLine>& lines);
    // Draws the readout's lines, clear of the overlay's box and of bottomSpace pixels at the bottom.
    void drawReadout(const std::vector<MeasuredLine>& overlay, int bottomSpace = 0);
    // Draws the false-colour legend along the bottom of the view and returns the height it takes.
    int drawFalseColourLegend();
    // Whether the frame shows false colour.
    bool falseColourShown() const;
    // What the readout shows for a texel of the shown image: with the file's own values where the
    // texture only approximates them.
    ReadoutInput readoutInputFor(const TexelSample& sample);
    // The reference's texel at the direction under the pointer (GL context current), empty when the
    // readout does not compare.
    std::optional<TexelSample> probeReferenceUnderPointer();
    // The readout's fields for the texels sampled: the shown image's alone, or compared with the
    // reference's.
    QStringList readoutFieldsFor(const TexelSample& sample,
                                 const std::optional<TexelSample>& referenceSample);
};
