#include "MipLevel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The source pixels one destination pixel covers along one axis, and their weights (sum 1). A
// destination pixel i of size m covers [i n / m, (i + 1) n / m) of a source of size n: two pixels
// when n is even, up to three when it is odd.
struct Taps {
    int first = 0;
    int count = 0;
    std::array<float, 3> weight{};
};

std::vector<Taps> axisTaps(int sourceSize, int destinationSize) {
    std::vector<Taps> taps(static_cast<std::size_t>(destinationSize));
    for (int i = 0; i < destinationSize; ++i) {
        // Exact in integers: the interval is [i n, (i + 1) n) in units of 1 / m.
        const long long begin = static_cast<long long>(i) * sourceSize, end = begin + sourceSize;
        Taps& t = taps[static_cast<std::size_t>(i)];
        t.first = static_cast<int>(begin / destinationSize);
        for (long long pixel = t.first; pixel * destinationSize < end; ++pixel) {
            const long long low = std::max(begin, pixel * destinationSize);
            const long long high = std::min(end, (pixel + 1) * destinationSize);
            t.weight[static_cast<std::size_t>(t.count++)] =
                static_cast<float>(high - low) / static_cast<float>(sourceSize);
        }
    }
    return taps;
}

bool halvesExactly(const LevelSource& source) {
    return source.width % 2 == 0 && source.height % 2 == 0;
}

// 2^(E - 136) for every exponent byte; 0 for E = 0.
const std::array<float, 256>& rgbeScales() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> scales{};
        for (int e = 1; e < 256; ++e)
            scales[static_cast<std::size_t>(e)] = std::ldexp(1.0f, e - 136);
        return scales;
    }();
    return table;
}

struct Linear {
    float r = 0, g = 0, b = 0;
};

// A mantissa byte with Radiance's half step, except that 0 stays 0: a channel stored as 0 is dark, not
// half a step of the brightest one.
inline float mantissa(unsigned char byte) {
    return byte != 0 ? byte + 0.5f : 0.0f;
}

inline Linear decode(const unsigned char* p, const std::array<float, 256>& scales) {
    const float scale = scales[p[3]];
    return {mantissa(p[0]) * scale, mantissa(p[1]) * scale, mantissa(p[2]) * scale};
}

// Radiance's float-to-RGBE conversion: frexp of the largest component gives the exponent, the
// mantissas are the components times 256 / 2^exponent, truncated. Below 1e-32 the pixel is black.
inline void encode(const Linear& c, unsigned char* out) {
    const float largest = std::max({c.r, c.g, c.b});
    if (!(largest >= 1e-32f)) {
        std::memset(out, 0, 4);
        return;
    }
    // frexp by the bits of a normal float: largest = f 2^e with f in [0.5, 1).
    std::uint32_t bits = 0;
    std::memcpy(&bits, &largest, sizeof bits);
    const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 126;
    const std::uint32_t scaleBits = static_cast<std::uint32_t>(8 - exponent + 127) << 23;
    float scale = 0;
    std::memcpy(&scale, &scaleBits, sizeof scale);
    out[0] = static_cast<unsigned char>(c.r * scale);
    out[1] = static_cast<unsigned char>(c.g * scale);
    out[2] = static_cast<unsigned char>(c.b * scale);
    out[3] = static_cast<unsigned char>(exponent + 128);
}

// Four lanes of 32-bit texels or floats (GCC and Clang vector extensions; SSE2 or NEON code).
typedef std::uint32_t Words __attribute__((vector_size(16)));
typedef std::int32_t Integers __attribute__((vector_size(16)));
typedef float Floats __attribute__((vector_size(16)));

template <typename To, typename From> inline To sameBits(const From& from) {
    static_assert(sizeof(To) == sizeof(From), "bit copy between types of one size");
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

// Texel bytes R, G, B, E read as one word each: R is the low byte.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "texel words assume little-endian bytes");

inline Words loadWords(const unsigned char* bytes) {
    Words words;
    std::memcpy(&words, bytes, sizeof words);
    return words;
}

struct LinearLanes {
    Floats r, g, b;
};

// Four RGBE texels decoded and divided by 4, so that four of them sum to their average without
// overflowing at the largest exponent: as decode does, times 2^-2, so the scale is 2^(E - 138), built
// from its float bits. Exponent bytes below 12 would need a denormal scale: those texels (under 2^-117,
// black after encoding) and E = 0 add nothing. A mantissa of at least 1 gains the half step, 0 stays 0.
inline LinearLanes decodeQuarterLanes(Words texels) {
    const Words exponent = texels >> 24;
    const Floats scale =
        sameBits<Floats>(((exponent - 11) << 23) & __builtin_convertvector(exponent >= 12, Words));
    const Floats half = {0.5f, 0.5f, 0.5f, 0.5f};
    const auto channel = [&](int shift) {
        const Floats byte =
            __builtin_convertvector(__builtin_convertvector((texels >> shift) & 0xFF, Integers), Floats);
        return (byte + (byte < half ? byte : half)) * scale;
    };
    return {channel(0), channel(8), channel(16)};
}

// Adjacent lanes of a and then of b added: {a0 + a1, a2 + a3, b0 + b1, b2 + b3}.
inline Floats pairSums(Floats a, Floats b) {
    return __builtin_shufflevector(a, b, 0, 2, 4, 6) + __builtin_shufflevector(a, b, 1, 3, 5, 7);
}

// Four destination texels from eight texels of each of two rows: every 2 x 2 block averaged in linear
// light (quarters summed), then encoded as the float conversion does: the frexp exponent e of the
// largest average is its float exponent byte - 126, stored as e + 128, and mantissas are the averages
// times 2^(8 - e), truncated. Averages below 1e-32 are black. Sums of texels within 2^13 of each other
// are exact.
inline Words averageRgbeBlocks(const unsigned char* top, const unsigned char* bottom) {
    const LinearLanes a = decodeQuarterLanes(loadWords(top)), b = decodeQuarterLanes(loadWords(top + 16)),
                      c = decodeQuarterLanes(loadWords(bottom)),
                      d = decodeQuarterLanes(loadWords(bottom + 16));
    const Floats r = pairSums(a.r + c.r, b.r + d.r), g = pairSums(a.g + c.g, b.g + d.g),
                 bl = pairSums(a.b + c.b, b.b + d.b);
    Floats largest = r > g ? r : g;
    largest = largest > bl ? largest : bl;
    const Words exponentByte = (sameBits<Words>(largest) >> 23) & 0xFF;
    // 2^(8 - e) = 2^(134 - exponentByte), whose float exponent byte is 261 - exponentByte.
    const Floats scale = sameBits<Floats>((261 - exponentByte) << 23);
    const auto mantissa = [&](Floats value) {
        return __builtin_convertvector(__builtin_convertvector(value * scale, Integers), Words);
    };
    const Words visible = __builtin_convertvector(largest >= 1e-32f, Words);
    return (mantissa(r) | mantissa(g) << 8 | mantissa(bl) << 16 | (exponentByte + 2) << 24) & visible;
}

// One destination row of 2 x 2 blocks; a last group of fewer than four blocks goes through a zeroed copy.
void averageRgbeRow(const unsigned char* top, const unsigned char* bottom, unsigned char* out, int width) {
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const Words texels = averageRgbeBlocks(top + 8 * x, bottom + 8 * x);
        std::memcpy(out + 4 * x, &texels, sizeof texels);
    }
    if (x == width) return;
    const std::size_t rest = static_cast<std::size_t>(width - x);
    unsigned char topRest[32] = {}, bottomRest[32] = {};
    std::memcpy(topRest, top + 8 * x, 8 * rest);
    std::memcpy(bottomRest, bottom + 8 * x, 8 * rest);
    const Words texels = averageRgbeBlocks(topRest, bottomRest);
    std::memcpy(out + 4 * x, &texels, 4 * rest);
}

const unsigned char* sourcePixel(const LevelSource& source, int x, int y, int components) {
    return source.pixels + (static_cast<std::size_t>(y) * source.rowStride + static_cast<std::size_t>(x)) *
                               static_cast<std::size_t>(components);
}

// Every destination pixel of rows [firstRow, firstRow + rowCount) as the area-weighted sum of the
// pixels it covers, for any sizes: Format::Sum gathers weighted pixels and Format::store writes one.
template <typename Format>
void halveByAreas(const LevelSource& source, const Format& format, unsigned char* destination, int firstRow,
                  int rowCount) {
    const int width = halvedSize(source.width), height = halvedSize(source.height);
    const auto columns = axisTaps(source.width, width), rows = axisTaps(source.height, height);
    const auto pixelBytes = static_cast<std::size_t>(format.components);
    for (int y = firstRow; y < firstRow + rowCount; ++y) {
        const Taps& row = rows[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x) {
            const Taps& column = columns[static_cast<std::size_t>(x)];
            typename Format::Sum sum{};
            for (int j = 0; j < row.count; ++j)
                for (int i = 0; i < column.count; ++i)
                    format.add(sum,
                               row.weight[static_cast<std::size_t>(j)] *
                                   column.weight[static_cast<std::size_t>(i)],
                               sourcePixel(source, column.first + i, row.first + j, format.components));
            format.store(sum, destination + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                             static_cast<std::size_t>(x)) *
                                                pixelBytes);
        }
    }
}

// 8-bit channels averaged as stored, rounded to nearest.
struct ByteFormat {
    using Sum = std::array<float, 4>;
    int components;
    void add(Sum& sum, float weight, const unsigned char* pixel) const {
        for (int k = 0; k < components; ++k)
            sum[static_cast<std::size_t>(k)] += weight * pixel[k];
    }
    void store(const Sum& sum, unsigned char* out) const {
        for (int k = 0; k < components; ++k)
            out[k] = static_cast<unsigned char>(std::min(255.0f, sum[static_cast<std::size_t>(k)] + 0.5f));
    }
};

// RGBE texels averaged in linear light.
struct RgbeFormat {
    using Sum = Linear;
    int components = 4;
    const std::array<float, 256>& scales = rgbeScales();
    void add(Sum& sum, float weight, const unsigned char* pixel) const {
        const Linear p = decode(pixel, scales);
        sum.r += weight * p.r;
        sum.g += weight * p.g;
        sum.b += weight * p.b;
    }
    void store(const Sum& sum, unsigned char* out) const { encode(sum, out); }
};

} // namespace

void halveBytes(const LevelSource& source, int components, unsigned char* destination, int firstRow,
                int rowCount) {
    if (!halvesExactly(source)) {
        halveByAreas(source, ByteFormat{components}, destination, firstRow, rowCount);
        return;
    }
    const int width = halvedSize(source.width);
    const auto c = static_cast<std::size_t>(components);
    for (int y = firstRow; y < firstRow + rowCount; ++y) {
        const unsigned char* top = sourcePixel(source, 0, 2 * y, components);
        const unsigned char* bottom = sourcePixel(source, 0, 2 * y + 1, components);
        unsigned char* out = destination + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * c;
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x)
            for (std::size_t k = 0; k < c; ++k) {
                const std::size_t left = 2 * x * c + k, right = left + c;
                out[x * c + k] = static_cast<unsigned char>(
                    (top[left] + top[right] + bottom[left] + bottom[right] + 2) >> 2);
            }
    }
}

void halveRgbe(const LevelSource& source, unsigned char* destination, int firstRow, int rowCount) {
    if (!halvesExactly(source)) {
        halveByAreas(source, RgbeFormat{}, destination, firstRow, rowCount);
        return;
    }
    const int width = halvedSize(source.width);
    for (int y = firstRow; y < firstRow + rowCount; ++y)
        averageRgbeRow(sourcePixel(source, 0, 2 * y, 4), sourcePixel(source, 0, 2 * y + 1, 4),
                       destination + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4,
                       width);
}
