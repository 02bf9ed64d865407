#pragma once

#include <QObject>

// What the viewer tells the list of open images beside it (ViewerWindow), and what its keys ask of it.
// A QObject of its own, so that the viewer widget keeps its own slots alone in its meta object.
class ImageListSignals : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    // The list of images, the shown one, the reference or a load's state may have changed.
    void imagesChanged();
    // Key l: the list is to be shown or hidden.
    void toggleRequested();
    // Key /: the list's filter field is to take the keys.
    void filterRequested();
};
