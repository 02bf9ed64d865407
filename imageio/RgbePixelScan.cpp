/*
 * Turns a run of RGBE pixels into luminances and histogram bins, and gathers their sum and
 * extremes on the way. With AVX2, blocks go through two passes, the second reading the luminances
 * the first has just stored; the one-by-one loop then takes the pixels left over, or the whole run
 * without AVX2. Both paths add to the same sums object, so their steps and their encoding of the
 * extremes must stay alike.
 */
#include "RgbePixelScan.h"

#include "RunLengthX86.h"

#include <algorithm>
#include <cstring>

#ifdef KESTROVA_RLE_X86
#include <immintrin.h>
#endif

namespace {

using namespace sphere_sums;

// Non-negative floats sort in the same order as their bits, so the extremes can be found with
// integer comparisons.
std::uint32_t bitsOf(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Continues from pixel `first`, starting from the extremes already in `sums`, so it can follow the
// vector passes.
void scanOneByOne(const LuminanceTables& luminanceOf, const OctaveEighths& eighths, const std::uint8_t* rgbe,
                  int first, int count, float* luminance, std::uint16_t* bins, RgbeStretchSums& sums) {
    std::uint32_t largest = sums.largestBits, smallestMinusOne = sums.smallestBitsMinusOne;
    std::uint32_t key = sums.largestKey;
    for (int i = first; i < count; ++i) {
        const std::uint8_t* p = rgbe + std::size_t(i) * 4;
        const float value = luminanceOf(p);
        const std::uint32_t bits = bitsOf(value);
        luminance[i] = value;
        bins[i] = static_cast<std::uint16_t>(eighths.binOfBits(bits));
        sums.luminanceSum += value;
        largest = std::max(largest, bits);
        // Taking one off makes a luminance of 0 wrap to the largest unsigned value, so black
        // pixels do not become the minimum.
        smallestMinusOne = std::min(smallestMinusOne, bits - 1);
        // Exponent above largest mantissa, so keys compare by E first: E = 130 with mantissas 200,
        // 90, 10 gives 130 * 256 + 200 = 33480.
        key = std::max(key, std::uint32_t(p[3]) << 8 | std::max({p[0], p[1], p[2]}));
    }
    sums.largestBits = largest;
    sums.smallestBitsMinusOne = smallestMinusOne;
    sums.largestKey = key;
    if (count > first) sums.exponents.add(rgbe + std::size_t(first) * 4, std::size_t(count - first));
}

#ifdef KESTROVA_RLE_X86

// Folds the eight lanes into `start`, which is either an earlier result to carry on from or a
// value that leaves the outcome unchanged.
template <typename Reduce>
__attribute__((target("avx2"))) std::uint32_t reduceLanes(__m256i lanes, std::uint32_t start, Reduce reduce) {
    alignas(32) std::uint32_t values[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(values), lanes);
    for (std::uint32_t value : values)
        start = reduce(start, value);
    return start;
}

// A mantissa byte m stands for m + 0.5, and 0 for 0.
__attribute__((target("avx2"))) __m256 weightedChannel(__m256i m, __m256 weight) {
    // The comparison gives all ones where m > 0 and zeros elsewhere, so the AND wipes out the 0.5
    // added to a zero mantissa.
    const __m256 value = _mm256_and_ps(_mm256_add_ps(_mm256_cvtepi32_ps(m), _mm256_set1_ps(0.5f)),
                                       _mm256_castsi256_ps(_mm256_cmpgt_epi32(m, _mm256_setzero_si256())));
    return _mm256_mul_ps(value, weight);
}

// Luminance of eight pixels at a time by the same float operations as LuminanceTables, in the same order,
// with the sums and extremes of the RGBE bytes. Returns the pixels it went over (a multiple of eight).
__attribute__((target("avx2"))) int scanLuminance(const std::uint8_t* rgbe, int count, float* luminance,
                                                  RgbeStretchSums& sums) {
    const __m256i byte = _mm256_set1_epi32(0xFF), zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
    const __m256 red = _mm256_set1_ps(luminanceRed), green = _mm256_set1_ps(luminanceGreen),
                 blue = _mm256_set1_ps(luminanceBlue);
    __m256d sumLow = _mm256_setzero_pd(), sumHigh = _mm256_setzero_pd();
    // 255 is the neutral start for the minimum, as no E - 1 kept in a byte exceeds it.
    __m256i key = zero, smallestEMinusOne = byte, sumE = zero, lit = zero;
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i pixels =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgbe + std::size_t(i) * 4));
        const __m256i r = _mm256_and_si256(pixels, byte);
        const __m256i g = _mm256_and_si256(_mm256_srli_epi32(pixels, 8), byte);
        const __m256i b = _mm256_and_si256(_mm256_srli_epi32(pixels, 16), byte);
        // R sits in the low byte of each lane and E in the top one, so a plain shift isolates E
        // without a mask.
        const __m256i e = _mm256_srli_epi32(pixels, 24);
        const __m256 unscaled = _mm256_add_ps(
            _mm256_add_ps(weightedChannel(r, red), weightedChannel(g, green)), weightedChannel(b, blue));
        // 2^(E - 136) built from its bits: a normal float from E = 10 up, a denormal one below, 0 for E = 0.
        const __m256i isLit = _mm256_cmpgt_epi32(e, zero);
        // The float's exponent field must be E - 136 + 127 = E - 9; E = 136 gives 127, which is
        // 1.0. For E up to 9 the result is zero or negative, which selects the denormal below.
        const __m256i normal = _mm256_sub_epi32(_mm256_slli_epi32(e, 23), _mm256_set1_epi32(9 << 23));
        // A denormal's lowest bit is worth 2^-149, so bit 13 + E is worth 2^(E - 136). The mask
        // clears the bit that E = 0 would leave.
        const __m256i denormal = _mm256_and_si256(_mm256_sllv_epi32(_mm256_set1_epi32(1 << 13), e), isLit);
        const __m256i scale = _mm256_blendv_epi8(denormal, normal, _mm256_cmpgt_epi32(normal, zero));
        const __m256 value = _mm256_mul_ps(unscaled, _mm256_castsi256_ps(scale));
        _mm256_storeu_ps(luminance + i, value);
        // Widened to double before adding, so small luminances are not lost against a large
        // running sum.
        sumLow = _mm256_add_pd(sumLow, _mm256_cvtps_pd(_mm256_castps256_ps128(value)));
        sumHigh = _mm256_add_pd(sumHigh, _mm256_cvtps_pd(_mm256_extractf128_ps(value, 1)));

        // The largest key's exponent is the largest E.
        key = _mm256_max_epu32(
            key, _mm256_or_si256(_mm256_slli_epi32(e, 8), _mm256_max_epu32(r, _mm256_max_epu32(g, b))));
        // E = 0 wraps to 255 within the byte and so drops out of the minimum, while E = 1 becomes
        // 0.
        smallestEMinusOne =
            _mm256_min_epu32(smallestEMinusOne, _mm256_and_si256(_mm256_sub_epi32(e, one), byte));
        sumE = _mm256_add_epi32(sumE, e);
        // A true comparison is -1 in its lane, so subtracting it counts one lit pixel.
        lit = _mm256_sub_epi32(lit, isLit);
    }
    alignas(32) double partial[4];
    _mm256_store_pd(partial, _mm256_add_pd(sumLow, sumHigh));
    sums.luminanceSum += (partial[0] + partial[1]) + (partial[2] + partial[3]);
    const auto larger = [](std::uint32_t a, std::uint32_t b) { return std::max(a, b); };
    const auto smaller = [](std::uint32_t a, std::uint32_t b) { return std::min(a, b); };
    const auto plus = [](std::uint32_t a, std::uint32_t b) { return a + b; };
    // This must come before largestE, which is read back from the reduced key: 33480 >> 8 is 130.
    sums.largestKey = reduceLanes(key, sums.largestKey, larger);
    ExponentSums exponents;
    exponents.largestE = sums.largestKey >> 8;
    exponents.smallestEMinusOne = reduceLanes(smallestEMinusOne, 255, smaller);
    exponents.sumE = reduceLanes(sumE, 0, plus);
    exponents.count = reduceLanes(lit, 0, plus);
    sums.exponents.add(exponents);
    return i;
}

// The histogram bins of `count` luminances (a multiple of eight), and their extremes.
__attribute__((target("avx2"))) void
binLuminance(const std::array<std::int32_t, binsPerStop - 1>& eighthStarts, const float* luminance, int count,
             std::uint16_t* bins, RgbeStretchSums& sums) {
    const __m256i one = _mm256_set1_epi32(1), topMask = _mm256_set1_epi32(127);
    __m256i starts[binsPerStop - 1];
    // The vector comparison is strictly greater, so each start is lowered by one to count a value
    // equal to the start as having reached it.
    for (std::size_t k = 0; k < eighthStarts.size(); ++k)
        starts[k] = _mm256_set1_epi32(eighthStarts[k] - 1);
    __m256i largest = _mm256_setzero_si256(), smallestMinusOne = _mm256_set1_epi32(-1);
    for (int i = 0; i + 8 <= count; i += 8) {
        const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luminance + i));
        largest = _mm256_max_epu32(largest, bits);
        smallestMinusOne = _mm256_min_epu32(smallestMinusOne, _mm256_sub_epi32(bits, one));
        // The float's exponent field in eighths, plus the eighths its top seven mantissa bits have passed.
        const __m256i top = _mm256_and_si256(_mm256_srli_epi32(bits, 16), topMask);
        // Eight bins per exponent step: 1.5 has exponent field 127 and top bits 64, so its bin is
        // 1016 plus the number of starts not above 64.
        __m256i bin = _mm256_slli_epi32(_mm256_srli_epi32(bits, 23), 3);
        for (const __m256i& start : starts)
            bin = _mm256_sub_epi32(bin, _mm256_cmpgt_epi32(top, start));
        // Packing works within each 128-bit half and leaves the bins in quarters 0 and 2; the
        // permute brings these together in the low half.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(bin, bin), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bins + i), _mm256_castsi256_si128(packed));
    }
    sums.largestBits = reduceLanes(largest, sums.largestBits,
                                   [](std::uint32_t a, std::uint32_t b) { return std::max(a, b); });
    sums.smallestBitsMinusOne = reduceLanes(smallestMinusOne, sums.smallestBitsMinusOne,
                                            [](std::uint32_t a, std::uint32_t b) { return std::min(a, b); });
}

// Both in blocks whose luminances stay in the first-level cache between the two.
int scanEightAtATime(const std::array<std::int32_t, binsPerStop - 1>& eighthStarts, const std::uint8_t* rgbe,
                     int count, float* luminance, std::uint16_t* bins, RgbeStretchSums& sums) {
    // A multiple of eight, so only the last block can leave pixels over: 2050 pixels give one full
    // block and two for the one-by-one loop.
    constexpr int block = 2048;
    int done = 0;
    // With at least eight pixels left, each round advances, so the loop ends with fewer than eight
    // remaining.
    while (count - done >= 8) {
        const int n = scanLuminance(rgbe + std::size_t(done) * 4, std::min(block, count - done),
                                    luminance + done, sums);
        binLuminance(eighthStarts, luminance + done, n, bins + done, sums);
        done += n;
    }
    return done;
}

#endif

} // namespace

// Derives, for each eighth, the first seven-bit mantissa value that reaches it. An entry of 0
// counts as not yet set, which keeps the first match. Counting the starts passed reproduces the
// table only while its entries never decrease.
RgbePixelScan::RgbePixelScan() {
    for (int j = 0; j < 128; ++j)
        for (int k = 1; k < binsPerStop; ++k)
            if (octaveEighths.of[std::size_t(j)] >= k && eighthStarts[std::size_t(k - 1)] == 0)
                eighthStarts[std::size_t(k - 1)] = j;
#ifdef KESTROVA_RLE_X86
    // Asked once here, because running the AVX2 functions on a processor without them would be an
    // illegal instruction.
    avx2 = processorHasAvx2();
#endif
}

// `luminance` and `bins` must each have room for `count` entries. The sums start afresh on each
// call, so combining several runs is up to the caller.
RgbeStretchSums RgbePixelScan::operator()(const std::uint8_t* rgbe, int count, float* luminance,
                                          std::uint16_t* bins) const {
    RgbeStretchSums sums;
    int done = 0;
#ifdef KESTROVA_RLE_X86
    // Each of the eight lanes sums the E bytes of an eighth of the pixels in 32 bits: 2^24 pixels at most.
    if (avx2 && count < (1 << 24)) done = scanEightAtATime(eighthStarts, rgbe, count, luminance, bins, sums);
#endif
    scanOneByOne(tables, octaveEighths, rgbe, done, count, luminance, bins, sums);
    return sums;
}
