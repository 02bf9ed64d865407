#pragma once

#include <GL/glew.h>

#include <array>
#include <string>
#include <vector>

class Shader;
class Texture;

// The view state that reaches the viewer shader through the frame uniforms.
struct ViewFrame {
    int width = 0;
    int height = 0;
    int projection = 0;
    float yaw = 0;
    float pitch = 0;
    float zoom = 1;
    float exposureOffset = 0;
    float luminanceAverage = 0;
};

// An image as the tests upload it: rows top to bottom, tightly packed RGB or RGBE bytes.
struct TestImage {
    int width = 0;
    int height = 0;
    bool rgbe = false;
    std::vector<unsigned char> bytes;

    int components() const { return rgbe ? 4 : 3; }
    const unsigned char* pixel(int x, int y) const {
        return bytes.data() + (static_cast<std::size_t>(y) * width + x) * components();
    }
    // Uploads to texture as the loader does (GL_RGBA8 for RGBE, GL_RGB8 otherwise).
    void uploadTo(Texture& texture, int maxTextureSize) const;
};

// RADIANCE encoding of one linear colour, and its decoding (mantissa + 0.5, as Radiance does, but 0
// for a mantissa of 0).
std::array<unsigned char, 4> encodeRGBE(double r, double g, double b);
std::array<double, 3> decodeRGBE(const unsigned char* rgbe);

// Ry(180 - yaw) * Rx(-pitch) as nine column-major floats, built as the viewer builds it.
std::array<float, 9> yawPitchMatrix(float yaw, float pitch);

// Draws one frame as the viewer does (orthographic pixel space, y flipped, one GL_QUADS quad whose
// texture coordinates equal its vertices) into an offscreen RGBA8 framebuffer of the frame's size,
// and returns its RGB bytes with the top row first.
std::vector<unsigned char> renderFrame(Shader& shader, Texture& texture, const ViewFrame& frame);

// What the frame should show, computed on the CPU in double precision from the same uniforms.
std::vector<unsigned char> referenceFrame(const TestImage& image, const ViewFrame& frame);

// What a perfectly filtered minification of the flat view (projection 0) shows: each screen pixel is
// the average of the image over the square it covers (pixels weighted by the area they share with it,
// decoded values for RGBE, stored bytes otherwise), then displayed as the shader displays it.
std::vector<unsigned char> areaAveragedFrame(const TestImage& image, const ViewFrame& frame);

// The reference of frame with samples x samples bilinear samples spread evenly over each screen
// pixel, averaged (decoded values for RGBE, stored bytes otherwise) before display.
std::vector<unsigned char> supersampledFrame(const TestImage& image, const ViewFrame& frame, int samples);

// Root mean square of the per-channel differences of two frames of equal size.
double rmsDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b);

// Largest per-channel difference between two RGB frames, with the pixel where it occurs.
struct FrameDifference {
    int largest = 0;
    int x = -1;
    int y = -1;
    std::string describe() const;
};
FrameDifference compareFrames(const std::vector<unsigned char>& actual, const std::vector<unsigned char>& expected,
                              int width);

// Writes a frame as a binary PPM, for looking at a failure.
void writePPM(const std::string& path, const std::vector<unsigned char>& rgb, int width, int height);
