#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

// Bytes of decoded images that threads working side by side may hold at once. A thread reserves what
// its image needs once the image's size is known and waits while the others hold too much; an image
// larger than the whole budget still goes ahead once it is alone, so that every file gets its turn.
class DecodedMemoryBudget {
public:
    explicit DecodedMemoryBudget(std::size_t bytes) : budgetBytes(bytes) {}
    DecodedMemoryBudget(const DecodedMemoryBudget&) = delete;
    DecodedMemoryBudget& operator=(const DecodedMemoryBudget&) = delete;

    // One thread's share, given back when it is destroyed.
    class Reservation {
    public:
        explicit Reservation(DecodedMemoryBudget& owner) : budget(owner) {}
        ~Reservation() { budget.release(bytes); }
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;

        // Holds `wanted` bytes instead of what it held, waiting until they fit.
        void resize(std::size_t wanted);
        std::size_t size() const { return bytes; }

    private:
        DecodedMemoryBudget& budget;
        std::size_t bytes = 0;
    };

    std::size_t heldBytes() const;
    // The most that was held at once.
    std::size_t peakBytes() const;

private:
    void acquire(std::size_t bytes);
    void release(std::size_t bytes);

    const std::size_t budgetBytes;
    mutable std::mutex mutex;
    std::condition_variable released;
    std::size_t held = 0;
    std::size_t peak = 0;
};
