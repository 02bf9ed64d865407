#include "ParallelRows.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Every row is done exactly once, in loops of many sizes run one after another on one helper.
TEST(ParallelRows, EveryRowOnceInEveryLoop) {
    ParallelRows threads;
    for (int rows : {0, 1, 15, 16, 17, 100, 1000}) {
        SCOPED_TRACE(rows);
        std::vector<int> done(static_cast<std::size_t>(rows), 0);
        bool meanwhileRan = false;
        threads.run(
            rows,
            [&](int first, int count) {
                for (int row = first; row < first + count; ++row)
                    ++done[static_cast<std::size_t>(row)];
            },
            [&] { meanwhileRan = true; });
        EXPECT_TRUE(meanwhileRan);
        EXPECT_EQ(done, std::vector<int>(static_cast<std::size_t>(rows), 1));
    }
}

// meanwhile runs on the calling thread (it may call GL); the work may run on either.
TEST(ParallelRows, MeanwhileRunsOnTheCallingThread) {
    ParallelRows threads;
    std::thread::id meanwhileThread;
    threads.run(
        64, [](int, int) {}, [&] { meanwhileThread = std::this_thread::get_id(); });
    EXPECT_EQ(meanwhileThread, std::this_thread::get_id());
}

// A failure in the work or in meanwhile reaches the caller, and the helper serves the next loop.
TEST(ParallelRows, FailuresReachTheCallerAndTheNextLoopRuns) {
    ParallelRows threads;
    const auto noRows = [](int, int) {};
    EXPECT_THROW(threads.run(
                     1000,
                     [](int first, int) {
                         if (first >= 500) throw std::runtime_error("row failed");
                     },
                     [] {}),
                 std::runtime_error);
    EXPECT_THROW(threads.run(1000, noRows, [] { throw std::logic_error("transfer failed"); }),
                 std::logic_error);
    std::vector<int> done(300, 0);
    threads.run(
        300,
        [&](int first, int count) {
            for (int row = first; row < first + count; ++row)
                ++done[static_cast<std::size_t>(row)];
        },
        [] {});
    EXPECT_EQ(done, std::vector<int>(300, 1));
}

} // namespace
