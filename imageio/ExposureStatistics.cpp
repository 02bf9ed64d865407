/*
 * Computes the exponent statistics and the largest channel value of RGBE pixels together, eight
 * pixels at a time where AVX2 is available. RowSums accumulates for both ways in: the gatherer,
 * whose addRows sums its rows privately and merges them under a mutex, and
 * computeExposureStatistics, which walks the data rectangle of a whole image. With the gatherer,
 * rows are added first, complete tells whether all were counted, and finish then turns the sums
 * into statistics.
 */
#include "ExposureStatistics.h"

#include "LargestValue.h"
#include "RunLengthX86.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#ifdef KESTROVA_RLE_X86
#include <immintrin.h>
#endif

namespace {

// Keys compare by E first and by the largest colour byte second: E 130 with 200 gives 33480, above
// E 129 with 255, which gives 33279.
struct RowSums {
    ExponentSums exponents;
    std::uint32_t largestKey = 0; // E << 8 | max(R, G, B), as rgbeValueOfKey reads it

    void add(const std::uint8_t* pixels, std::size_t count, bool avx2);
    ExposureStatistics statistics() const { return {exponents.statistics(), rgbeValueOfKey(largestKey)}; }
};

void addOneByOne(const std::uint8_t* pixels, std::size_t count, RowSums& sums) {
    sums.exponents.add(pixels, count);
    std::uint32_t largest = sums.largestKey;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = pixels + i * 4;
        const std::uint32_t key = std::uint32_t(p[3]) << 8 | std::max({p[0], p[1], p[2]});
        largest = key > largest ? key : largest;
    }
    sums.largestKey = largest;
}

#ifdef KESTROVA_RLE_X86

// Starts from lane 0 because a start of 0 would spoil a minimum. The target attribute enables AVX2
// for this function whatever the build flags, so it may run only after the processor check.
__attribute__((target("avx2"))) std::uint32_t reduceLanes(__m256i lanes, bool largest) {
    alignas(32) std::uint32_t values[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(values), lanes);
    std::uint32_t result = values[0];
    for (const std::uint32_t value : values)
        result = largest ? std::max(result, value) : std::min(result, value);
    return result;
}

// Eight pixels at a time, each a 32-bit lane R | G << 8 | B << 16 | E << 24; returns the pixels done.
__attribute__((target("avx2"))) std::size_t addEightAtATime(const std::uint8_t* pixels, std::size_t count,
                                                            RowSums& sums) {
    const __m256i lowByte = _mm256_set1_epi32(0xFF), one = _mm256_set1_epi32(1);
    __m256i keys = _mm256_setzero_si256(), smallest = _mm256_set1_epi32(255);
    __m256i sumE = _mm256_setzero_si256(), counted = _mm256_setzero_si256();
    // Lane sums of E stay below 2^32 for 2^24 steps (each E below 2^8).
    const std::size_t steps = std::min<std::size_t>(count / 8, std::size_t(1) << 24);
    for (std::size_t step = 0; step < steps; ++step) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + step * 32));
        const __m256i e = _mm256_srli_epi32(v, 24);
        // Byte 0 of each lane becomes max(R, G, B).
        const __m256i m =
            _mm256_max_epu8(v, _mm256_max_epu8(_mm256_srli_epi32(v, 8), _mm256_srli_epi32(v, 16)));
        // The upper bytes of m hold other maxima, so they are masked off before E is put in above
        // the low byte.
        keys = _mm256_max_epu32(keys, _mm256_or_si256(_mm256_slli_epi32(e, 8), _mm256_and_si256(m, lowByte)));
        // A black pixel's E - 1 wraps to 255, above every counted value.
        smallest = _mm256_min_epu32(smallest, _mm256_and_si256(_mm256_sub_epi32(e, one), lowByte));
        sumE = _mm256_add_epi32(sumE, e);
        // min(E, 1) adds 1 for a lit pixel and 0 for a black one.
        counted = _mm256_add_epi32(counted, _mm256_min_epu32(e, one));
    }
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sumE);
    // A single lane can reach 255 * 2^24 = 4278190080, so the eight are added up in 64 bits.
    for (const std::uint32_t lane : lanes)
        sums.exponents.sumE += lane;
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), counted);
    for (const std::uint32_t lane : lanes)
        sums.exponents.count += lane;
    const std::uint32_t key = reduceLanes(keys, true);
    if (steps > 0) {
        sums.largestKey = std::max(sums.largestKey, key);
        // The largest key carries the largest E above its low byte, so the loop keeps no separate
        // maximum of E.
        sums.exponents.largestE = std::max(sums.exponents.largestE, key >> 8);
        sums.exponents.smallestEMinusOne =
            std::min(sums.exponents.smallestEMinusOne, reduceLanes(smallest, false));
    }
    return steps * 8;
}

#endif

void RowSums::add(const std::uint8_t* pixels, std::size_t count, [[maybe_unused]] bool avx2) {
    std::size_t done = 0;
#ifdef KESTROVA_RLE_X86
    // One call stops at 2^24 steps, so this repeats until fewer than 8 pixels remain: of 19
    // pixels, 16 are done here and 3 below.
    while (avx2 && count - done >= 8)
        done += addEightAtATime(pixels + done * 4, count - done, *this);
#endif
    addOneByOne(pixels + done * 4, count - done, *this);
}

bool hasAvx2() {
#ifdef KESTROVA_RLE_X86
    return processorHasAvx2();
#else
    return false;
#endif
}

} // namespace

struct ExposureStatisticsGatherer::State {
    State(int imageWidth, int imageHeight) : width(imageWidth), height(imageHeight) {}
    const int width, height;
    const bool avx2 = hasAvx2();
    std::mutex mutex; // guards sums
    RowSums sums;
    // Counts rows without noting which, so complete relies on each row being added once.
    std::atomic<int> rowsAdded{0};
};

ExposureStatisticsGatherer::ExposureStatisticsGatherer(int width, int height)
    : state(std::make_unique<State>(width, height)) {}

ExposureStatisticsGatherer::~ExposureStatisticsGatherer() = default;

void ExposureStatisticsGatherer::addRows(const std::uint8_t* firstRowPixels, int firstRow, int count) {
    // Rows outside the image are dropped: firstRow -2 with count 5 leaves rows 0 to 2, and the
    // pixel pointer then skips the two rows before row 0.
    const int first = std::max(firstRow, 0), end = std::min(firstRow + count, state->height);
    if (first >= end) return;
    // Summed apart, so that the two threads meet only once per call.
    RowSums rows;
    rows.add(firstRowPixels + std::size_t(first - firstRow) * std::size_t(state->width) * 4,
             std::size_t(end - first) * std::size_t(state->width), state->avx2);
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->sums.exponents.add(rows.exponents);
        state->sums.largestKey = std::max(state->sums.largestKey, rows.largestKey);
    }
    // Relaxed order suffices for the count itself; access to the sums is ordered by the mutex.
    state->rowsAdded.fetch_add(end - first, std::memory_order_relaxed);
}

bool ExposureStatisticsGatherer::complete(const DecodedImage& image) const {
    return image.layout == PixelLayout::RGBE && image.width == state->width &&
           image.height == state->height && state->rowsAdded.load(std::memory_order_relaxed) == state->height;
}

ExposureStatistics ExposureStatisticsGatherer::finish() const {
    const std::lock_guard<std::mutex> lock(state->mutex);
    return state->sums.statistics();
}

ExposureStatistics computeExposureStatistics(const DecodedImage& image) {
    if (image.layout != PixelLayout::RGBE) return {};
    const PixelRect rect = image.dataRectOrWhole();
    RowSums sums;
    const bool avx2 = hasAvx2();
    // Rows are added one by one because the rectangle may be narrower than the image. An empty
    // rectangle adds nothing, which leaves a count of 0.
    if (rect.width > 0)
        for (int y = rect.y; y < rect.y + rect.height; ++y)
            sums.add(image.pixels.data() +
                         (std::size_t(y) * std::size_t(image.width) + std::size_t(rect.x)) * 4,
                     std::size_t(rect.width), avx2);
    return sums.statistics();
}
