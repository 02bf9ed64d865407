/*
 * Turns the names a user gives, or a watched folder, into a list of image files. listImages and
 * relistFolder build on imagesInFolder, which filters a folder's readable files and sorts them by
 * base name. Both look a file up by its absolute name, then put the given spelling back in the
 * same place, so that swap leaves the order untouched.
 */
#include "ImageFolder.h"

#include "FileNameBytes.h"
#include "ImageFormats.h"
#include "LocalFiles.h"

#include <algorithm>

namespace {

// Compares two runs of digits by value: without leading zeros, the longer is larger.
int compareNumbers(const QStringRef& a, const QStringRef& b) {
    const auto significant = [](const QStringRef& digits) {
        int first = 0;
        // Stops before the last digit, so "000" still leaves "0".
        while (first < digits.size() - 1 && digits.at(first) == '0')
            ++first;
        return digits.mid(first);
    };
    const QStringRef x = significant(a), y = significant(b);
    // Comparing lengths first avoids converting to an integer, so long digit runs cannot overflow.
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    return x.compare(y);
}

// Walks both names together and returns a negative, zero or positive order. Zero does not mean
// identical: "IMG01" and "img1" compare equal here, and naturalLess settles such ties.
int naturalCompare(const QString& a, const QString& b) {
    int i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            int iEnd = i, jEnd = j;
            while (iEnd < a.size() && a.at(iEnd).isDigit())
                ++iEnd;
            while (jEnd < b.size() && b.at(jEnd).isDigit())
                ++jEnd;
            if (const int order = compareNumbers(a.midRef(i, iEnd - i), b.midRef(j, jEnd - j))) return order;
            i = iEnd;
            j = jEnd;
            continue;
        }
        const QChar x = a.at(i).toCaseFolded(), y = b.at(j).toCaseFolded();
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

} // namespace

bool naturalLess(const QString& a, const QString& b) {
    const int order = naturalCompare(a, b);
    return order != 0 ? order < 0 : a < b;
}

bool isImageFile(const QString& path) {
    const std::string local = fileNameBytes(path);
    // The content is consulted only when the name gives no format.
    return formatByName(local) != nullptr || formatOfFile(local) != nullptr;
}

namespace {

void sortByFileName(QStringList& paths) {
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        return naturalLess(baseFileName(a), baseFileName(b));
    });
}

} // namespace

QStringList imagesInFolder(const QString& folder) {
    QStringList images;
    for (const QString& file : readableFilesIn(folder))
        if (isImageFile(file)) images << file;
    sortByFileName(images);
    return images;
}

QStringList relistFolder(const QString& folder, const QStringList& previous, const QString& kept) {
    QStringList listed = imagesInFolder(folder);
    for (const QString& name : previous) {
        // Names that are no longer in the listing give -1 and drop out.
        const int at = static_cast<int>(listed.indexOf(absoluteFileName(name)));
        if (at >= 0) listed[at] = name;
    }
    // Checked after the names are put back, since kept is compared in the spelling the list uses.
    if (!kept.isEmpty() && !listed.contains(kept)) {
        listed << kept;
        sortByFileName(listed);
    }
    return listed;
}

ImageListing listImages(const QStringList& names, bool onlyNamed) {
    ImageListing listing;
    QStringList existing;
    for (const QString& name : names) {
        if (fileExists(name) || name == "-")
            existing << name;
        else
            listing.notFound << name;
    }
    // Names not found do not count: one existing file beside a missing one still opens its folder.
    if (existing.size() == 1 && !onlyNamed && isRegularFile(existing.first())) {
        // The folder of the one file: the file keeps the name it was given, the others come from the
        // listing. A file the table does not know still opens, at its place in the order.
        const QString named = existing.first();
        const QString folder = folderOfFile(named);
        QStringList siblings = imagesInFolder(folder);
        const QString absolute = absoluteFileName(named);
        if (!siblings.contains(absolute)) {
            siblings << absolute;
            sortByFileName(siblings);
        }
        listing.folder = folder;
        // The position has to be found before the next line replaces the absolute name.
        listing.current = static_cast<int>(siblings.indexOf(absolute));
        siblings[listing.current] = named;
        listing.files = siblings;
        return listing;
    }
    // Set only for a single folder; with several, their images are joined and folder stays empty.
    if (existing.size() == 1 && isFolder(existing.first())) listing.folder = existing.first();
    for (const QString& name : existing) {
        if (isFolder(name))
            listing.files << imagesInFolder(name);
        else
            listing.files << name;
    }
    return listing;
}
