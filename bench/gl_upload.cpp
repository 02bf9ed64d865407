// Upload of a wide RGBE panorama against one plain glTexImage2D of the same bytes, and the time of one
// 1920 x 1080 frame of the viewer shader in each projection. Needs a display (Xvfb is fine).
#include "GLCheck.h"
#include "Shader.h"
#include "Texture.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <QApplication>
#include <QGLWidget>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int imageWidth = 8192, imageHeight = 4096;

const std::vector<unsigned char>& rgbePanorama() {
    static const std::vector<unsigned char> pixels = [] {
        std::vector<unsigned char> bytes(static_cast<std::size_t>(imageWidth) * imageHeight * 4);
        std::mt19937 random(1);
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            bytes[i] = static_cast<unsigned char>(128 + (random() & 127));
            bytes[i + 1] = static_cast<unsigned char>(128 + (random() & 127));
            bytes[i + 2] = static_cast<unsigned char>(128 + (random() & 127));
            bytes[i + 3] = static_cast<unsigned char>(126 + (random() & 3));
        }
        return bytes;
    }();
    return pixels;
}

void TextureUploadRGBE(benchmark::State& state) {
    const auto& pixels = rgbePanorama();
    for (auto _ : state) {
        Texture texture;
        texture.upload(imageWidth, imageHeight, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glFinish();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(pixels.size()));
}
BENCHMARK(TextureUploadRGBE)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same bytes in one call, no strips, no parameters.
void PlainTexImage2D(benchmark::State& state) {
    const auto& pixels = rgbePanorama();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto _ : state) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, imageWidth, imageHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glFinish();
        glDeleteTextures(1, &name);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(pixels.size()));
}
BENCHMARK(PlainTexImage2D)->Unit(benchmark::kMillisecond)->UseRealTime();

std::array<float, 9> yawPitchMatrix(float yaw, float pitch) {
    const float theta = (180.0f - yaw) * 3.14159265f / 180.0f, phi = pitch * 3.14159265f / 180.0f;
    const float st = std::sin(theta), ct = std::cos(theta), sp = std::sin(phi), cp = std::cos(phi);
    return {ct, 0, -st, -sp * st, cp, -sp * ct, cp * st, sp, cp * ct};
}

// One frame as the viewer draws it, into a 1920 x 1080 framebuffer object, finished with glFinish.
void Frame(benchmark::State& state) {
    const int projection = static_cast<int>(state.range(0));
    const int width = 1920, height = 1080;
    GLuint framebuffer = 0, colour = 0;
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    {
        Texture texture;
        texture.upload(imageWidth, imageHeight, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, rgbePanorama().data());
        Shader shader("viewer", "");
        const float zoom = projection == 1 ? width / (imageWidth / 3.0f) : std::min(1920.0f / imageWidth, 1080.0f / imageHeight);
        const auto matrix = yawPitchMatrix(30, 10);
        glViewport(0, 0, width, height);
        for (auto _ : state) {
            glClear(GL_COLOR_BUFFER_BIT);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            gluOrtho2D(0, width, 0, height);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            shader.bind(true);
            texture.bind(GL_TEXTURE0);
            shader.setUniform("inSize", float(imageWidth), float(imageHeight));
            shader.setUniform("outSize", float(width), float(height));
            shader.setUniform("yaw", 30.0f);
            shader.setUniform("pitch", 10.0f);
            shader.setUniformMatrix3("yaw_pitch_mat", matrix.data());
            shader.setUniform("zoom", zoom);
            shader.setUniform("exposureOffset", 0.0f);
            shader.setUniform("projection", projection);
            shader.setUniform("luminanceAverage", 0.18f);
            glTranslatef(0, float(height), 0);
            glScalef(1, -1, 1);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 0);
            glVertex2f(0, 0);
            glTexCoord2f(float(width), 0);
            glVertex2f(float(width), 0);
            glTexCoord2f(float(width), float(height));
            glVertex2f(float(width), float(height));
            glTexCoord2f(0, float(height));
            glVertex2f(0, float(height));
            glEnd();
            Shader::unbind();
            glFinish();
        }
        THROW_ON_GL_ERROR();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(1, &colour);
    glDeleteFramebuffers(1, &framebuffer);
}
BENCHMARK(Frame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QGLWidget widget;
    widget.resize(64, 64);
    widget.makeCurrent();
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
