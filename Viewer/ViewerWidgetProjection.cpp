/*
 * Switches the view between the numbered projections and builds the menu that picks them. A pick
 * goes through setProjection, which stores the number and fits the view to it; the menu keeps no
 * choice of its own and reads projection again whenever it opens.
 */
#include "ViewerWidget.h"

#include "Texture.h"
#include "ViewMath.h"
#include "ViewProjection.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

void ViewerWidget::setProjection(int newProjection) {
    projection = newProjection;
    // Picked while the image loads, it is kept when the image shows.
    keyedBeforeShow.projection = !hasImage();
    if (hasImage()) {
        // Pitch counts image pixels in the flat view but is an angle on the sphere, so the old
        // value is limited by the new projection's rules, which needs projection assigned first.
        pitch = limitPitch(pitch, projection, static_cast<float>(currentTexture().height));
        updateZoom();
    }
    setCursor(projection == 0 ? Qt::OpenHandCursor : Qt::ArrowCursor);
    update();
}

void ViewerWidget::addProjectionMenu() {
    auto* menu = new QMenu(tr("&Projection"), this);
    auto* group = new QActionGroup(menu);
    // The position is the projection number passed to setProjection, so flat must stay first, at
    // 0.
    const QString names[projectionCount] = {tr("&Flat image"),          tr("P&erspective (rectilinear)"),
                                            tr("&Whole-sphere overview"), tr("&Stereographic (little planet)"),
                                            tr("E&quisolid fisheye"),     tr("&Pannini")};
    std::vector<QAction*> choices;
    for (int i = 0; i < projectionCount; ++i) {
        QAction* action = menu->addAction(names[i]);
        action->setCheckable(true);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, i] { setProjection(i); });
        choices.push_back(action);
    }
    // Choices is captured by copy because the local vector ends with this function; the menu owns
    // the actions.
    connect(menu, &QMenu::aboutToShow, this, [this, choices] {
        for (int i = 0; i < projectionCount; ++i)
            choices[static_cast<std::size_t>(i)]->setChecked(i == projection);
    });
    // Owned by the widget like the other entries; the submenu holds the choices, and key P steps through them.
    auto* entry = new QAction(tr("&Projection"), this);
    entry->setProperty("keys", QStringList{"P"});
    entry->setMenu(menu);
    addAction(entry);
}
