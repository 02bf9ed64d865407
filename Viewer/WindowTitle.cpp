/*
 * Builds the title, keeping the name out of arg(), which would replace a "%1" in it.
 */
#include "WindowTitle.h"

#include "FileNameBytes.h"
#include "LocalFiles.h"

QString titleText(const QString& fileName, int width, int height) {
    return escapedFileName(baseFileName(fileName)) + QString(" - %1 x %2").arg(width).arg(height);
}
