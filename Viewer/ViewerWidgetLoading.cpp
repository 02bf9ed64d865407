#include "ViewerWidget.h"

#include "Texture.h"

bool ViewerWidget::open() { return false; }
void ViewerWidget::loadFiles(const QStringList&) {}
QStringList ViewerWidget::imageFilesFromUrls(const QList<QUrl>&) { return {}; }
void ViewerWidget::dragEnterEvent(QDragEnterEvent*) {}
void ViewerWidget::dropEvent(QDropEvent*) {}
