#include "FloatToRgbe.h"

#include <cstring>

// SSE2 and F16C exist only on x86; other processors take the scalar loops.
#if defined(__x86_64__) || defined(__i386__)
#define FLOAT_TO_RGBE_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// The largest RGBE value: mantissa 255 with E = 255, that is 255 * 2^119.
constexpr float largestRgbe = 255.0f * 0x1p119f;
constexpr float smallestVisible = 1e-32f;

std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float floatOf(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float clampComponent(float value) {
    if (!(value > 0)) return 0; // negative or NaN
    return value < largestRgbe ? value : largestRgbe;
}

#ifdef FLOAT_TO_RGBE_X86
// Four pixels at once: the components arrive as four vectors of one pixel each (red, green, blue, x),
// are transposed to one vector per component, and leave as four packed RGBE pixels. Every step is
// exact: the largest component is at least 1e-32, a normal float, so its biased exponent field gives
// the frexp exponent, and 2^(8 - e) is a normal float whose product with a component is exact.
__m128i convertFour(__m128 p0, __m128 p1, __m128 p2, __m128 p3) {
    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
    const __m128 zero = _mm_setzero_ps();
    const __m128 ceiling = _mm_set1_ps(largestRgbe);
    // max(x, 0) yields 0 for NaN: the second operand is returned when either is NaN.
    const __m128 red = _mm_min_ps(_mm_max_ps(p0, zero), ceiling);
    const __m128 green = _mm_min_ps(_mm_max_ps(p1, zero), ceiling);
    const __m128 blue = _mm_min_ps(_mm_max_ps(p2, zero), ceiling);
    const __m128 largest = _mm_max_ps(red, _mm_max_ps(green, blue));
    const __m128i visible = _mm_castps_si128(_mm_cmpge_ps(largest, _mm_set1_ps(smallestVisible)));
    // Biased exponent field b of the largest: frexp's e = b - 126, E = b + 2, scale = 2^(134 - b).
    const __m128i biased = _mm_srli_epi32(_mm_castps_si128(largest), 23);
    const __m128 scale =
        _mm_castsi128_ps(_mm_slli_epi32(_mm_sub_epi32(_mm_set1_epi32(127 + 134), biased), 23));
    const __m128i r = _mm_cvttps_epi32(_mm_mul_ps(red, scale));
    const __m128i g = _mm_cvttps_epi32(_mm_mul_ps(green, scale));
    const __m128i b = _mm_cvttps_epi32(_mm_mul_ps(blue, scale));
    const __m128i e = _mm_add_epi32(biased, _mm_set1_epi32(2));
    const __m128i packed = _mm_or_si128(_mm_or_si128(r, _mm_slli_epi32(g, 8)),
                                        _mm_or_si128(_mm_slli_epi32(b, 16), _mm_slli_epi32(e, 24)));
    return _mm_and_si128(packed, visible);
}

void storeFour(std::uint8_t* rgbe, __m128i pixels) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rgbe), pixels);
}

__attribute__((target("f16c"))) void halfToRgbeF16c(const std::uint16_t* rgbx, std::size_t count,
                                                    std::uint8_t* rgbe) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgbx + 4 * i));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgbx + 4 * i + 8));
        storeFour(rgbe + 4 * i,
                  convertFour(_mm_cvtph_ps(first), _mm_cvtph_ps(_mm_unpackhi_epi64(first, first)),
                              _mm_cvtph_ps(second), _mm_cvtph_ps(_mm_unpackhi_epi64(second, second))));
    }
    for (; i < count; ++i) {
        const __m128 pixel = _mm_cvtph_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rgbx + 4 * i)));
        alignas(16) float values[4];
        _mm_store_ps(values, pixel);
        const auto converted = floatToRgbe(values[0], values[1], values[2]);
        std::memcpy(rgbe + 4 * i, converted.data(), 4);
    }
}

// F16C instructions are VEX encoded: they need the processor's flag and the system's AVX support.
bool hasF16c() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __builtin_cpu_supports("avx") && __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
}
#endif

} // namespace

float halfToFloat(std::uint16_t half) {
    const std::uint32_t sign = std::uint32_t(half & 0x8000) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1F;
    const std::uint32_t mantissa = half & 0x3FF;
    if (exponent == 0) {
        const float magnitude = float(mantissa) * 0x1p-24f;
        return sign ? -magnitude : magnitude;
    }
    if (exponent == 31) return floatOf(sign | 0x7F800000 | (mantissa << 13));
    return floatOf(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

std::array<std::uint8_t, 4> floatToRgbe(float red, float green, float blue) {
    red = clampComponent(red);
    green = clampComponent(green);
    blue = clampComponent(blue);
    float largest = red > green ? red : green;
    largest = largest > blue ? largest : blue;
    if (largest < smallestVisible) return {0, 0, 0, 0};
    const std::uint32_t biased = bitsOf(largest) >> 23;
    const float scale = floatOf((127 + 134 - biased) << 23);
    return {std::uint8_t(red * scale), std::uint8_t(green * scale), std::uint8_t(blue * scale),
            std::uint8_t(biased + 2)};
}

void floatToRgbe(const float* rgbx, std::size_t count, std::uint8_t* rgbe) {
    std::size_t i = 0;
#ifdef FLOAT_TO_RGBE_X86
    for (; i + 4 <= count; i += 4) {
        const float* p = rgbx + 4 * i;
        storeFour(rgbe + 4 * i, convertFour(_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _mm_loadu_ps(p + 8),
                                            _mm_loadu_ps(p + 12)));
    }
#endif
    for (; i < count; ++i) {
        const auto converted = floatToRgbe(rgbx[4 * i], rgbx[4 * i + 1], rgbx[4 * i + 2]);
        std::memcpy(rgbe + 4 * i, converted.data(), 4);
    }
}

void halfToRgbe(const std::uint16_t* rgbx, std::size_t count, std::uint8_t* rgbe) {
#ifdef FLOAT_TO_RGBE_X86
    static const bool f16c = hasF16c();
    if (f16c) return halfToRgbeF16c(rgbx, count, rgbe);
#endif
    for (std::size_t i = 0; i < count; ++i) {
        const auto converted =
            floatToRgbe(halfToFloat(rgbx[4 * i]), halfToFloat(rgbx[4 * i + 1]), halfToFloat(rgbx[4 * i + 2]));
        std::memcpy(rgbe + 4 * i, converted.data(), 4);
    }
}
