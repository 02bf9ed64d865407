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

    void fill(std::uint8_t* out, std::uint32_t count, std::uint8_t value) const {
        const __m128i values = _mm_sll_epi32(_mm_set1_epi32(value), shift);
        std::uint8_t* pixels = out - channel;
        for (; count >= 4; count -= 4, pixels += 16)
            store(pixels, values);
        for (std::uint32_t i = 0; i < count; ++i)
            pixels[4 * i + channel] = value;
    }

    void copy(std::uint8_t* out, const std::uint8_t* in, std::uint32_t count) const {
        const __m128i zero = _mm_setzero_si128();
        std::uint8_t* pixels = out - channel;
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
    void store(std::uint8_t* pixels, __m128i values) const {
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_or_si128(_mm_and_si128(old, keep), values));
    }

    __m128i shift;
    __m128i keep;
    int channel;
};

// Stores four pixels of which only the channel's byte is set. Red comes first into the row and simply
// overwrites, leaving the other bytes zero; so later channels only merge their byte in.
template <int channel> void storeChannel(std::uint8_t* pixels, __m128i values) {
    auto* const target = reinterpret_cast<__m128i*>(pixels);
    _mm_storeu_si128(target, channel == 0 ? values : _mm_or_si128(_mm_loadu_si128(target), values));
}

// firstBytes(n) keeps the first n (1 to 16) bytes of a vector. firstLanes(n), for n from -3 to 8, keeps its
// first n 32-bit lanes: all four from n = 4, none below n = 1 (the second vector of a block of eight).
alignas(16) const std::uint8_t byteMasks[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
alignas(16) const std::int32_t laneMasks[16] = {-1, -1, -1, -1, -1, -1, -1, -1};

__m128i firstBytes(std::uint32_t n) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(byteMasks + 16 - n));
}
__m128i firstLanes(std::int32_t n) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(laneMasks + 8 - n));
}

// Writes 16 values of one channel into the channel's byte of 16 pixels. Interleaving with zero in the
// right order places each byte without shifts; the four vectors are named, not an array, so that they
// stay in registers.
template <int channel> void storeSixteen(std::uint8_t* pixels, __m128i values) {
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
const std::uint8_t* finishChannel(const std::uint8_t* in, std::uint8_t* out, std::uint32_t left) {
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
const std::uint8_t* decodeChannel(const std::uint8_t* __restrict in, std::uint8_t* __restrict row,
                                  std::uint32_t width) {
    std::uint8_t* out = row; // first byte of the next pixel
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
                storeSixteen<channel>(out + 4 * i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
            const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            storeSixteen<channel>(out + 4 * i, channel ? _mm_and_si128(values, firstBytes(k - i)) : values);
            in += k;
            out += 4 * k;
            left -= k;
        }
    }
    return finishChannel<channel>(in, out, left);
}

// The AVX2 path decodes each channel into its own plane first, then interleaves the four planes into
// the row. Runs and literal stretches are written 32 bytes at a time: a store may reach past its packet
// into bytes that the next packet (or the plane's slack) takes, and no store reads the output back, so
// packets of a few values cost no more than one store each.
__attribute__((target("avx2"))) const std::uint8_t*
decodePlane(const std::uint8_t* __restrict in, std::uint8_t* __restrict plane, std::uint32_t width) {
    std::uint32_t left = width;
    while (left > 0) {
        const std::uint32_t k = in[0];
        const bool run = k > 128;
        const std::uint32_t count = run ? k - 128 : k;
        if (count == 0 || count > left) return nullptr;
        const __m256i repeated = _mm256_set1_epi8(static_cast<char>(in[1]));
        const __m256i literal = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 1));
        const __m256i values = _mm256_blendv_epi8(literal, repeated, _mm256_set1_epi8(run ? -1 : 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane), values);
        for (std::uint32_t i = 32; i < count; i += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane + i),
                                run ? repeated
                                    : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 1 + i)));
        in += run ? 2 : k + 1;
        plane += count;
        left -= count;
    }
    return in;
}

// Interleaves 32 values of each plane into 32 RGBE pixels per step; byte and word unpacking work within
// 128-bit lanes, so the four results are put in order by swapping lane halves.
__attribute__((target("avx2"))) void interleavePlanes(const std::uint8_t* planes, std::size_t stride,
                                                      std::uint8_t* row, std::uint32_t width) {
    const std::uint8_t* const red = planes;
    const std::uint8_t* const green = planes + stride;
    const std::uint8_t* const blue = planes + 2 * stride;
    const std::uint8_t* const exponent = planes + 3 * stride;
    std::uint32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(red + x));
        const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(green + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blue + x));
        const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(exponent + x));
        const __m256i redGreenLow = _mm256_unpacklo_epi8(r, g), redGreenHigh = _mm256_unpackhi_epi8(r, g);
        const __m256i blueExponentLow = _mm256_unpacklo_epi8(b, e),
                      blueExponentHigh = _mm256_unpackhi_epi8(b, e);
        const __m256i pixels0 = _mm256_unpacklo_epi16(redGreenLow, blueExponentLow);   // 0-3 | 16-19
        const __m256i pixels1 = _mm256_unpackhi_epi16(redGreenLow, blueExponentLow);   // 4-7 | 20-23
        const __m256i pixels2 = _mm256_unpacklo_epi16(redGreenHigh, blueExponentHigh); // 8-11 | 24-27
        const __m256i pixels3 = _mm256_unpackhi_epi16(redGreenHigh, blueExponentHigh); // 12-15 | 28-31
        auto* const out = reinterpret_cast<__m256i*>(row + 4 * std::size_t(x));
        _mm256_storeu_si256(out, _mm256_permute2x128_si256(pixels0, pixels1, 0x20));
        _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(pixels2, pixels3, 0x20));
        _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(pixels0, pixels1, 0x31));
        _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(pixels2, pixels3, 0x31));
    }
    for (; x < width; ++x) {
        std::uint8_t* const pixel = row + 4 * std::size_t(x);
        pixel[0] = red[x];
        pixel[1] = green[x];
        pixel[2] = blue[x];
        pixel[3] = exponent[x];
    }
}

} // namespace

const std::uint8_t* decodeScanlineSse2(const std::uint8_t* in, std::uint8_t* row, std::uint32_t width) {
    if (!(in = decodeChannel<0>(in, row, width))) return nullptr;
    if (!(in = decodeChannel<1>(in, row, width))) return nullptr;
    if (!(in = decodeChannel<2>(in, row, width))) return nullptr;
    return decodeChannel<3>(in, row, width);
}

std::size_t planeStride(std::uint32_t width) {
    return std::size_t(width) + 64;
}

const std::uint8_t* decodeScanlineAvx2(const std::uint8_t* in, std::uint8_t* row, std::uint32_t width,
                                       std::uint8_t* planes) {
    const std::size_t stride = planeStride(width);
    for (int channel = 0; channel < 4; ++channel)
        if (!(in = decodePlane(in, planes + channel * stride, width))) return nullptr;
    interleavePlanes(planes, stride, row, width);
    return in;
}

bool processorHasAvx2() {
    return __builtin_cpu_supports("avx2");
}

#endif
