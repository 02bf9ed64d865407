#pragma once

#include <sys/types.h>

#include <memory>
#include <streambuf>
#include <string>

// An open file, closed by its destructor.
class FileDescriptor {
public:
    // Opens the file for reading; throws std::runtime_error naming it and the system's reason.
    explicit FileDescriptor(const std::string& fileName);
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd; }

private:
    int fd = -1;
};

// A read-only stream buffer over an open file that reads with pread at its own position: several
// buffers, one per thread, can read one open file at once. Large reads go straight to the caller's
// memory.
class PositionalReadBuffer : public std::streambuf {
public:
    PositionalReadBuffer(int fd, off_t start = 0);

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* destination, std::streamsize count) override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode) override;

private:
    // The file position of the next byte the reader gets.
    off_t position() const { return bufferStart + (gptr() - eback()); }
    void moveTo(off_t position);
    std::streamsize readAt(char* destination, std::streamsize count, off_t at);

    int fd;
    off_t bufferStart;
    std::unique_ptr<char[]> buffer;
};
