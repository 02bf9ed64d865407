#pragma once

// An anonymous in-memory file (memfd) that the fuzz targets of readers taking a file name rewrite with
// each input: its name, /proc/self/fd/N, opens it like any regular file, size included.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

class MemoryFile {
public:
    MemoryFile() : fd(memfd_create("fuzz-input", 0)) {
        if (fd < 0) std::abort();
    }
    ~MemoryFile() { close(fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Replaces the contents with the bytes and returns the name to open.
    std::string hold(const std::uint8_t* data, std::size_t size) {
        if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
        return "/proc/self/fd/" + std::to_string(fd);
    }

private:
    int fd;
};
