/*
 * Feeds a std::streambuf from pread, which leaves the descriptor's shared offset alone. The buffer
 * keeps one invariant: bufferStart is the file offset of the first byte in the get area, so
 * position() follows from the get pointer. Refills, large reads and seeks all restore it through
 * moveTo(). The buffer does not close the descriptor, which must stay open while it is in use.
 */
#include "FileStream.h"

#include "FormatString.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::size_t bufferSize = 64 * 1024;

} // namespace

FileDescriptor::FileDescriptor(const std::string& fileName)
    : fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC)) {
    // Throwing here means the destructor does not run, so close() is not called with -1.
    if (fd < 0)
        throw std::runtime_error(
            formatString("Failed to open file '%s': %s", fileName, std::strerror(errno)));
}

FileDescriptor::~FileDescriptor() {
    ::close(fd);
}

PositionalReadBuffer::PositionalReadBuffer(int file, off_t start)
    : fd(file), bufferStart(start), buffer(new char[bufferSize]) {
    setg(buffer.get(), buffer.get(), buffer.get());
}

std::streamsize PositionalReadBuffer::readAt(char* destination, std::streamsize count, off_t at) {
    std::streamsize done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, destination + done, static_cast<std::size_t>(count - done), at + done);
        // Interrupted by a signal before any byte arrived: try again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // end of file, or an error the stream reports as a short read
        done += n;
    }
    return done;
}

// Empties the get area, so the next read has to fetch from the new position.
void PositionalReadBuffer::moveTo(off_t at) {
    bufferStart = at;
    setg(buffer.get(), buffer.get(), buffer.get());
}

PositionalReadBuffer::int_type PositionalReadBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // The argument is computed before the area is reset: after 65536 bytes consumed from offset 0,
    // the new buffer starts at 65536.
    moveTo(position());
    const std::streamsize n = readAt(buffer.get(), bufferSize, bufferStart);
    if (n <= 0) return traits_type::eof();
    setg(buffer.get(), buffer.get(), buffer.get() + n);
    return traits_type::to_int_type(*gptr());
}

std::streamsize PositionalReadBuffer::xsgetn(char* destination, std::streamsize count) {
    const std::streamsize buffered = std::min<std::streamsize>(count, egptr() - gptr());
    std::memcpy(destination, gptr(), static_cast<std::size_t>(buffered));
    gbump(static_cast<int>(buffered));
    if (buffered == count) return count;
    const off_t at = position();
    // With 100 bytes buffered, a request for 1000 leaves 900 and goes through the buffer by way of
    // underflow(); one for 100000 leaves 99900, at least a buffer's worth, and is read directly.
    if (count - buffered < static_cast<std::streamsize>(bufferSize)) {
        moveTo(at);
        return buffered + std::streambuf::xsgetn(destination + buffered, count - buffered);
    }
    const std::streamsize direct = readAt(destination + buffered, count - buffered, at);
    // Advances by what was really read, so a short read leaves the position right after the last
    // byte delivered.
    moveTo(at + direct);
    return buffered + direct;
}

PositionalReadBuffer::pos_type
PositionalReadBuffer::seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode) {
    off_t base = 0;
    if (direction == std::ios_base::cur) {
        base = position();
    } else if (direction == std::ios_base::end) {
        struct stat status {};
        if (::fstat(fd, &status) != 0) return pos_type(off_type(-1));
        base = status.st_size;
    }
    const off_t target = base + offset;
    if (target < 0) return pos_type(off_type(-1));
    // Buffered bytes are dropped even when the target lies among them, or when the call only asks
    // for the position.
    moveTo(target);
    return pos_type(target);
}

PositionalReadBuffer::pos_type PositionalReadBuffer::seekpos(pos_type position,
                                                             std::ios_base::openmode mode) {
    return seekoff(off_type(position), std::ios_base::beg, mode);
}
