#pragma once

#include <QString>
#include <QStringList>

// Questions to the file system about names carried as FileNameBytes.h describes, asked with the
// names' own bytes.
bool fileExists(const QString& name);
bool isFolder(const QString& name);
bool isRegularFile(const QString& name);

// The name made absolute and clean ("." and ".." resolved as text, links kept), without a final '/'.
QString absoluteFileName(const QString& name);
// The absolute name of the folder holding the file.
QString folderOfFile(const QString& name);
// The last part of the name.
QString baseFileName(const QString& name);

// The readable regular files of the folder, hidden ones too, each as folder + '/' + its name; links
// count as what they lead to.
QStringList readableFilesIn(const QString& folder);
