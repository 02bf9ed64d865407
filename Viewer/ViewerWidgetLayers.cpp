#include "ViewerWidget.h"

#include "Texture.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QTimer>

LayerChoice ViewerWidget::shownLayerChoice() const {
    const Texture* texture = images.shownTexture();
    const auto picked = images.pickedLayers.find(fileNames.value(currentIndex));
    // A choice picked while the image reloads is the one to step from.
    if (picked != images.pickedLayers.end()) return picked->second;
    return texture ? texture->shownLayer : LayerChoice{};
}

void ViewerWidget::setLayerChoice(const LayerChoice& choice) {
    if (images.count() == 0 || choice == shownLayerChoice()) return;
    images.pickedLayers[fileNames.value(currentIndex)] = choice;
    // The reload may cancel a load whose texture is half on the card: released in this context.
    if (isValid()) makeCurrent();
    images.reloadCurrent();
    loadTimer->start();
    update();
}

void ViewerWidget::stepLayer(int steps) {
    if (const Texture* texture = images.shownTexture())
        setLayerChoice(steppedLayer(texture->layers, shownLayerChoice(), steps));
}

void ViewerWidget::stepLayerView() {
    if (const Texture* texture = images.shownTexture())
        setLayerChoice(nextLayerView(texture->layers, shownLayerChoice()));
}

void ViewerWidget::addLayerMenu() {
    layerMenu = new QMenu(tr("La&yer"), this);
    // Built anew each time it opens, from the layers of the image shown then: every layer, then the views
    // of the shown one.
    connect(layerMenu, &QMenu::aboutToShow, this, [this] {
        layerMenu->clear();
        const Texture* texture = images.shownTexture();
        if (!texture || texture->layers.empty()) {
            layerMenu->addAction(tr("The image has no layers"))->setEnabled(false);
            return;
        }
        const LayerChoice shown = shownLayerChoice();
        auto* layers = new QActionGroup(layerMenu);
        const ImageLayer* shownLayer = &texture->layers.front();
        for (const ImageLayer& layer : texture->layers) {
            QAction* action = layerMenu->addAction(QString::fromStdString(layerTitle(layer.name)));
            action->setCheckable(true);
            action->setChecked(layer.name == shown.layer);
            if (layer.name == shown.layer) shownLayer = &layer;
            layers->addAction(action);
            const LayerChoice choice = steppedLayer({layer}, {}, 0);
            connect(action, &QAction::triggered, this, [this, choice] { setLayerChoice(choice); });
        }
        layerMenu->addSeparator();
        auto* views = new QActionGroup(layerMenu);
        const std::string shownView = shown.view.empty() ? shownLayer->views.front() : shown.view;
        for (const std::string& view : shownLayer->views) {
            const QString text = view == "RGB" ? tr("RGB colour")
                                 : view == "Y" && shownLayer->views.front() == "RGB"
                                     ? tr("Y luminance")
                                     : tr("Channel %1 as grey").arg(QString::fromStdString(view));
            QAction* action = layerMenu->addAction(text);
            action->setCheckable(true);
            action->setChecked(view == shownView);
            views->addAction(action);
            const LayerChoice choice{shownLayer->name, view};
            connect(action, &QAction::triggered, this, [this, choice] { setLayerChoice(choice); });
        }
    });
    auto* entry = new QAction(layerMenu->title(), this);
    entry->setMenu(layerMenu);
    // The keys that step through the same choices: the keys table's entries are not repeated.
    entry->setProperty("keys", QStringList{"[", "]", "\\"});
    addAction(entry);
}
