#pragma once

#include <QString>

// The rich texts of the Help and About boxes, built anew for every call.

// The help document: every key and mouse binding of the table, keys then mouse. Not translated.
QString helpText();

// The about text: version, the stand-alone line when started from the self-extracting package, the
// GL renderer and version strings, the web site link and, again only for the package, the
// distribution line. The driver strings are HTML-escaped.
QString aboutText(bool fromSelfExtractor, const QString& glRenderer, const QString& glVersion);

// A link to the maker's web site whose visible text is its address without the scheme.
QString websiteLink();
