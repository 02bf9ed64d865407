/*
 * Two threads draw chunk numbers from one atomic counter, so no chunk is worked on twice and the
 * faster thread takes more of them.
 */
#include "ParallelRows.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace {

// Rows per chunk: small enough that both threads finish together, large enough to cost nothing.
constexpr int chunkRows = 16;

} // namespace

void runRowsBesides(int rows, const std::function<void(int, int)>& work, const std::function<void()>& meanwhile) {
    std::atomic<int> nextChunk{0};
    std::atomic<bool> stop{false};
    // Rounded up: 40 rows make 3 chunks, the last of 8 rows.
    const int chunks = (rows + chunkRows - 1) / chunkRows;
    const auto drain = [&] {
        for (int chunk = nextChunk++; chunk < chunks && !stop; chunk = nextChunk++) {
            const int first = chunk * chunkRows;
            work(first, std::min(chunkRows, rows - first));
        }
    };
    std::exception_ptr helperFailure;
    std::thread helper([&] {
        try {
            drain();
        } catch (...) {
            helperFailure = std::current_exception();
            stop = true;
        }
    });
    try {
        meanwhile();
        drain();
    } catch (...) {
        stop = true;
        // Joined before rethrowing: the helper uses this function's locals by reference, and
        // destroying a joinable std::thread ends the process.
        helper.join();
        throw;
    }
    helper.join();
    if (helperFailure) std::rethrow_exception(helperFailure);
}
