#pragma once

#include <QString>
#include <QStringList>

// Natural order of file names: runs of digits compare by their value ("img2" before "img10"), the rest
// without regard to letter case; names equal that way keep a stable order by their exact text.
bool naturalLess(const QString& a, const QString& b);

// Whether the format table knows the file, by its name's ending or by its content.
bool isImageFile(const QString& path);

// The supported images directly inside a folder (not in subfolders), in natural order.
QStringList imagesInFolder(const QString& folder);

// The images of a watched folder as they are now, each under the name the list had for it (a file opened
// by a relative name keeps that name); `kept` (the watched file) stays at its place in the order while it
// is missing, as while it is deleted and written again.
QStringList relistFolder(const QString& folder, const QStringList& previous, const QString& kept);

// What a list of names given by the user opens.
struct ImageListing {
    QStringList files;
    int current = 0;
    QStringList notFound; // names of which nothing exists, in the order given
    QString folder;       // the folder whose images are the list, when one is
};

// Folders open the images inside them. One file named alone opens with the other images of its folder,
// positioned on it, unless onlyNamed; otherwise exactly the named files open, in the order given.
ImageListing listImages(const QStringList& names, bool onlyNamed);
