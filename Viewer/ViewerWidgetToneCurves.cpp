// The tone curve menu: one entry per curve, the key T stepping through them and t turning the curve on
// and off.
#include "ViewerWidget.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

void ViewerWidget::setToneCurve(ToneCurve curve) {
    display.setCurve(curve);
    // setChecked emits toggled, not triggered, so moving the tick here does not call setToneCurve
    // again.
    for (const auto& [entryCurve, action] : toneCurveActions)
        action->setChecked(entryCurve == curve);
    tonemapAction->setChecked(display.toneMapped());
    update();
}

void ViewerWidget::setTonemap(bool on) {
    display.setToneMapped(on);
    // Passing the unchanged curve back through setToneCurve updates the menu's ticks and repaints.
    setToneCurve(display.curve);
}

void ViewerWidget::addToneCurveMenu() {
    auto* menu = new QMenu(tr("Tone &curve"), this);
    auto* group = new QActionGroup(menu);
    for (const ToneCurveName& entry : toneCurveNames()) {
        // The label is passed with its length, so it needs no terminating null.
        QAction* action =
            menu->addAction(QString::fromUtf8(entry.label.data(), static_cast<int>(entry.label.size())));
        action->setCheckable(true);
        action->setChecked(entry.curve == display.curve);
        group->addAction(action);
        // The lambda outlives this pass of the loop, so it captures a copy of the curve, not the
        // reference entry.
        const ToneCurve curve = entry.curve;
        connect(action, &QAction::triggered, this, [this, curve] { setToneCurve(curve); });
        toneCurveActions.emplace_back(curve, action);
    }
    auto* entry = new QAction(tr("Tone &curve"), this);
    entry->setProperty("keys", QStringList{"T"});
    entry->setMenu(menu);
    addAction(entry);
}
