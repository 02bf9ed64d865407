// Threads that reserve decoded images' bytes never hold more than the budget together, and an image
// larger than the whole budget still gets its turn, alone.
#include "DecodedMemoryBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(DecodedMemoryBudget, ThreadsTogetherStayWithinItAndALargerImageGoesAlone) {
    const struct {
        std::size_t budget;
        std::vector<std::size_t> images; // each thread's image, reserved again and again
        std::size_t mostHeld;
    } cases[] = {
        {10, {6, 6, 6, 6}, 10},
        {10, {3, 3, 3, 3}, 10},
        {10, {25, 4, 4}, 25}, // the large one alone: 25 at most, never 25 + 4
    };
    for (const auto& c : cases) {
        DecodedMemoryBudget budget(c.budget);
        std::atomic<std::size_t> worstSeen{0};
        std::vector<std::thread> threads;
        for (const std::size_t bytes : c.images)
            threads.emplace_back([&, bytes] {
                for (int round = 0; round < 5000; ++round) {
                    DecodedMemoryBudget::Reservation reservation(budget);
                    reservation.resize(bytes / 2);
                    reservation.resize(bytes);
                    // Held a while, so that the threads' reservations overlap.
                    std::this_thread::yield();
                    const std::size_t held = budget.heldBytes();
                    std::size_t worst = worstSeen.load();
                    while (held > worst && !worstSeen.compare_exchange_weak(worst, held)) {
                    }
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_LE(budget.peakBytes(), c.mostHeld) << "budget " << c.budget;
        EXPECT_LE(worstSeen.load(), c.mostHeld) << "budget " << c.budget;
        EXPECT_EQ(budget.heldBytes(), 0u);
    }
}

} // namespace
