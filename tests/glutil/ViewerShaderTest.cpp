#include "GLTestContext.h"
#include "Shader.h"
#include "Texture.h"
#include "ViewRendering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

class ViewerShaderTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        testing::internal::CaptureStderr();
        shader = std::make_unique<Shader>("viewer", "");
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(log, "") << "the viewer shader must build without any diagnostic";
    }
    void TearDown() override { shader.reset(); }

    // Renders and compares with the CPU reference; saves both frames when they differ too much.
    void expectMatchesReference(const TestImage& image, const ViewFrame& frame, int tolerance, int maxTextureSize,
                                const char* name) {
        Texture texture;
        image.uploadTo(texture, maxTextureSize);
        const auto actual = renderFrame(*shader, texture, frame);
        const auto expected = referenceFrame(image, frame);
        const FrameDifference difference = compareFrames(actual, expected, frame.width);
        EXPECT_LE(difference.largest, tolerance) << name << ": " << difference.describe();
        if (difference.largest > tolerance) {
            writePPM(std::string("/tmp/") + name + "_actual.ppm", actual, frame.width, frame.height);
            writePPM(std::string("/tmp/") + name + "_expected.ppm", expected, frame.width, frame.height);
        }
    }

    std::unique_ptr<Shader> shader;
};

TestImage noiseImage(int width, int height, bool rgbe, unsigned seed) {
    std::mt19937 random(seed);
    TestImage image{width, height, rgbe, {}};
    for (int i = 0; i < width * height; ++i) {
        if (rgbe) {
            std::uniform_real_distribution<double> value(0.0, 0.9);
            const auto texel = encodeRGBE(value(random), value(random), value(random));
            image.bytes.insert(image.bytes.end(), texel.begin(), texel.end());
        } else {
            for (int c = 0; c < 3; ++c) image.bytes.push_back(static_cast<unsigned char>(random() & 0xFF));
        }
    }
    return image;
}

TEST_F(ViewerShaderTest, Smoke) {
    const TestImage image = noiseImage(64, 32, false, 1);
    ViewFrame frame;
    frame.width = 101;
    frame.height = 75;
    frame.projection = 1;
    frame.zoom = 8;
    expectMatchesReference(image, frame, 3, 16384, "smoke");
}

} // namespace
