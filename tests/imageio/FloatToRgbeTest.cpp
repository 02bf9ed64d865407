/*
 * Compares the bytes that floatToRgbe and halfToRgbe produce with a plain reference conversion.
 * Inputs are the half bit patterns, random float bit patterns and hand-picked limits. pixelAt cuts
 * the packed output back into four-byte pixels so that a whole pixel is compared at once.
 * EdgeCases also checks the reference against literal bytes, which the other two tests take as
 * their measure.
 */
#include "FloatToRgbe.h"

#include "RgbeReference.h"

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using Rgbe = std::array<std::uint8_t, 4>;

Rgbe pixelAt(const std::vector<std::uint8_t>& rgbe, std::size_t i) {
    return {rgbe[4 * i], rgbe[4 * i + 1], rgbe[4 * i + 2], rgbe[4 * i + 3]};
}

// Every half value as grey, alone in each channel, and beside a fixed other value, through the half and
// the float entry points (vector body and scalar tail alike), against the plain conversion.
TEST(FloatToRgbe, EveryHalfValueMatchesThePlainConversion) {
    // 1 stands for the value under test, 2 for the fixed other value, 0 for zero: {1, 2, 0} puts
    // the value in red beside 0.3 in green.
    const std::array<std::array<int, 3>, 5> placements = {
        {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 0}}};
    const half other = half(0.3f);
    std::vector<std::uint16_t> halves;
    std::vector<float> floats;
    std::vector<Rgbe> expected;
    // The counter is wider than 16 bits so that it can reach 65536 and end the loop. The patterns
    // include infinities, NaNs, subnormals and negative values.
    for (std::uint32_t bits = 0; bits < 65536; ++bits)
        for (const auto& placement : placements) {
            half value;
            value.setBits(std::uint16_t(bits));
            float components[3];
            for (int c = 0; c < 3; ++c) {
                const half h = placement[c] == 1 ? value : placement[c] == 2 ? other : half(0.0f);
                halves.push_back(h.bits());
                // A half converts to float exactly, so one expected pixel serves both entry
                // points.
                floats.push_back(float(h));
                components[c] = float(h);
            }
            halves.push_back(0x7C00); // the fourth value is ignored, even when infinite
            floats.push_back(std::numeric_limits<float>::quiet_NaN());
            expected.push_back(reference::rgbe(components[0], components[1], components[2]));
        }
    // An odd count leaves a scalar tail.
    const std::size_t count = expected.size() - 3;
    std::vector<std::uint8_t> fromHalves(4 * count), fromFloats(4 * count);
    halfToRgbe(halves.data(), count, fromHalves.data());
    floatToRgbe(floats.data(), count, fromFloats.data());
    // Stops after ten wrong pixels, as a broken conversion would otherwise print hundreds of
    // thousands of messages.
    int mismatches = 0;
    for (std::size_t i = 0; i < count && mismatches < 10; ++i) {
        const Rgbe want = expected[i];
        EXPECT_EQ(pixelAt(fromHalves, i), want) << "half pixel " << i;
        EXPECT_EQ(pixelAt(fromFloats, i), want) << "float pixel " << i;
        mismatches += pixelAt(fromHalves, i) != want || pixelAt(fromFloats, i) != want;
    }
}

TEST(FloatToRgbe, RandomFloatBitPatternsMatchThePlainConversion) {
    // The fixed seed gives the same patterns on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<float> floats(4 * 100003);
    for (float& value : floats) {
        const std::uint32_t bits = random();
        std::memcpy(&value, &bits, 4);
    }
    std::vector<std::uint8_t> converted(4 * 100003);
    floatToRgbe(floats.data(), 100003, converted.data());
    for (std::size_t i = 0; i < 100003; ++i) {
        const Rgbe want = reference::rgbe(floats[4 * i], floats[4 * i + 1], floats[4 * i + 2]);
        ASSERT_EQ(pixelAt(converted, i), want)
            << floats[4 * i] << " " << floats[4 * i + 1] << " " << floats[4 * i + 2];
        // The one-pixel overload must agree with the array version too.
        ASSERT_EQ(floatToRgbe(floats[4 * i], floats[4 * i + 1], floats[4 * i + 2]), want);
    }
}

TEST(FloatToRgbe, EdgeCases) {
    const float infinity = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float belowOne = std::nextafter(1.0f, 0.0f);
    struct Case {
        float r, g, b;
        Rgbe want;
    };
    // The last byte is the exponent plus 128: 0.5 is 0.5 * 2^0, giving 128, and the components are
    // 0.5 * 256 = 128 and 0.25 * 256 = 64. At the top exponent byte 255 a component is divided by
    // 2^119, so 2^126 gives 128 and the largest float is held at 255.
    const std::vector<Case> cases = {
        {1, 1, 1, {128, 128, 128, 129}},
        {0.5f, 0.25f, 0, {128, 64, 0, 128}},
        {belowOne, belowOne, belowOne, {255, 255, 255, 128}}, // truncated, not rounded into E = 129
        {0, 0, 0, {0, 0, 0, 0}},
        {9e-33f, 0, 0, {0, 0, 0, 0}}, // below 1e-32: black
        {-1, -2, -3, {0, 0, 0, 0}},
        {nan, nan, nan, {0, 0, 0, 0}},
        {nan, 1, -1, {0, 128, 0, 129}}, // NaN and negative components count as 0
        {infinity, 0, 0, {255, 0, 0, 255}},
        {infinity, 1, 0, {255, 0, 0, 255}},
        {std::numeric_limits<float>::max(), 255.0f * 0x1p119f, 0x1p126f, {255, 255, 128, 255}},
        {-infinity, 2, 0, {0, 128, 0, 130}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.r << " " << c.g << " " << c.b);
        EXPECT_EQ(floatToRgbe(c.r, c.g, c.b), c.want);
        EXPECT_EQ(reference::rgbe(c.r, c.g, c.b), c.want);
        // Four copies of the pixel go through the array entry point, so each position in a group
        // of four is checked.
        const float four[16] = {c.r, c.g, c.b, 0, c.r, c.g, c.b, 0, c.r, c.g, c.b, 0, c.r, c.g, c.b, 0};
        std::vector<std::uint8_t> vectorised(16);
        floatToRgbe(four, 4, vectorised.data());
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(pixelAt(vectorised, i), c.want);
    }
}

} // namespace
