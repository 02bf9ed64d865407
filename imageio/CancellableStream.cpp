#include "CancellableStream.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// How long one wait for data lasts before the cancel flag is looked at again.
constexpr int waitMilliseconds = 50;
// The most one read asks of the descriptor, so that a large read looks at the flag in between.
constexpr std::size_t largestRead = std::size_t(1) << 20;

ssize_t readSome(void* cookie, char* buffer, std::size_t size) {
    auto& state = *static_cast<CancellableStream::State*>(cookie);
    for (;;) {
        if (state.cancel && state.cancel->load(std::memory_order_relaxed)) {
            state.stopped = true;
            return 0;
        }
        pollfd ready{state.descriptor, POLLIN, 0};
        const int polled = ::poll(&ready, 1, waitMilliseconds);
        if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
        if (polled < 0) return -1;
        const ssize_t count = ::read(state.descriptor, buffer, std::min(size, largestRead));
        if (count < 0 && errno == EINTR) continue;
        return count;
    }
}

// Files can be positioned (CImg's BMP reader skips to the pixels); pipes refuse as they would anyway.
int seekTo(void* cookie, off64_t* offset, int whence) {
    const auto& state = *static_cast<CancellableStream::State*>(cookie);
    const off64_t position = ::lseek64(state.descriptor, *offset, whence);
    if (position < 0) return -1;
    *offset = position;
    return 0;
}

} // namespace

CancellableStream::CancellableStream(int descriptor, const std::atomic<bool>* cancel)
    : state{descriptor, cancel} {
    cookie_io_functions_t functions{};
    functions.read = readSome;
    functions.seek = seekTo;
    stream = ::fopencookie(&state, "rb", functions);
}

CancellableStream::~CancellableStream() {
    if (stream) std::fclose(stream);
}
