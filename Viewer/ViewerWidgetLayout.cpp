/*
 * Decides which sphere layout an image is read in and adapts the view and the sphere statistics to
 * it. A layout picked in the menu is kept per file name in pickedLayouts and goes before
 * chosenLayout, which in turn goes before the layout in the texture's placement. sphereViewOf
 * merges these into one placement, and both the view reset and the choice of statistics start from
 * it. Statistics for a layout weighted differently from the file's come from a separate job held
 * in layoutStatistics.
 */
#include "ViewerWidget.h"

#include "PixelSphere.h"
#include "SphereStatisticsJob.h"
#include "Texture.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

// An empty result means the file's own layout. A pick of "As the file says" is stored as nullopt
// and is still found here, so it overrides chosenLayout instead of falling back to it.
std::optional<SphereLayout> ViewerWidget::userLayoutOf(const QString& fileName) const {
    const auto picked = pickedLayouts.find(fileName);
    return picked != pickedLayouts.end() ? picked->second : chosenLayout;
}

SphereView ViewerWidget::sphereViewOf(const Texture& texture) const {
    // The reference is the one texture that need not be the shown image's.
    const QString file =
        &texture == images.pinnedTexture() ? fileNames.value(images.pinned()) : fileNames.value(currentIndex);
    const std::optional<SphereLayout> layout = userLayoutOf(file);
    SpherePlacement placement = texture.placement;
    // A choice equal to the file's own layout changes nothing, so the file's area is kept.
    if (layout && *layout != placement.layout) {
        // Another layout than the file's: the file's area describes its own layout only.
        if (*layout != SphereLayout::Equirectangular) placement.area = SphereArea{};
        placement.layout = *layout;
    }
    return sphereView(placement, texture.width, texture.height);
}

void ViewerWidget::resetViewForLayout(const Texture& texture) {
    const SphereView view = sphereViewOf(texture);
    const SpherePlacement& placement = view.placement;
    const bool wholeEquirectangular =
        placement.layout == SphereLayout::Equirectangular && placement.area.coversWholeSphere();
    // A whole equirectangular image gets projection 1 only at exactly two to one: 4096 x 2048
    // does, 4096 x 2000 gets 0. Partial areas and the other sphere layouts get 1 whatever their
    // size.
    if (placement.layout == SphereLayout::Flat)
        projection = 0;
    else if (wholeEquirectangular)
        projection = texture.width == 2 * texture.height ? 1 : 0;
    else
        projection = 1;
    yaw = projection == 0 ? 0 : view.initialYaw;
    pitch = projection == 0 ? 0 : view.initialPitch;
    zoom = 0;
    // With a viewport 1000 wide, a sphere width of 4000 and a field of view of 90, the zoom is
    // 1000 * 360 / (4000 * 90) = 1. Without a positive field of view it stays 0, which also avoids
    // dividing by zero.
    if (projection == 1 && view.initialFieldOfView > 0)
        zoom = static_cast<float>(viewportWidth) * 360 / (view.sphereWidth * view.initialFieldOfView);
    setZoom(zoom);
}

// Null without a sphere. The job is kept between calls and replaced only when the file, the layer
// or the weights differ, so repeated calls do not restart the computation.
const SphereStatistics* ViewerWidget::shownSphereStatistics(const Texture& texture) {
    if (!texture.sphere) return nullptr;
    const SpherePlacement shown = sphereViewOf(texture).placement;
    if (sameWeights(shown, texture.placement)) {
        layoutStatistics.reset();
        return texture.sphere->statistics();
    }
    const QString file = fileNames.value(currentIndex);
    if (!layoutStatistics || layoutStatistics->file != file || layoutStatistics->layer != texture.shownLayer ||
        !sameWeights(layoutStatistics->placement, shown))
        layoutStatistics = std::make_unique<SphereStatisticsJob>(file, texture.shownLayer, shown, this);
    return layoutStatistics->statistics();
}

// Starts nothing itself: for another layout it is true only once shownSphereStatistics has made
// the job, so that one is to be called first.
bool ViewerWidget::shownSphereStatisticsComputing(const Texture& texture) const {
    if (!texture.sphere) return false;
    if (sameWeights(sphereViewOf(texture).placement, texture.placement)) return !texture.sphere->finished();
    return layoutStatistics && !layoutStatistics->finished();
}

void ViewerWidget::setLayout(std::optional<SphereLayout> layout) {
    pickedLayouts[fileNames.value(currentIndex)] = layout;
    if (const Texture* texture = images.shownTexture()) resetViewForLayout(*texture);
    update();
}

void ViewerWidget::addLayoutMenu() {
    auto* menu = new QMenu(tr("&Layout"), this);
    auto* group = new QActionGroup(menu);
    const struct {
        QString text;
        std::optional<SphereLayout> layout;
    } entries[] = {
        {tr("As the file says"), std::nullopt},   {tr("Equirectangular"), SphereLayout::Equirectangular},
        {tr("Cube cross"), SphereLayout::Cross},  {tr("Angular map (light probe)"), SphereLayout::Angular},
        {tr("Flat picture"), SphereLayout::Flat},
    };
    std::vector<std::pair<QAction*, std::optional<SphereLayout>>> choices;
    for (const auto& entry : entries) {
        QAction* action = menu->addAction(entry.text);
        action->setCheckable(true);
        action->setChecked(entry.layout == chosenLayout);
        group->addAction(action);
        const std::optional<SphereLayout> layout = entry.layout;
        connect(action, &QAction::triggered, this, [this, layout] { setLayout(layout); });
        choices.emplace_back(action, layout);
    }
    // The marks tell the layout of the image shown when the menu opens.
    connect(menu, &QMenu::aboutToShow, this, [this, choices] {
        const std::optional<SphereLayout> layout = userLayoutOf(fileNames.value(currentIndex));
        // setChecked does not emit triggered, so refreshing the marks does not call setLayout.
        for (const auto& [action, choice] : choices)
            action->setChecked(choice == layout);
    });
    // Owned by the widget like the other entries; the submenu holds the choices.
    auto* entry = new QAction(tr("&Layout"), this);
    entry->setMenu(menu);
    addAction(entry);
}
