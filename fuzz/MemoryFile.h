#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

// An anonymous in-memory file holding a fuzzer's input, readable by name through /proc.
class MemoryFile {
public:
    MemoryFile() : descriptor(memfd_create("fuzz-input", 0)) {
        if (descriptor < 0) __builtin_trap();
    }
    ~MemoryFile() { close(descriptor); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::string hold(const std::uint8_t* data, std::size_t size) {
        if (ftruncate(descriptor, 0) != 0 || pwrite(descriptor, data, size, 0) != ssize_t(size))
            __builtin_trap();
        return "/proc/self/fd/" + std::to_string(descriptor);
    }

private:
    int descriptor;
};
