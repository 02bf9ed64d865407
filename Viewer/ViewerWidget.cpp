#include "ViewerWidget.h"

#include "AppInfo.h"
#include "Shader.h"
#include "Texture.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

ViewerWidget::ViewerWidget() : QGLWidget() {
    setWindowTitle(tr("Kestrova Viewer"));
    setWindowIcon(QIcon(":/icons/favicon.svg"));
    setAcceptDrops(true);

    // The identity selects the settings store, so it is set before the first access.
    QCoreApplication::setOrganizationName("Kestrova");
    QCoreApplication::setOrganizationDomain(organisationDomain);
    QCoreApplication::setApplicationName("Kestrova Viewer");
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                       QCoreApplication::applicationName());
    workingDirectory =
        settings
            .value("working_directory", QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))
            .toString();

    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &ViewerWidget::tick);
    timer->start(15);

    openAction = new QAction(tr("&Open image..."), this);
    openAction->setShortcut(QKeySequence::Open);
    connect(openAction, &QAction::triggered, this, &ViewerWidget::open);
    addAction(openAction);

    fullscreenAction = new QAction(tr("&Fullscreen"), this);
    fullscreenAction->setCheckable(true);
    fullscreenAction->setShortcut(QKeySequence::Find);
    connect(fullscreenAction, &QAction::triggered, this, &ViewerWidget::setFullscreen);
    addAction(fullscreenAction);

    autoRotateAction = new QAction(tr("&Auto rotate"), this);
    autoRotateAction->setCheckable(true);
    autoRotateAction->setShortcut(QKeySequence::SelectAll);
    connect(autoRotateAction, &QAction::triggered, this, &ViewerWidget::setAutoRotate);
    addAction(autoRotateAction);

    tonemapAction = new QAction(tr("&Tonemap"), this);
    tonemapAction->setCheckable(true);
    tonemapAction->setShortcut(QKeySequence::AddTab);
    connect(tonemapAction, &QAction::triggered, this, &ViewerWidget::setTonemap);
    addAction(tonemapAction);

    auto* separator = new QAction(this);
    separator->setSeparator(true);
    addAction(separator);

    auto* helpAction = new QAction(tr("&Help"), this);
    helpAction->setShortcut(QKeySequence::HelpContents);
    connect(helpAction, &QAction::triggered, this, &ViewerWidget::showHelp);
    addAction(helpAction);

    auto* aboutAction = new QAction(tr("About"), this);
    connect(aboutAction, &QAction::triggered, this, &ViewerWidget::showAbout);
    addAction(aboutAction);

    separator = new QAction(this);
    separator->setSeparator(true);
    addAction(separator);

    auto* quitAction = new QAction(tr("&Quit"), this);
    quitAction->setShortcut(QKeySequence::fromString(tr("Q"), QKeySequence::NativeText));
    connect(quitAction, &QAction::triggered, this, &ViewerWidget::quit);
    addAction(quitAction);
}

ViewerWidget::~ViewerWidget() {
    // GL objects are released while the context still exists: textures first, then the shader.
    // A widget that was never shown has no context and no GL objects.
    if (isValid()) makeCurrent();
    textures.clear();
    shader.reset();
}

Texture& ViewerWidget::currentTexture() {
    if (currentIndex < 0 || static_cast<std::size_t>(currentIndex) >= textures.size()) {
        throw std::out_of_range("ViewerWidget: image index out of range");
    }
    return *textures[static_cast<std::size_t>(currentIndex)];
}

void ViewerWidget::updateTitle() {
    const Texture& texture = currentTexture();
    if (currentIndex >= fileNames.size()) throw std::out_of_range("ViewerWidget: file name index out of range");
    setWindowTitle(fileNames.at(currentIndex) + QString(" - %1 x %2").arg(texture.width).arg(texture.height));
}

void ViewerWidget::showContextMenu(const QPointF& globalPos) { QMenu::exec(actions(), globalPos.toPoint()); }

void ViewerWidget::quit() { QCoreApplication::exit(0); }
