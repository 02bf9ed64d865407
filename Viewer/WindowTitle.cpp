#include "WindowTitle.h"

#include <QFileInfo>

QString titleText(const QString& fileName, int width, int height) {
    return QFileInfo(fileName).fileName() + QString(" - %1 x %2").arg(width).arg(height);
}
