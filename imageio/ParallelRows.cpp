/*
 * Shares a loop over rows between the calling thread and one long-lived helper, both claiming
 * chunks from an atomic counter. run publishes the loop under the mutex and wakes the helper; it
 * returns once no chunk is in progress and the loop is withdrawn. The fields describe a single
 * loop, so calls to run must not overlap or nest.
 */
#include "ParallelRows.h"

#include <algorithm>

namespace {

// Rows per chunk: small enough that both threads finish together, large enough to cost nothing.
constexpr int chunkRows = 16;

} // namespace

// The helper is the last member declared, so the mutex, conditions and flags it uses exist before
// it starts.
ParallelRows::ParallelRows() : helper([this] { helperLoop(); }) {}

ParallelRows::~ParallelRows() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    helper.join();
}

void ParallelRows::drain() {
    for (int chunk = nextChunk++; chunk < chunks && !failed; chunk = nextChunk++) {
        const int first = chunk * chunkRows;
        (*work)(first, std::min(chunkRows, rows - first));
    }
}

void ParallelRows::helperLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    unsigned seen = 0;
    for (;;) {
        wake.wait(lock, [&] { return stopping || loopNumber != seen; });
        if (stopping) return;
        seen = loopNumber;
        // The loop may have ended before this thread woke up.
        if (!work) continue;
        // Set under the same lock that read work: finish either sees the helper busy and waits, or
        // clears work before the helper can pick it up.
        helperBusy = true;
        lock.unlock();
        try {
            drain();
        } catch (...) {
            failed = true;
            helperFailure = std::current_exception();
        }
        lock.lock();
        helperBusy = false;
        idle.notify_all();
    }
}

void ParallelRows::run(int rowCount, const std::function<void(int, int)>& loop,
                       const std::function<void()>& meanwhile) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        work = &loop;
        rows = rowCount;
        // Rounded up: 40 rows give 55 / 16 = 3 chunks, the last covering 8 rows from row 32.
        chunks = (rowCount + chunkRows - 1) / chunkRows;
        nextChunk = 0;
        failed = false;
        helperFailure = nullptr;
        ++loopNumber;
    }
    wake.notify_one();
    // Waits only for chunks the helper has claimed, then withdraws the loop.
    const auto finish = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        idle.wait(lock, [&] { return !helperBusy; });
        work = nullptr;
    };
    try {
        meanwhile();
        drain();
    } catch (...) {
        failed = true;
        finish();
        throw;
    }
    finish();
    if (helperFailure) std::rethrow_exception(helperFailure);
}
