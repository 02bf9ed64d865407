/*
 * Compares the shown image with a reference, the pinned image of the list: split by a divider, as
 * a false-colour difference, or with the reference in the shown image's place. What the user asked
 * for is kept mainly in the actions' check marks; the predicates ending in Shown add whether both
 * textures are on the card, so a mode can be on before a frame can show it. The split and the
 * difference each run the panorama pass twice, the reference in the shown image's view, and need a
 * current GL context. The figures for the overlay are kept in members and remade when their inputs
 * no longer match.
 */
#include "ViewerWidget.h"

#include "ScreenDrawing.h"

#include "ChannelFiguresJob.h"
#include "ComparisonFigures.h"
#include "FileNameBytes.h"
#include "FrameUniforms.h"
#include "ImageListSignals.h"
#include "LocalFiles.h"
#include "PixelSphere.h"
#include "RenderTarget.h"
#include "Shader.h"
#include "Texture.h"

#include <GL/glu.h>

#include <QAction>
#include <QActionGroup>
#include <QFontMetrics>
#include <QMenu>
#include <QTimer>

#include <algorithm>
#include <cmath>

// Tells that a reference is chosen, not that its texture is held; code that draws it has to test
// pinnedTexture() as well.
bool ViewerWidget::hasReference() const {
    return images.pinned() >= 0;
}

QString ViewerWidget::referenceName() const {
    return hasReference() ? escapedFileName(baseFileName(fileNames.value(images.pinned()))) : QString();
}

void ViewerWidget::toggleReference() {
    toggleReferenceAt(currentIndex);
}

void ViewerWidget::toggleReferenceAt(int index) {
    // The image becomes the reference; asked of the reference itself, there is none.
    images.setPinned(images.pinned() == index ? -1 : index);
    // The tick says that the shown image itself is the reference: with image 2 shown, making image
    // 5 the reference leaves the entry unticked.
    referenceAction->setChecked(images.pinned() >= 0 && images.pinned() == currentIndex);
    // The new reference may not be on the card yet, so the loading timer has to run even if it had
    // stopped.
    loadTimer->start();
    if (hasImage()) updateTitle();
    update();
    emit imageListSignals->imagesChanged();
}

// Sets the wish alone, with or without a reference; splitShown() decides per frame whether it can
// be met.
void ViewerWidget::setSplitView(bool on) {
    splitAction->setChecked(on);
    update();
}

void ViewerWidget::setDifferenceView(bool on) {
    differenceAction->setChecked(on);
    update();
}

void ViewerWidget::setFlip(bool on) {
    flipAction->setChecked(on);
    update();
}

// The pointer test covers calls made before the action exists. The index test makes the flip do
// nothing on the reference, where both pictures would be the same.
bool ViewerWidget::flipShown() const {
    return flipAction && (flipAction->isChecked() || flipHeld) && images.pinnedTexture() && hasImage() &&
           images.pinned() != currentIndex;
}

void ViewerWidget::setDifferenceKind(DifferenceKind kind) {
    differenceKind = kind;
    // setChecked() emits toggled, not triggered, so ticking the entries here does not call back
    // into this method through the menu's connections.
    for (const auto& [entryKind, action] : differenceKindActions)
        action->setChecked(entryKind == kind);
    update();
}

void ViewerWidget::setDifferenceChannels(DifferenceChannels channels) {
    differenceChannels = channels;
    perChannelAction->setChecked(channels == DifferenceChannels::PerChannel);
    update();
}

void ViewerWidget::addDifferenceMenu() {
    auto* menu = new QMenu(tr("Difference &kind"), this);
    // A QActionGroup is exclusive by default, which keeps one kind ticked at a time; the
    // per-channel entry stays outside it because it combines with any kind.
    auto* group = new QActionGroup(menu);
    const struct {
        QString text;
        DifferenceKind kind;
    } entries[] = {
        {tr("&Absolute |shown - reference|"), DifferenceKind::Absolute},
        {tr("&Relative |shown - reference| / reference"), DifferenceKind::Relative},
        {tr("&Signed shown - reference"), DifferenceKind::Signed},
    };
    for (const auto& entry : entries) {
        QAction* action = menu->addAction(entry.text);
        action->setCheckable(true);
        action->setChecked(entry.kind == differenceKind);
        group->addAction(action);
        // Copied so that the lambda holds its own value: entries is gone once this method returns.
        const DifferenceKind kind = entry.kind;
        connect(action, &QAction::triggered, this, [this, kind] { setDifferenceKind(kind); });
        differenceKindActions.emplace_back(kind, action);
    }
    menu->addSeparator();
    perChannelAction = menu->addAction(tr("&Per channel (R, G, B) instead of luminance"));
    perChannelAction->setCheckable(true);
    // Qt flips a checkable action before it emits triggered, so on is already the new state and
    // the setChecked() that follows changes nothing.
    connect(perChannelAction, &QAction::triggered, this, [this](bool on) {
        setDifferenceChannels(on ? DifferenceChannels::PerChannel : DifferenceChannels::Luminance);
    });
    // Owned by the widget like the other entries; the submenu holds the choices.
    auto* entry = new QAction(tr("Difference &kind"), this);
    entry->setProperty("keys", QStringList{"D", "C"});
    entry->setMenu(menu);
    addAction(entry);
}

// Asks for render target support, which the split does not need, because the reference is first
// drawn off screen. Shown on the reference itself too, unlike the flip.
bool ViewerWidget::differenceShown() const {
    return differenceAction && differenceAction->isChecked() && images.pinnedTexture() && hasImage() &&
           RenderTarget::supported();
}

QString ViewerWidget::comparisonText() {
    const int reference = images.pinned();
    if (reference < 0 || reference == currentIndex) {
        comparison.reset();
        return QString();
    }
    const QString shownFile = fileNames.value(currentIndex), referenceFile = fileNames.value(reference);
    // Each image lies on the sphere as the view lays it out.
    std::optional<SpherePlacement> placement, referencePlacement;
    // Each file in the layer it is shown in.
    LayerChoice layer, referenceLayer;
    // An image not on the card leaves its placement empty and its layer at the default. When it
    // arrives the placement gets a value, the comparison below fails, and the figures are started
    // anew.
    if (hasImage()) {
        placement = sphereViewOf(currentTexture()).placement;
        layer = currentTexture().shownLayer;
    }
    if (const Texture* texture = images.pinnedTexture()) {
        referencePlacement = sphereViewOf(*texture).placement;
        referenceLayer = texture->shownLayer;
    }
    // Two empty placements count as equal; the has_value() test comes first so that neither is
    // dereferenced while empty.
    const auto same = [](const std::optional<SpherePlacement>& a, const std::optional<SpherePlacement>& b) {
        return a.has_value() == b.has_value() && (!a || sameWeights(*a, *b));
    };
    if (!comparison || comparison->shown != shownFile || comparison->reference != referenceFile ||
        !same(comparison->placement, placement) || !same(comparison->referencePlacement, referencePlacement) ||
        comparison->shownLayer != layer || comparison->referenceLayer != referenceLayer)
        comparison = std::make_unique<ComparisonFigures>(shownFile, referenceFile, placement, referencePlacement,
                                                         this, layer, referenceLayer);
    return comparison->text();
}

QStringList ViewerWidget::channelFiguresLines(bool withLuminance) {
    const QString shownFile = fileNames.value(currentIndex);
    const auto sameArea = [](const std::optional<PixelRect>& a, const std::optional<PixelRect>& b) {
        return a.has_value() == b.has_value() &&
               (!a || (a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height));
    };
    // With the mode off the picked area is ignored but kept, so turning the mode on again brings
    // it back. withLuminance is not part of the match: it goes to lines() and starts no new
    // computation.
    const std::optional<PixelRect> area = areaFiguresMode ? figuresArea : std::nullopt;
    if (!channelFiguresJob || channelFiguresJob->fileName != shownFile ||
        !sameArea(channelFiguresJob->area, area))
        channelFiguresJob = std::make_unique<ChannelFiguresJob>(shownFile, area, this);
    return channelFiguresJob->lines(withLuminance);
}

// Without an HDR reference on the card whose mean luminance is above zero, each image falls back
// to its own mean.
bool ViewerWidget::oneExposureForBoth() const {
    const Texture* reference = images.pinnedTexture();
    return reference && reference->isHDR && reference->luminanceMean > 0;
}

// With a reference of mean 0.5 and a shown copy of mean 1.0, both get the offset for 0.5, so the
// copy still looks twice as bright in linear light.
double ViewerWidget::shownExposureOffset(const Texture& texture) const {
    return exposureOffset(exposure, oneExposureForBoth() ? images.pinnedTexture()->luminanceMean
                                                         : texture.luminanceMean);
}

bool ViewerWidget::splitShown() const {
    return splitAction && splitAction->isChecked() && images.pinnedTexture() && hasImage();
}

// Both the scissor boxes and the drawn line take their position from here, so they agree under a
// fractional scale: 801 widget pixels at 1.5 are 1201.5 device pixels, and a share of 0.5 gives
// 600.75, rounded to column 601.
int ViewerWidget::dividerDeviceX() const {
    const double deviceWidth = static_cast<double>(viewportWidth) * devicePixelRatioF();
    return static_cast<int>(std::lround(static_cast<double>(splitPosition) * deviceWidth));
}

void ViewerWidget::moveDivider(double widgetX) {
    if (viewportWidth <= 0) return;
    // A drag past an edge stops there: in a view 1000 wide, 250 gives 0.25 and -30 gives 0.
    splitPosition = static_cast<float>(std::clamp(widgetX / viewportWidth, 0.0, 1.0));
    update();
}

void ViewerWidget::drawSplitPanorama() {
    // Both images through the same view: the reference left of the divider, the shown image right.
    const int deviceWidth = static_cast<int>(std::lround(viewportWidth * devicePixelRatioF()));
    const int deviceHeight = static_cast<int>(std::lround(viewportHeight * devicePixelRatioF()));
    const int divider = dividerDeviceX();
    // Saves the scissor box and its enable flag; without the matching pop, whatever is drawn next
    // would be clipped to the right part.
    glPushAttrib(GL_SCISSOR_BIT | GL_ENABLE_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, divider, deviceHeight);
    preparePanoramaPass(*images.pinnedTexture(), false, std::string(), &currentTexture());
    drawPanoramaQuad();
    // Starts at the column where the left box ends, so no column is drawn twice. glScissor rejects
    // a negative width, hence the lower bound of 0.
    glScissor(divider, 0, std::max(deviceWidth - divider, 0), deviceHeight);
    preparePanoramaPass(currentTexture(), false);
    drawPanoramaQuad();
    glPopAttrib();
}

void ViewerWidget::drawDivider() {
    // The rectangles use fixed-function colours, which a bound program would override.
    Shader::unbind();
    useWidgetPixels(viewportWidth, viewportHeight);
    // A dark line with a light core shows on both bright and dark pictures.
    const float x = static_cast<float>(dividerDeviceX() / devicePixelRatioF());
    const float h = static_cast<float>(viewportHeight);
    glColor3f(0, 0, 0);
    glRectf(x - 2, 0, x + 2, h);
    glColor3f(1, 1, 1);
    glRectf(x - 1, 0, x + 1, h);
}

void ViewerWidget::drawDifferencePanorama() {
    const int deviceWidth = static_cast<int>(std::lround(viewportWidth * devicePixelRatioF()));
    const int deviceHeight = static_cast<int>(std::lround(viewportHeight * devicePixelRatioF()));
    if (!compareFrame) compareFrame = std::make_unique<RenderTarget>();
    // The reference as the view shows it, in linear light, then the shown image against it pixel by pixel:
    // both passes map each pixel to the same direction.
    compareFrame->drawInto(deviceWidth, deviceHeight);
    preparePanoramaPass(*images.pinnedTexture(), false, "#define COMPARE_PASS 0\n", &currentTexture());
    drawPanoramaQuad();
    // Has to come before the second pass, which draws to the window and reads compareFrame;
    // reading a texture while drawing into it is undefined in OpenGL.
    RenderTarget::release();
    const bool perChannel = differenceChannels == DifferenceChannels::PerChannel;
    // The kind's number goes into the same define that is 0 for the reference, so renumbering
    // DifferenceKind changes the pass selected.
    const std::string pass = "#define COMPARE_PASS " + std::to_string(static_cast<int>(differenceKind)) +
                             "\n#define COMPARE_CHANNELS " + (perChannel ? "1" : "0") + "\n";
    preparePanoramaPass(currentTexture(), false, pass);
    compareFrame->bindTexture(GL_TEXTURE2);
    // Set after preparePanoramaPass(), which sets up the program these uniforms belong to; the
    // size is the one compareFrame was drawn at.
    shader->setUniform("compareFrameSize", static_cast<float>(deviceWidth), static_cast<float>(deviceHeight));
    // Per channel, the shares are the colour: no table.
    const auto& table = differenceTable(differenceKind);
    for (std::size_t i = 0; !perChannel && i < table.size(); ++i)
        shader->setUniform("differenceTable[" + std::to_string(i) + "]", table[i][0], table[i][1],
                           table[i][2]);
    shader->setUniform("differenceRange", static_cast<float>(differenceRange(differenceKind)));
    shader->setUniform("differenceEpsilon", static_cast<float>(relativeDifferenceEpsilon));
    drawPanoramaQuad();
}

double ViewerWidget::differenceShownPerFileUnit() const {
    const Texture* reference = images.pinnedTexture();
    const Texture* shown = images.shownTexture();
    if (!reference || !shown || !reference->isHDR || !shown->isHDR) return 0;
    const double offset = shownExposureOffset(*shown);
    // The offset is in stops: 3 gives a factor of 8, -1 gives 0.5. An infinite or NaN offset fails
    // the test and gives 0, the same answer as for a pair without file units.
    return std::abs(offset) < 1e30 ? std::exp2(offset) : 0;
}

int ViewerWidget::drawDifferenceLegend() {
    const int w = width(), h = height();
    const auto [left, right, barTop, barBottom, span] =
        drawLegendStrip(w, h, differenceLegendTable(differenceKind, differenceChannels));
    const QFont font;
    const QFontMetrics metrics(font);
    glColor3f(1, 1, 1);
    const double perFileUnit = differenceShownPerFileUnit();
    // A factor of 0 means no file units: the marks are then made with 1, and the title below is
    // told so.
    shownDifferenceMarks = differenceLegendMarks(differenceKind, perFileUnit > 0 ? perFileUnit : 1);
    for (const auto& [share, label] : shownDifferenceMarks) {
        const int x = left + static_cast<int>(std::lround(share * span));
        glRecti(x, barBottom, x + 1, barBottom + 4);
        const int textWidth = metrics.horizontalAdvance(label);
        // Centres the label on its mark but keeps it in the window: 40 pixels wide at x 495 of
        // 500, it starts at 460 instead of 475. The max() keeps the upper bound from falling below
        // 0, which std::clamp does not allow.
        renderText(std::clamp(x - textWidth / 2, 0, std::max(w - textWidth, 0)), h - 6, label, font);
    }
    renderText(left, h - 42, differenceLegendTitle(differenceKind, differenceChannels, perFileUnit > 0), font);
    return LegendStrip::height;
}
