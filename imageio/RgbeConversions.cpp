/*
 * Changes decoded RGBE pixels in place, either by moving the shared exponent alone or by a round
 * trip through batches of floats that are changed and encoded back over the same bytes.
 */
#include "RgbeConversions.h"

#include "FloatToRgbe.h"

#include <cmath>
#include <vector>

namespace {

// Pixels in batches through floats and back, with `change` applied to each batch of RGBX floats.
template <typename Change> void throughFloats(std::uint8_t* rgbe, std::size_t count, Change change) {
    constexpr std::size_t batch = 4096;
    std::vector<float> rgbx(batch * 4);
    for (std::size_t start = 0; start < count; start += batch) {
        const std::size_t n = std::min(batch, count - start);
        std::uint8_t* pixels = rgbe + 4 * start;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* p = pixels + 4 * i;
            // Only three floats are loaded per pixel; the fourth starts at 0. Mantissa 128 with E
            // = 129 gives 128.5 / 128 = 1.00390625.
            for (int c = 0; c < 3; ++c)
                rgbx[4 * i + std::size_t(c)] =
                    p[3] && p[c] ? std::ldexp(float(p[c]) + 0.5f, int(p[3]) - 136) : 0.0f;
        }
        change(rgbx.data(), n);
        floatToRgbe(rgbx.data(), n, pixels);
    }
}

} // namespace

void divideRgbe(std::uint8_t* rgbe, std::size_t count, double factor) {
    int exponent = 0;
    // frexp returns a fraction in [0.5, 1), which is exactly 0.5 only for powers of two. 8 is 0.5
    // * 2^4, so the shift is 3 and E = 130 becomes 127.
    if (std::frexp(factor, &exponent) == 0.5) {
        // factor = 2^(exponent - 1)
        const int shift = exponent - 1;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t* p = rgbe + 4 * i;
            // Black must be skipped: a factor below 1 has a negative shift and would raise E = 0
            // to a lit exponent.
            if (p[3] == 0) continue;
            const int e = int(p[3]) - shift;
            if (e < 1) {
                p[0] = p[1] = p[2] = p[3] = 0;
            } else if (e > 255) {
                // A zero mantissa stays 0, so an absent component does not light up when the pixel
                // is clamped.
                p[0] = p[0] ? 255 : 0;
                p[1] = p[1] ? 255 : 0;
                p[2] = p[2] ? 255 : 0;
                p[3] = 255;
            } else {
                p[3] = std::uint8_t(e);
            }
        }
        return;
    }
    const float scale = float(1 / factor);
    throughFloats(rgbe, count, [scale](float* rgbx, std::size_t n) {
        for (std::size_t i = 0; i < 4 * n; ++i)
            rgbx[i] *= scale;
    });
}

void transformRgbe(std::uint8_t* rgbe, std::size_t count, const ColourMatrix& matrix) {
    throughFloats(rgbe, count, [&matrix](float* rgbx, std::size_t n) { applyToRows(matrix, rgbx, n); });
}
