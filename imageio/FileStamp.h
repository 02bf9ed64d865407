#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What tells one version of a file from another without reading it: its size, its modification time
// and which file the name leads to.
struct FileStamp {
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileStamp& other) const {
        return size == other.size && modifiedNanoseconds == other.modifiedNanoseconds &&
               device == other.device && inode == other.inode;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// The stamp of the file the name leads to now; empty when there is none (removed, unreadable folder).
std::optional<FileStamp> fileStampOf(const std::string& fileName);
