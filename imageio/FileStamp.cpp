/*
 * Builds a stamp from a single stat call, which follows symbolic links, so device and inode are
 * the target's.
 */
#include "FileStamp.h"

#include <sys/stat.h>

std::optional<FileStamp> fileStampOf(const std::string& fileName) {
    struct stat status {};
    if (::stat(fileName.c_str(), &status) != 0) return std::nullopt;
    FileStamp stamp;
    stamp.size = std::int64_t(status.st_size);
    // Seconds are widened before scaling: 2 s and 5 ns give 2000000005.
    stamp.modifiedNanoseconds = std::int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    stamp.device = std::uint64_t(status.st_dev);
    stamp.inode = std::uint64_t(status.st_ino);
    return stamp;
}
