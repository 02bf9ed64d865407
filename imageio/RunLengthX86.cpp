// SIMD decoding of new-style run-length scanlines: each channel's values are written straight to their
// byte in the interleaved RGBE row, four (SSE2) or eight (AVX2) pixels per store.
#include "RunLengthX86.h"

#ifdef KESTROVA_RLE_X86

#include <cstring>

#include <immintrin.h>

namespace {

// Writing one channel of four pixels at a time: the 16 pixel bytes are loaded, the channel's byte in
// each 32-bit pixel replaced, and stored back. `out` points at the channel's byte of the first pixel.
struct ChannelWriter {
    explicit ChannelWriter(int index)
        : shift(_mm_cvtsi32_si128(8 * index)), keep(_mm_set1_epi32(~(0xFF << (8 * index)))), channel(index) {}

    void fill(std::uint8_t *out, std::uint32_t count, std::uint8_t value) const {
        const __m128i values = _mm_sll_epi32(_mm_set1_epi32(value), shift);
        std::uint8_t *pixels = out - channel;
        for (; count >= 4; count -= 4, pixels += 16)
            store(pixels, values);
        for (std::uint32_t i = 0; i < count; ++i)
            pixels[4 * i + channel] = value;
    }

    void copy(std::uint8_t *out, const std::uint8_t *in, std::uint32_t count) const {
        const __m128i zero = _mm_setzero_si128();
        std::uint8_t *pixels = out - channel;
        for (; count >= 4; count -= 4, pixels += 16, in += 4) {
            std::int32_t four;
            std::memcpy(&four, in, 4);
            const __m128i widened =
                _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
            store(pixels, _mm_sll_epi32(widened, shift));
        }
        for (std::uint32_t i = 0; i < count; ++i)
            pixels[4 * i + channel] = in[i];
    }

private:
    void store(std::uint8_t *pixels, __m128i values) const {
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pixels), _mm_or_si128(_mm_and_si128(old, keep), values));
    }

    __m128i shift;
    __m128i keep;
    int channel;
};

// Stores four pixels of which only the channel's byte is set. Red comes first into the row and simply
// overwrites, leaving the other bytes zero; so later channels only merge their byte in.
template <int channel> void storeChannel(std::uint8_t *pixels, __m128i values) {
    auto *const target = reinterpret_cast<__m128i *>(pixels);
    _mm_storeu_si128(target, channel == 0 ? values : _mm_or_si128(_mm_loadu_si128(target), values));
}

// firstBytes(n) keeps the first n (1 to 16) bytes of a vector. firstLanes(n), for n from -3 to 8, keeps its
// first n 32-bit lanes: all four from n = 4, none below n = 1 (the second vector of a block of eight).
alignas(16) const std::uint8_t byteMasks[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
alignas(16) const std::int32_t laneMasks[16] = {-1, -1, -1, -1, -1, -1, -1, -1};

__m128i firstBytes(std::uint32_t n) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(byteMasks + 16 - n));
}
__m128i firstLanes(std::int32_t n) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(laneMasks + 8 - n));
}

// Writes 16 values of one channel into the channel's byte of 16 pixels. Interleaving with zero in the
// right order places each byte without shifts; the four vectors are named, not an array, so that they
// stay in registers.
template <int channel> void storeSixteen(std::uint8_t *pixels, __m128i values) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = channel & 1 ? _mm_unpacklo_epi8(zero, values) : _mm_unpacklo_epi8(values, zero);
    const __m128i high = channel & 1 ? _mm_unpackhi_epi8(zero, values) : _mm_unpackhi_epi8(values, zero);
    if (channel & 2) {
        storeChannel<channel>(pixels, _mm_unpacklo_epi16(zero, low));
        storeChannel<channel>(pixels + 16, _mm_unpackhi_epi16(zero, low));
        storeChannel<channel>(pixels + 32, _mm_unpacklo_epi16(zero, high));
        storeChannel<channel>(pixels + 48, _mm_unpackhi_epi16(zero, high));
    } else {
        storeChannel<channel>(pixels, _mm_unpacklo_epi16(low, zero));
        storeChannel<channel>(pixels + 16, _mm_unpackhi_epi16(low, zero));
        storeChannel<channel>(pixels + 32, _mm_unpacklo_epi16(high, zero));
        storeChannel<channel>(pixels + 48, _mm_unpackhi_epi16(high, zero));
    }
}

// The last `left` pixels of one channel from `out` (the first byte of a pixel), written exactly.
template <int channel>
const std::uint8_t *finishChannel(const std::uint8_t *in, std::uint8_t *out, std::uint32_t left) {
    // Red's exact writes below keep the other bytes, which must be zero for the merging channels.
    if (channel == 0) std::memset(out, 0, 4 * std::size_t(left));
    const ChannelWriter writer(channel);
    out += channel;
    while (left > 0) {
        const std::uint32_t k = *in++;
        if (k > 128) {
            const std::uint32_t count = k - 128;
            if (count > left) return nullptr;
            writer.fill(out, count, *in++);
            out += 4 * count;
            left -= count;
        } else {
            if (k == 0 || k > left) return nullptr;
            writer.copy(out, in, k);
            in += k;
            out += 4 * k;
            left -= k;
        }
    }
    return in;
}

// One channel of a scanline whose input is known to lie in the window (uncheckedInputBytes). While at
// least 128 pixels are left no packet can overrun the row, so packets are written in whole blocks (runs
// of 8 pixels, literal stretches of 16) without row checks. A block may reach past its packet: red then
// writes values that later red packets overwrite, other channels write zero there, since they merge.
// The last pixels are written exactly. Returns nullptr on a bad packet.
template <int channel>
const std::uint8_t *decodeChannel(const std::uint8_t *__restrict in, std::uint8_t *__restrict row,
                                  std::uint32_t width) {
    std::uint8_t *out = row; // first byte of the next pixel
    std::uint32_t left = width;
    while (left >= 128) {
        const std::uint32_t k = *in++;
        if (k > 128) {
            const std::uint32_t count = k - 128;
            const __m128i value = _mm_set1_epi32(std::int32_t(std::uint32_t(*in++) << (8 * channel)));
            std::uint32_t i = 0;
            for (; i + 8 < count; i += 8) {
                storeChannel<channel>(out + 4 * i, value);
                storeChannel<channel>(out + 4 * i + 16, value);
            }
            const auto last = std::int32_t(count - i);
            storeChannel<channel>(out + 4 * i, channel ? _mm_and_si128(value, firstLanes(last)) : value);
            storeChannel<channel>(out + 4 * i + 16,
                                  channel ? _mm_and_si128(value, firstLanes(last - 4)) : value);
            out += 4 * count;
            left -= count;
        } else {
            if (k == 0) return nullptr;
            std::uint32_t i = 0;
            for (; i + 16 < k; i += 16)
                storeSixteen<channel>(out + 4 * i,
                                      _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i)));
            const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
            storeSixteen<channel>(out + 4 * i, channel ? _mm_and_si128(values, firstBytes(k - i)) : values);
            in += k;
            out += 4 * k;
            left -= k;
        }
    }
    return finishChannel<channel>(in, out, left);
}

// The same with 32-byte AVX2 vectors, where the processor has them: runs in blocks of 16 pixels, literal
// stretches of 16 values spread to 16 pixels by two byte shuffles.
struct Avx2Masks {
    std::uint8_t spread[4][2][32]; // per channel: values 0-7, values 8-15 to their pixels' channel byte
    std::int32_t lanes[32];        // the first n of 16 lanes: loaded from lanes + 16 - n
};

constexpr Avx2Masks makeAvx2Masks() {
    Avx2Masks masks{};
    for (int channel = 0; channel < 4; ++channel)
        for (int half = 0; half < 2; ++half)
            for (int byte = 0; byte < 32; ++byte) {
                const int pixel =
                    8 * half + 4 * (byte / 16) + (byte % 16) / 4; // byte / 16 is the 128-bit lane
                masks.spread[channel][half][byte] = std::uint8_t(byte % 4 == channel ? pixel : 0x80);
            }
    for (int lane = 0; lane < 16; ++lane)
        masks.lanes[lane] = -1;
    return masks;
}

alignas(32) constexpr Avx2Masks avx2Masks = makeAvx2Masks();

template <int channel>
__attribute__((target("avx2"))) void storeChannel8(std::uint8_t *pixels, __m256i values) {
    auto *const target = reinterpret_cast<__m256i *>(pixels);
    _mm256_storeu_si256(target, channel == 0 ? values : _mm256_or_si256(_mm256_loadu_si256(target), values));
}

template <int channel>
__attribute__((target("avx2"))) const std::uint8_t *
decodeChannelAvx2(const std::uint8_t *__restrict in, std::uint8_t *__restrict row, std::uint32_t width) {
    const auto *const spread = reinterpret_cast<const __m256i *>(avx2Masks.spread[channel]);
    const __m256i spreadLow = _mm256_load_si256(spread);
    const __m256i spreadHigh = _mm256_load_si256(spread + 1);
    std::uint8_t *out = row;
    std::uint32_t left = width;
    while (left >= 128) {
        const std::uint32_t k = *in++;
        if (k > 128) {
            const std::uint32_t count = k - 128;
            const __m256i value = _mm256_set1_epi32(std::int32_t(std::uint32_t(*in++) << (8 * channel)));
            std::uint32_t i = 0;
            for (; i + 16 < count; i += 16) {
                storeChannel8<channel>(out + 4 * i, value);
                storeChannel8<channel>(out + 4 * i + 32, value);
            }
            const auto last = std::int32_t(count - i);
            const std::int32_t *const lanes = avx2Masks.lanes + 16 - last;
            const __m256i keepLow = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lanes));
            const __m256i keepHigh = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lanes + 8));
            storeChannel8<channel>(out + 4 * i, channel ? _mm256_and_si256(value, keepLow) : value);
            storeChannel8<channel>(out + 4 * i + 32, channel ? _mm256_and_si256(value, keepHigh) : value);
            out += 4 * count;
            left -= count;
        } else {
            if (k == 0) return nullptr;
            for (std::uint32_t i = 0; i < k; i += 16) {
                __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
                if (channel && k - i < 16) values = _mm_and_si128(values, firstBytes(k - i));
                const __m256i both = _mm256_broadcastsi128_si256(values);
                storeChannel8<channel>(out + 4 * i, _mm256_shuffle_epi8(both, spreadLow));
                storeChannel8<channel>(out + 4 * i + 32, _mm256_shuffle_epi8(both, spreadHigh));
            }
            in += k;
            out += 4 * k;
            left -= k;
        }
    }
    return finishChannel<channel>(in, out, left);
}

} // namespace

const std::uint8_t *decodeScanlineSse2(const std::uint8_t *in, std::uint8_t *row, std::uint32_t width) {
    if (!(in = decodeChannel<0>(in, row, width))) return nullptr;
    if (!(in = decodeChannel<1>(in, row, width))) return nullptr;
    if (!(in = decodeChannel<2>(in, row, width))) return nullptr;
    return decodeChannel<3>(in, row, width);
}

const std::uint8_t *decodeScanlineAvx2(const std::uint8_t *in, std::uint8_t *row, std::uint32_t width) {
    if (!(in = decodeChannelAvx2<0>(in, row, width))) return nullptr;
    if (!(in = decodeChannelAvx2<1>(in, row, width))) return nullptr;
    if (!(in = decodeChannelAvx2<2>(in, row, width))) return nullptr;
    return decodeChannelAvx2<3>(in, row, width);
}

bool processorHasAvx2() {
    return __builtin_cpu_supports("avx2");
}

#endif
