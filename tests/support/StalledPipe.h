#pragma once

// A pipe whose writer has sent some bytes and then stalls, as a program feeding the viewer might: a
// reader of it waits for more. The writer end is closed when the test asks, or by a guard thread after a
// long bound, so that a reader that cannot be pulled out turns into a failing test rather than a hung
// one; stalledToTheEnd() tells whether the guard had to. Header-only.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

class StalledPipe {
public:
    explicit StalledPipe(const std::string& firstBytes,
                         std::chrono::seconds guardBound = std::chrono::seconds(30)) {
        int ends[2];
        if (::pipe(ends) != 0) throw std::runtime_error("cannot make a pipe");
        readEnd = ends[0];
        writeEnd = ends[1];
        if (::write(writeEnd, firstBytes.data(), firstBytes.size()) !=
            static_cast<ssize_t>(firstBytes.size()))
            throw std::runtime_error("cannot write to the pipe");
        guard = std::thread([this, guardBound] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!closeAsked.wait_for(lock, guardBound, [this] { return writerClosed; })) {
                guardFired = true;
                closeWriterLocked();
            }
        });
    }
    ~StalledPipe() {
        closeWriter();
        guard.join();
        if (readEnd >= 0) ::close(readEnd);
    }
    StalledPipe(const StalledPipe&) = delete;
    StalledPipe& operator=(const StalledPipe&) = delete;

    // The reader's end; the pipe keeps it until it goes unless taken.
    int reader() const { return readEnd; }
    int takeReader() {
        const int end = readEnd;
        readEnd = -1;
        return end;
    }
    void closeWriter() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            closeWriterLocked();
        }
        closeAsked.notify_all();
    }
    bool stalledToTheEnd() const { return guardFired; }

private:
    void closeWriterLocked() {
        if (writerClosed) return;
        ::close(writeEnd);
        writerClosed = true;
    }

    int readEnd = -1;
    int writeEnd = -1;
    std::mutex mutex;
    std::condition_variable closeAsked;
    bool writerClosed = false;
    std::atomic<bool> guardFired{false};
    std::thread guard; // last: starts once everything above exists
};
