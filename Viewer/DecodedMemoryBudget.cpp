/*
 * Counts the bytes held under one mutex and makes threads wait on a condition variable until their
 * request fits.
 */
#include "DecodedMemoryBudget.h"

#include <algorithm>

void DecodedMemoryBudget::Reservation::resize(std::size_t wanted) {
    // Giving back first lets a thread that grows its share go ahead when it would be alone.
    budget.release(bytes);
    // Keeps the destructor from giving the same bytes back twice should acquire() throw.
    bytes = 0;
    budget.acquire(wanted);
    bytes = wanted;
}

std::size_t DecodedMemoryBudget::heldBytes() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return held;
}

std::size_t DecodedMemoryBudget::peakBytes() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return peak;
}

void DecodedMemoryBudget::acquire(std::size_t bytes) {
    if (bytes == 0) return;
    std::unique_lock<std::mutex> lock(mutex);
    // min() keeps the unsigned subtraction from wrapping when one oversized image holds more than
    // the budget: 150 held of 100 leaves 0 free.
    released.wait(lock, [&] { return held == 0 || bytes <= budgetBytes - std::min(held, budgetBytes); });
    held += bytes;
    peak = std::max(peak, held);
}

void DecodedMemoryBudget::release(std::size_t bytes) {
    if (bytes == 0) return;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        held -= bytes;
    }
    // Wakes all waiters because they ask for different amounts, and a single one woken might still
    // not fit.
    released.notify_all();
}
