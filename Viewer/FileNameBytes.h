#pragma once

#include <QString>

#include <string>

// File names are bytes, not necessarily UTF-8. A name is carried as a QString holding its valid UTF-8
// decoded and each other byte as the lone surrogate U+DC00 + byte, which no UTF-8 decodes to: the
// conversion back gives the same bytes, so a name read from a folder or the command line opens the
// file it names. Qt's own conversions would replace such bytes with U+FFFD.
QString fileNameFromBytes(const std::string& bytes);
std::string fileNameBytes(const QString& name);

// The name for people to read: each byte that is not UTF-8 written as \xNN.
QString escapedFileName(const QString& name);
