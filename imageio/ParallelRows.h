#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

// One helper thread, kept for many row loops, that shares each loop with the calling thread. The
// calling thread never waits for a helper that has not started: rows the helper has not claimed are
// done by the caller, so a helper that the scheduler holds back (other programs busy on every core)
// costs nothing but the rows it is in the middle of.
class ParallelRows {
public:
    ParallelRows();
    // Stops and joins the helper.
    ~ParallelRows();
    ParallelRows(const ParallelRows&) = delete;
    ParallelRows& operator=(const ParallelRows&) = delete;

    // Runs work(firstRow, rowCount) over rows [0, rows) in chunks shared by this thread and the helper.
    // This thread first runs meanwhile (for instance a transfer to the card) and then joins the work.
    // Returns when every row is done; rethrows the first exception of either thread after both have
    // stopped working on this loop.
    void run(int rows, const std::function<void(int, int)>& work, const std::function<void()>& meanwhile);

private:
    void drain();
    void helperLoop();

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    // The loop being shared; null when none is. Written only under mutex while the helper is idle.
    const std::function<void(int, int)>* work = nullptr;
    int rows = 0;
    int chunks = 0;
    std::atomic<int> nextChunk{0};
    std::atomic<bool> failed{false};
    std::exception_ptr helperFailure;
    unsigned loopNumber = 0;
    bool helperBusy = false;
    bool stopping = false;
    std::thread helper;
};
