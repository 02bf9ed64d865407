#include "ViewerWindow.h"

#include "ImageListModel.h"
#include "ImageListPanel.h"
#include "ImageListSignals.h"
#include "ViewerWidget.h"

#include <QApplication>
#include <QDockWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QListView>
#include <QWindow>

namespace {

// The keys the list moves through its rows with; the others go to the viewer.
bool isListKey(int key) {
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return true;
    default:
        return false;
    }
}

} // namespace

ViewerWindow::ViewerWindow() {
    viewerWidget = new ViewerWidget;
    setCentralWidget(viewerWidget);
    // The viewer keeps the keys while the list is beside it, until the list is clicked or filtered.
    viewerWidget->setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(viewerWidget);
    setWindowTitle(viewerWidget->windowTitle());
    setWindowIcon(viewerWidget->windowIcon());

    model = new ImageListModel(viewerWidget->images, this);
    panel = new ImageListPanel(*model);
    dock = new QDockWidget(tr("Images"), this);
    dock->setObjectName("imageList");
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    // No title bar: the list is a side panel, shown and hidden by its key and the menu.
    dock->setTitleBarWidget(new QWidget(dock));
    dock->setWidget(panel);
    addDockWidget(Qt::LeftDockWidgetArea, dock);
    panel->view->installEventFilter(this);

    ImageListSignals* signals_ = viewerWidget->imageListSignals;
    connect(signals_, &ImageListSignals::imagesChanged, this, &ViewerWindow::imagesChanged);
    connect(signals_, &ImageListSignals::toggleRequested, this,
            [this] { setImageListShown(!imageListShown()); });
    connect(signals_, &ImageListSignals::filterRequested, this, [this] {
        setImageListShown(true);
        panel->focusFilter();
    });
    connect(panel, &ImageListPanel::showRequested, this,
            [this](int index) { viewerWidget->showImageAt(index); });
    connect(panel, &ImageListPanel::referenceRequested, this,
            [this](int index) { viewerWidget->toggleReferenceAt(index); });
}

ViewerWindow::~ViewerWindow() {
    // The list's model reads the viewer's images: it goes first.
    delete dock;
    delete model;
}

void ViewerWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The viewer's own native window inside this one would be named after the application, as this one
    // is: it gets a name of its own, so that the window manager and scripts find the window by its title.
    if (QWindow* view = viewerWidget->windowHandle()) view->setTitle(QStringLiteral("view"));
}

bool ViewerWindow::imageListShown() const {
    return !dock->isHidden();
}

void ViewerWindow::setImageListShown(bool shown) {
    dock->setVisible(shown);
    if (!shown && panel->isAncestorOf(QApplication::focusWidget())) viewerWidget->setFocus();
    if (shown) imagesChanged();
}

void ViewerWindow::imagesChanged() {
    // A hidden list is brought up to date when it shows.
    if (!imageListShown()) return;
    model->refresh();
    panel->followShown(viewerWidget->images.current);
}

void ViewerWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    const bool wasFullScreen =
        static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowFullScreen;
    if (isFullScreen() && !wasFullScreen) {
        shownBeforeFullScreen = imageListShown();
        setImageListShown(false);
    } else if (!isFullScreen() && wasFullScreen) {
        setImageListShown(shownBeforeFullScreen);
    }
}

bool ViewerWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel->view && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!isListKey(key->key())) {
            QApplication::sendEvent(viewerWidget, key);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
