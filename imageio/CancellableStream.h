#pragma once

#include <atomic>
#include <cstdio>

// A stdio stream over a file descriptor that a reader blocked on it can be pulled out of: each read
// waits for data a moment at a time and looks at the cancel flag between waits, and ends as at the end
// of the data once the flag is set. So a decoder that reads a pipe (standard input, a converter's
// output) or a slow file stops soon after it is cancelled. The descriptor is neither owned nor closed.
class CancellableStream {
public:
    // With a null flag the stream is never cancelled.
    CancellableStream(int descriptor, const std::atomic<bool>* cancel);
    ~CancellableStream();
    CancellableStream(const CancellableStream&) = delete;
    CancellableStream& operator=(const CancellableStream&) = delete;

    // Null when the stream could not be made (out of memory).
    std::FILE* get() const { return stream; }
    // Whether a read ended because of the flag.
    bool cancelled() const { return state.stopped; }

    struct State {
        int descriptor;
        const std::atomic<bool>* cancel;
        bool stopped = false;
    };

private:
    State state;
    std::FILE* stream = nullptr;
};
