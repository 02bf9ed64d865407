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

bool halvesExactly(const LevelSource& source) { return source.width % 2 == 0 && source.height % 2 == 0; }

// 2^(E - 136) for every exponent byte; 0 for E = 0.
const std::array<float, 256>& rgbeScales() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> scales{};
        for (int e = 1; e < 256; ++e) scales[static_cast<std::size_t>(e)] = std::ldexp(1.0f, e - 136);
        return scales;
    }();
    return table;
}

struct Linear {
    float r = 0, g = 0, b = 0;
};

inline Linear decode(const unsigned char* p, const std::array<float, 256>& scales) {
    const float scale = scales[p[3]];
    return {(p[0] + 0.5f) * scale, (p[1] + 0.5f) * scale, (p[2] + 0.5f) * scale};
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

// One 2 x 2 block of RGBE texels averaged and encoded again, in integers. Each texel's (2 m + 1) is
// shifted to the block's largest exponent with 32 bits to spare, so the sum is exact but for texels
// 2^32 times smaller than the largest, which a float sum loses as well. The encoding then reads the
// exponent off the sum's bit length and truncates the mantissas, as the float conversion does.
inline void averageRgbeBlock(const unsigned char* a, const unsigned char* b, const unsigned char* c,
                             const unsigned char* d, unsigned char* out) {
    const unsigned char* texels[4] = {a, b, c, d};
    const int largest = std::max({a[3], b[3], c[3], d[3]});
    std::uint64_t sum[3] = {0, 0, 0};
    for (const unsigned char* p : texels) {
        const int drop = largest - p[3];
        // Black texels (exponent 0) and those beyond the spare bits add nothing.
        if (p[3] == 0 || drop > 32) continue;
        const int shift = 32 - drop;
        for (int k = 0; k < 3; ++k) sum[k] += (2 * static_cast<std::uint64_t>(p[k]) + 1) << shift;
    }
    const std::uint64_t top = std::max({sum[0], sum[1], sum[2]});
    // The average is sum * 2^(largest - 171): 136 for the mantissa scale, 1 for (2 m + 1), 2 for the
    // four texels and 32 spare bits. Its frexp exponent is bits + largest - 171.
    const int bits = top == 0 ? 0 : 64 - __builtin_clzll(top);
    const int exponentByte = bits + largest - 43;
    // Below 2^-106 (byte 22) the value is under 1e-32: black, as in the float conversion.
    if (top == 0 || exponentByte <= 22) {
        std::memset(out, 0, 4);
        return;
    }
    for (int k = 0; k < 3; ++k) out[k] = static_cast<unsigned char>(sum[k] >> (bits - 8));
    out[3] = static_cast<unsigned char>(exponentByte);
}

const unsigned char* sourcePixel(const LevelSource& source, int x, int y, int components) {
    return source.pixels + (static_cast<std::size_t>(y) * source.rowStride + static_cast<std::size_t>(x)) *
                               static_cast<std::size_t>(components);
}

} // namespace

void halveBytes(const LevelSource& source, int components, unsigned char* destination, int firstRow,
                int rowCount) {
    const int width = halvedSize(source.width), height = halvedSize(source.height);
    const auto c = static_cast<std::size_t>(components);
    if (halvesExactly(source)) {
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
        return;
    }
    const auto columns = axisTaps(source.width, width), rows = axisTaps(source.height, height);
    for (int y = firstRow; y < firstRow + rowCount; ++y) {
        const Taps& row = rows[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x) {
            const Taps& column = columns[static_cast<std::size_t>(x)];
            std::array<float, 4> sum{};
            for (int j = 0; j < row.count; ++j)
                for (int i = 0; i < column.count; ++i) {
                    const float weight =
                        row.weight[static_cast<std::size_t>(j)] * column.weight[static_cast<std::size_t>(i)];
                    const unsigned char* p = sourcePixel(source, column.first + i, row.first + j, components);
                    for (std::size_t k = 0; k < c; ++k) sum[k] += weight * p[k];
                }
            unsigned char* out =
                destination +
                (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * c;
            for (std::size_t k = 0; k < c; ++k)
                out[k] = static_cast<unsigned char>(std::min(255.0f, sum[k] + 0.5f));
        }
    }
}

void halveRgbe(const LevelSource& source, unsigned char* destination, int firstRow, int rowCount) {
    const auto& scales = rgbeScales();
    const int width = halvedSize(source.width), height = halvedSize(source.height);
    if (halvesExactly(source)) {
        for (int y = firstRow; y < firstRow + rowCount; ++y) {
            const unsigned char* top = sourcePixel(source, 0, 2 * y, 4);
            const unsigned char* bottom = sourcePixel(source, 0, 2 * y + 1, 4);
            unsigned char* out = destination + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
            for (int x = 0; x < width; ++x, top += 8, bottom += 8, out += 4)
                averageRgbeBlock(top, top + 4, bottom, bottom + 4, out);
        }
        return;
    }
    const auto columns = axisTaps(source.width, width), rows = axisTaps(source.height, height);
    for (int y = firstRow; y < firstRow + rowCount; ++y) {
        const Taps& row = rows[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x) {
            const Taps& column = columns[static_cast<std::size_t>(x)];
            Linear sum;
            for (int j = 0; j < row.count; ++j)
                for (int i = 0; i < column.count; ++i) {
                    const float weight =
                        row.weight[static_cast<std::size_t>(j)] * column.weight[static_cast<std::size_t>(i)];
                    const Linear p = decode(sourcePixel(source, column.first + i, row.first + j, 4), scales);
                    sum.r += weight * p.r;
                    sum.g += weight * p.g;
                    sum.b += weight * p.b;
                }
            encode(sum, destination + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                       static_cast<std::size_t>(x)) *
                                          4);
        }
    }
}
