/*
 * Sets up the viewer's main widget: the constructor creates the timers, the actions and the file
 * watch and connects each to the method that does its work, and the destructor releases the GL
 * objects in a fixed order. The widget's action list feeds both the shortcuts and the context
 * menu. One index selects the shown image in the lists of textures and file names, and the title
 * is built from both. Reports of changed files start a reload or a new listing, which
 * advanceLoading then carries on in steps under loadTimer.
 */
#include "ViewerWidget.h"

#include "AppInfo.h"
#include "ChannelFiguresJob.h"
#include "ComparisonFigures.h"
#include "FileWatch.h"
#include "ImageFolder.h"
#include "ImageListSignals.h"
#include "LiveState.h"
#include "RenderTarget.h"
#include "Shader.h"
#include "SphereStatisticsJob.h"
#include "StoredPixelReader.h"
#include "Texture.h"
#include "WindowTitle.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

namespace {

// A named value reads better at the calls than a bool; a Checkable action passes its new state
// along with triggered, which the connected setters take as their argument.
enum ActionKind { Plain, Checkable };

// Creates an action owned by the widget and appends it to the widget's action list.
QAction* addWidgetAction(QWidget* widget, const QString& text, const QKeySequence& shortcut,
                         ActionKind kind = Plain) {
    auto* action = new QAction(text, widget);
    action->setCheckable(kind == Checkable);
    action->setShortcut(shortcut);
    // Needed for the shortcut as well as the menu: Qt acts on an action's shortcut only through a
    // widget or menu the action was added to.
    widget->addAction(action);
    return action;
}

// In Qt a separator is an action too, so it can stand in the same list and reach the context menu
// at its place in the order.
void addSeparatorAction(QWidget* widget) {
    auto* separator = new QAction(widget);
    separator->setSeparator(true);
    widget->addAction(separator);
}

} // namespace

ViewerWidget::ViewerWidget() : QGLWidget() {
    setWindowTitle(tr("Kestrova Viewer"));
    setWindowIcon(QIcon(":/icons/favicon.svg"));
    setAcceptDrops(true);
    // Moves without a button reach the widget too; only the readout uses them.
    setMouseTracking(true);

    // The identity selects the settings store, so it is set before the first access.
    QCoreApplication::setOrganizationName("Kestrova");
    QCoreApplication::setOrganizationDomain(organisationDomain);
    QCoreApplication::setApplicationName("Kestrova Viewer");
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                       QCoreApplication::applicationName());
    // Until a directory has been stored, the desktop folder is the starting point.
    workingDirectory =
        settings.value("working_directory", QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))
            .toString();

    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &ViewerWidget::tick);
    // Runs from here on, about 67 times a second; loadTimer below is only prepared and gets
    // started when there is loading to carry on.
    timer->start(15);
    loadTimer = new QTimer(this);
    loadTimer->setInterval(10);
    connect(loadTimer, &QTimer::timeout, this, &ViewerWidget::advanceLoading);

    // The widget's own action list serves both the shortcuts and the context menu, in this order.
    openAction = addWidgetAction(this, tr("&Open image..."), QKeySequence::Open);
    connect(openAction, &QAction::triggered, this, &ViewerWidget::open);
    fullscreenAction = addWidgetAction(this, tr("&Fullscreen"), QKeySequence::Find, Checkable);
    // setShortcuts replaces the shortcut given to addWidgetAction, so the Find keys have to be
    // named again beside F11.
    fullscreenAction->setShortcuts({QKeySequence(QKeySequence::Find), QKeySequence(Qt::Key_F11)});
    connect(fullscreenAction, &QAction::triggered, this, &ViewerWidget::setFullscreen);
    autoRotateAction = addWidgetAction(this, tr("&Auto rotate"), QKeySequence::SelectAll, Checkable);
    connect(autoRotateAction, &QAction::triggered, this, &ViewerWidget::setAutoRotate);
    tonemapAction = addWidgetAction(this, tr("&Tonemap"), QKeySequence::AddTab, Checkable);
    connect(tonemapAction, &QAction::triggered, this, &ViewerWidget::setTonemap);
    imageListSignals = new ImageListSignals(this);
    watchAction = addWidgetAction(this, tr("&Watch files"), QKeySequence(), Checkable);
    connect(watchAction, &QAction::triggered, this, &ViewerWidget::setWatching);
    // setWatching uses both watchAction and this object, so it may be called only once both exist.
    fileWatch = new FileWatch(this);
    connect(fileWatch, &FileWatch::fileRewritten, this, [this](const QString& path) {
        // Only the shown file is reloaded. value() gives an empty name for an index out of range,
        // so a report that comes while no image is shown is dropped.
        if (path != fileNames.value(currentIndex)) return;
        // Its failures are said in the window and replaced by the next version's state: no box.
        boxForShownFailure = false;
        // The reload may cancel a load whose texture is half on the card: released in this context.
        if (isValid()) makeCurrent();
        // Held: the writer may only have paused; reported once the file stays as it is.
        images.reloadCurrent(true);
        // Starting a timer that already runs only begins its interval again, so several reports in
        // a row still leave a single timer.
        loadTimer->start();
    });
    connect(fileWatch, &FileWatch::rewriteConfirmed, this, [this](const QString& path) {
        // The counterpart of the held reload above: once the file has stayed as it is, a failure
        // kept back is released. The path is compared first, so a report for another file releases
        // nothing, and the shown image is taken over again only if there was a failure to release.
        if (path == fileNames.value(currentIndex) && images.releaseHeldFailure()) adoptShownImage();
    });
    connect(fileWatch, &FileWatch::folderChanged, this, [this](const QString& folder) {
        if (folder != listedFolder) return;
        if (isValid()) makeCurrent();
        // The name of the shown file is passed along with the old list and has to be read before
        // the names are updated, while the index still belongs to that list.
        images.updateNames(relistFolder(folder, fileNames, fileNames.value(currentIndex)));
        adoptShownImage();
        loadTimer->start();
    });
    histogramAction = addWidgetAction(this, tr("&Histogram"), QKeySequence(Qt::SHIFT + Qt::Key_H), Checkable);
    connect(histogramAction, &QAction::triggered, this, &ViewerWidget::setHistogram);
    brightestLightAction =
        addWidgetAction(this, tr("Turn to the &brightest light"), QKeySequence(Qt::SHIFT + Qt::Key_S));
    connect(brightestLightAction, &QAction::triggered, this, &ViewerWidget::turnToBrightestLight);
    falseColourAction =
        addWidgetAction(this, tr("False &colour"), QKeySequence(Qt::CTRL + Qt::Key_E), Checkable);
    connect(falseColourAction, &QAction::triggered, this, &ViewerWidget::setFalseColour);
    referenceAction =
        addWidgetAction(this, tr("Use as &reference"), QKeySequence(Qt::CTRL + Qt::Key_M), Checkable);
    connect(referenceAction, &QAction::triggered, this, &ViewerWidget::toggleReference);
    splitAction = addWidgetAction(this, tr("&Split view with the reference"), QKeySequence(), Checkable);
    // The plain key is only recorded in a property. It is not a shortcut, so Qt itself does not
    // trigger the action when it is pressed.
    splitAction->setProperty("keys", QStringList{"w"});
    connect(splitAction, &QAction::triggered, this, &ViewerWidget::setSplitView);
    differenceAction = addWidgetAction(this, tr("&Difference with the reference"), QKeySequence(), Checkable);
    differenceAction->setProperty("keys", QStringList{"d"});
    connect(differenceAction, &QAction::triggered, this, &ViewerWidget::setDifferenceView);
    flipAction =
        addWidgetAction(this, tr("&Flip to the reference"), QKeySequence(Qt::SHIFT + Qt::Key_X), Checkable);
    flipAction->setProperty("keys", QStringList{"x", "X"});
    connect(flipAction, &QAction::triggered, this, &ViewerWidget::setFlip);
    addToneCurveMenu();
    addDifferenceMenu();
    addProjectionMenu();
    addLayoutMenu();
    addLayerMenu();
    saveViewAction = addWidgetAction(this, tr("&Save the view as PNG..."), QKeySequence(Qt::CTRL + Qt::Key_S));
    // Both save entries share saveViewAs: false stands for the PNG, true for the linear values as
    // OpenEXR. The lambda also keeps the checked state that triggered sends from being taken for
    // this argument.
    connect(saveViewAction, &QAction::triggered, this, [this] { saveViewAs(false); });
    saveLinearViewAction = addWidgetAction(this, tr("Save the view's &linear values as OpenEXR..."),
                                           QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_S));
    connect(saveLinearViewAction, &QAction::triggered, this, [this] { saveViewAs(true); });
    addSeparatorAction(this);
    // addSeparatorAction returns nothing, so the separator is fetched as the last action of the
    // list; this has to happen before the next entry is added.
    QAction* const helpSeparator = actions().constLast();
    connect(addWidgetAction(this, tr("&Help"), QKeySequence::HelpContents), &QAction::triggered, this,
            &ViewerWidget::showHelp);
    connect(addWidgetAction(this, tr("About"), QKeySequence()), &QAction::triggered, this,
            &ViewerWidget::showAbout);
    addSeparatorAction(this);
    // The key itself goes through tr, so a translation can choose another letter.
    QAction* quitAction =
        addWidgetAction(this, tr("&Quit"), QKeySequence::fromString(tr("Q"), QKeySequence::NativeText));
    // The list replaces the shortcut set above, so that one is read back and put first, where it
    // stays the primary one.
    quitAction->setShortcuts(
        {quitAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::CTRL | Qt::Key_W)});
    connect(quitAction, &QAction::triggered, this, &ViewerWidget::quit);
    // Last, when every entry above is there to give its keys' commands itself.
    addKeyCommandEntries(helpSeparator);
}

ViewerWidget::~ViewerWidget() {
    // GL objects are released while the context still exists: textures first, then the shader.
    // A widget that was never shown has no context and no GL objects.
    if (isValid()) makeCurrent();
    // Reset by hand to fix the order; left to the language, the members would go in the reverse
    // order of their declarations, after this body.
    live.reset();
    images.clear();
    compareFrame.reset();
    comparison.reset();
    channelFiguresJob.reset();
    shader.reset();
}

// Throws instead of returning null, so callers can use the reference without a check. The texture
// still belongs to the list, and the reference must not be kept once its slot is cleared or
// replaced.
Texture& ViewerWidget::currentTexture() {
    if (currentIndex < 0 || static_cast<std::size_t>(currentIndex) >= textures.size()) {
        throw std::out_of_range("ViewerWidget: image index out of range");
    }
    // A slot may be null even when the index is in range: the image is listed but has no texture.
    Texture* texture = textures[static_cast<std::size_t>(currentIndex)].get();
    if (!texture) throw std::out_of_range("ViewerWidget: the image is not loaded");
    return *texture;
}

// Needs a loaded image, since currentTexture() throws without one.
void ViewerWidget::updateTitle() {
    const Texture& texture = currentTexture();
    // currentTexture() has checked the index against the textures only; the list of names needs
    // its own check, because at() does none in release builds.
    if (currentIndex >= fileNames.size())
        throw std::out_of_range("ViewerWidget: file name index out of range");
    QString title = titleText(fileNames.at(currentIndex), texture.width, texture.height);
    // At most one of the two notes appears: a failure to open the file's present state goes before
    // damage in the texture on show.
    if (!images.shownError().isEmpty())
        title += tr(" - could not be opened as it is now");
    else if (!texture.damage.empty())
        title += tr(" - damaged");
    // Counted from 1: index 0 of three files adds " - 1/3". A single file gets no count.
    if (fileNames.size() > 1) title += QString(" - %1/%2").arg(currentIndex + 1).arg(fileNames.size());
    if (hasReference()) title += tr(" - reference: %1").arg(referenceName());
    // window() is the top-level window, so the title also arrives there when the viewer sits
    // inside another window.
    window()->setWindowTitle(title);
}

void ViewerWidget::showContextMenu(const QPointF& globalPos) {
    // Ticked on the reference itself only: on another image the entry makes that one the reference.
    referenceAction->setChecked(images.pinned() >= 0 && images.pinned() == currentIndex);
    // exec returns only when the menu has closed; the chosen action has then already been
    // triggered through its own connection.
    QMenu::exec(actions(), globalPos.toPoint());
}

void ViewerWidget::setWatching(bool on) {
    // setChecked does not emit triggered, so this does not call itself again. Setting the tick
    // here keeps it right when the command line, and not the menu, turns watching on.
    watchAction->setChecked(on);
    fileWatch->setEnabled(on);
}

void ViewerWidget::quit() {
    // Ends the event loop with exit code 0 and returns here; without a running loop it has no
    // effect.
    QCoreApplication::exit(0);
}
