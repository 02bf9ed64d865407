#pragma once

// What this process has taken from the system, as bounds for tests that check that a small file claiming a
// huge size is refused before its pixels are allocated. Not exact figures: other tests in the process move
// them too, so tests compare differences against generous bounds.

#include <malloc.h>
#include <sys/resource.h>

#include <cstddef>

struct MemoryUse {
    // A few megabytes of headers, decoder state and test bookkeeping; far below any pixel buffer the
    // tests' files claim.
    static constexpr std::size_t smallBound = std::size_t(64) << 20;

    MemoryUse() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        peakResidentBytes = std::size_t(usage.ru_maxrss) * 1024;
        const struct mallinfo2 info = mallinfo2();
        // Bytes handed out by malloc, including large blocks mapped on their own (pixel buffers), even
        // before any of their pages is touched.
        allocatedBytes = info.uordblks + info.hblkhd;
    }

    std::size_t peakResidentBytes = 0;
    std::size_t allocatedBytes = 0;
};
