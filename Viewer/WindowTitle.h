#pragma once

#include <QString>

// The window title for an image: its file's base name (a file manager hands over a full path, which
// would fill the title) and its size, "pano.hdr - 4096 x 2048".
QString titleText(const QString& fileName, int width, int height);
