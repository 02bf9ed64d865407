/*
 * Answers file questions through std::filesystem, turning each QString into the name's bytes on
 * the way in and back on the way out. Failed queries become plain answers: false, the name
 * unchanged or an empty list.
 */
#include "LocalFiles.h"

#include "FileNameBytes.h"

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Follows links, so a link to nothing counts as missing. The error_code overload reports failure
// in the status instead of throwing.
fs::file_status statusOf(const QString& name) {
    std::error_code error;
    return fs::status(fileNameBytes(name), error);
}

QString withoutFinalSlash(QString name) {
    // Stops at one character, so "/" stays the root.
    while (name.size() > 1 && name.endsWith('/'))
        name.chop(1);
    return name;
}

} // namespace

bool fileExists(const QString& name) {
    return !name.isEmpty() && fs::exists(statusOf(name));
}

bool isFolder(const QString& name) {
    return !name.isEmpty() && fs::is_directory(statusOf(name));
}

bool isRegularFile(const QString& name) {
    return !name.isEmpty() && fs::is_regular_file(statusOf(name));
}

QString absoluteFileName(const QString& name) {
    std::error_code error;
    const fs::path absolute = fs::absolute(fileNameBytes(name), error);
    if (error) return name;
    return withoutFinalSlash(fileNameFromBytes(absolute.lexically_normal().native()));
}

QString folderOfFile(const QString& name) {
    const QString absolute = absoluteFileName(name);
    const int slash = absolute.lastIndexOf('/');
    // For "/x" the slash is at 0 and the folder is the root, not an empty name.
    return slash <= 0 ? QStringLiteral("/") : absolute.left(slash);
}

QString baseFileName(const QString& name) {
    const QString clean = withoutFinalSlash(name);
    // Without a slash lastIndexOf gives -1, so the whole name is returned; "/" gives an empty one.
    return clean.mid(clean.lastIndexOf('/') + 1);
}

QStringList readableFilesIn(const QString& folder) {
    QStringList files;
    std::error_code error;
    fs::directory_iterator entries(fileNameBytes(folder), error);
    if (error) return files;
    const QString prefix = folder.endsWith('/') ? folder : folder + '/';
    for (const fs::directory_entry& entry : entries) {
        std::error_code entryError;
        // An entry that cannot be queried is skipped and the listing goes on, in whatever order
        // the system gives.
        if (!entry.is_regular_file(entryError)) continue;
        if (access(entry.path().c_str(), R_OK) != 0) continue;
        files << prefix + fileNameFromBytes(entry.path().filename().native());
    }
    return files;
}
