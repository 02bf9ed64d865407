#pragma once

// Builds RADIANCE pictures in memory: new-style run-length scanlines, single packets, and a synthetic
// HDR panorama. Header-only, shared by the tests and the decoder benchmarks.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

inline std::string scanlineHeader(int width) {
    return {char(2), char(2), char(width >> 8), char(width & 0xFF)};
}

inline std::string runPacket(int count, std::uint8_t value) { return {char(128 + count), char(value)}; }

inline std::string literalPacket(const std::vector<std::uint8_t>& values) {
    return char(values.size()) + std::string(values.begin(), values.end());
}

// Runs of at least `minimumRun` equal values become run packets, the rest literal stretches.
inline void encodeChannel(const std::uint8_t* values, int width, int minimumRun, std::string& out) {
    const auto runAt = [&](int x) {
        int run = 1;
        while (x + run < width && run < 127 && values[4 * (x + run)] == values[4 * x]) ++run;
        return run;
    };
    int x = 0;
    while (x < width) {
        const int run = runAt(x);
        if (run >= minimumRun) {
            out += runPacket(run, values[4 * x]);
            x += run;
            continue;
        }
        const int start = x;
        while (x < width && x - start < 128 && (x == start || runAt(x) < minimumRun)) ++x;
        out += char(x - start);
        for (int i = start; i < x; ++i) out += char(values[4 * i]);
    }
}

// Encodes width x height RGBE pixels as run-length scanlines (the pixel section of a file).
inline std::string encodeRunLength(const std::vector<std::uint8_t>& rgbe, int width, int height,
                                   int minimumRun = 4) {
    std::string out;
    for (int y = 0; y < height; ++y) {
        out += scanlineHeader(width);
        for (int channel = 0; channel < 4; ++channel)
            encodeChannel(rgbe.data() + std::size_t(y) * width * 4 + channel, width, minimumRun, out);
    }
    return out;
}

inline std::string radianceHeader(const std::string& resolutionLine, bool withFormat = true) {
    return std::string("#?RADIANCE\n# made by the test fixtures\n") +
           (withFormat ? "FORMAT=32-bit_rle_rgbe\n" : "") + "EXPOSURE=1.0\n\n" + resolutionLine + "\n";
}

inline std::string resolution(int width, int height) {
    return "-Y " + std::to_string(height) + " +X " + std::to_string(width);
}

// A synthetic equirectangular HDR panorama: a sky gradient, a bright sun and a ground with sensor noise
// in the mantissas, so that colour channels are mostly literal stretches and exponents mostly runs,
// as in photographed panoramas.
inline std::vector<std::uint8_t> makePanorama(int width, int height, std::uint32_t seed = 1) {
    std::vector<std::uint8_t> rgbe(std::size_t(width) * height * 4);
    std::uint32_t state = seed | 1;
    const auto noise = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return int(state & 7) - 3;
    };
    for (int y = 0; y < height; ++y) {
        const double v = (y + 0.5) / height;
        for (int x = 0; x < width; ++x) {
            const double u = (x + 0.5) / width;
            double r, g, b;
            if (v < 0.5) {
                r = 0.3 + 0.4 * v;
                g = 0.5 + 0.3 * v;
                b = 1.2 - v;
                const double du = u - 0.3, dv = v - 0.2;
                if (du * du + dv * dv < 0.0004) r = g = b = 5000.0;
            } else {
                r = 0.08 + 0.02 * std::sin(40 * u);
                g = 0.06 + 0.02 * std::sin(30 * v);
                b = 0.04;
            }
            const double largest = std::max(r, std::max(g, b));
            int exponent;
            const double scale = std::frexp(largest, &exponent) * 256.0 / largest;
            std::uint8_t* p = &rgbe[(std::size_t(y) * width + x) * 4];
            const double channels[3] = {r, g, b};
            for (int c = 0; c < 3; ++c) {
                const int value = int(channels[c] * scale) + noise();
                p[c] = std::uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
            }
            p[3] = std::uint8_t(exponent + 128);
        }
    }
    return rgbe;
}

} // namespace fixtures
