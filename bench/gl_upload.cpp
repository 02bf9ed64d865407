// Upload of a wide RGBE or RGB panorama with its texture levels against the same bytes without levels
// (and one plain glTexImage2D), the upload's parts alone, and the time of one
// 1920 x 1080 frame of the viewer shader in each projection, for RGBE and RGB images, against the
// floor of a plain textured quad. Needs a display (Xvfb is fine).
#include "BenchSupport.h"
#include "FrameUniforms.h"
#include "GLCheck.h"
#include "MipLevel.h"
#include "Shader.h"
#include "Texture.h"
#include "ViewDefines.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int imageWidth = 8192, imageHeight = 4096;

const std::vector<unsigned char>& rgbePanorama() {
    static const std::vector<unsigned char> pixels = noiseRgbePanorama(imageWidth, imageHeight);
    return pixels;
}

// The uploads with and without levels count the CPU time of every thread: levels are made on two.
// One upload through Texture, levels included, as the viewer makes it.
void uploadThroughTexture(benchmark::State& state, const std::vector<unsigned char>& pixels, GLenum internalFormat,
                          GLenum pixelFormat) {
    for (auto _ : state) {
        Texture texture;
        texture.upload(imageWidth, imageHeight, internalFormat, pixelFormat, GL_UNSIGNED_BYTE, pixels.data());
        glFinish();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(pixels.size()));
}

void TextureUploadRGBE(benchmark::State& state) { uploadThroughTexture(state, rgbePanorama(), GL_RGBA8, GL_RGBA); }
BENCHMARK(TextureUploadRGBE)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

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

const std::vector<unsigned char>& rgbPanorama();

// The upload without levels: one level allocated, then the rows in strips of 256 as Texture sends them.
void uploadStripsWithoutLevels(benchmark::State& state, const std::vector<unsigned char>& pixels,
                               GLenum internalFormat, GLenum pixelFormat) {
    const std::size_t rowBytes = pixels.size() / imageHeight;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto _ : state) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), imageWidth, imageHeight, 0, pixelFormat,
                     GL_UNSIGNED_BYTE, nullptr);
        for (int y = 0; y < imageHeight; y += 256)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, imageWidth, 256, pixelFormat, GL_UNSIGNED_BYTE,
                            pixels.data() + static_cast<std::size_t>(y) * rowBytes);
        glFinish();
        glDeleteTextures(1, &name);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(pixels.size()));
}

void StripsWithoutLevels(benchmark::State& state) {
    uploadStripsWithoutLevels(state, rgbePanorama(), GL_RGBA8, GL_RGBA);
}
BENCHMARK(StripsWithoutLevels)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The upload's parts, each alone: new storage for level 0 only or for every level down to 1 x 1
// (software GL clears it), and level 1 computed from level 0 on this thread.
void allocateLevels(int levels) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    for (int level = 0, w = imageWidth, h = imageHeight; level < levels; ++level, w = halvedSize(w), h = halvedSize(h))
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glFinish();
    glDeleteTextures(1, &name);
}

void AllocateLevel0(benchmark::State& state) {
    for (auto _ : state) allocateLevels(1);
}
BENCHMARK(AllocateLevel0)->Unit(benchmark::kMillisecond)->UseRealTime();

void AllocateAllLevels(benchmark::State& state) {
    for (auto _ : state) allocateLevels(14);
}
BENCHMARK(AllocateAllLevels)->Unit(benchmark::kMillisecond)->UseRealTime();

void HalveRgbeLevel0(benchmark::State& state) {
    const auto& pixels = rgbePanorama();
    std::vector<unsigned char> level(pixels.size() / 4);
    const LevelSource source{pixels.data(), imageWidth, imageHeight, imageWidth};
    for (auto _ : state) {
        halveRgbe(source, level.data(), 0, imageHeight / 2);
        benchmark::DoNotOptimize(level.data());
    }
}
BENCHMARK(HalveRgbeLevel0)->Unit(benchmark::kMillisecond)->UseRealTime();

void HalveRgbLevel0(benchmark::State& state) {
    const auto& pixels = rgbPanorama();
    std::vector<unsigned char> level(pixels.size() / 4);
    const LevelSource source{pixels.data(), imageWidth, imageHeight, imageWidth};
    for (auto _ : state) {
        halveBytes(source, 3, level.data(), 0, imageHeight / 2);
        benchmark::DoNotOptimize(level.data());
    }
}
BENCHMARK(HalveRgbLevel0)->Unit(benchmark::kMillisecond)->UseRealTime();

void TextureUploadRGB(benchmark::State& state) { uploadThroughTexture(state, rgbPanorama(), GL_RGB8, GL_RGB); }
BENCHMARK(TextureUploadRGB)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void StripsWithoutLevelsRGB(benchmark::State& state) {
    uploadStripsWithoutLevels(state, rgbPanorama(), GL_RGB8, GL_RGB);
}
BENCHMARK(StripsWithoutLevelsRGB)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The RGB levels made by the GL instead: level 0 sent in strips, then glGenerateMipmap.
void CardLevelsRGB(benchmark::State& state) {
    const auto& pixels = rgbPanorama();
    const std::size_t rowBytes = pixels.size() / imageHeight;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto _ : state) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 13);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, imageWidth, imageHeight, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        for (int y = 0; y < imageHeight; y += 256)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, imageWidth, 256, GL_RGB, GL_UNSIGNED_BYTE,
                            pixels.data() + static_cast<std::size_t>(y) * rowBytes);
        glGenerateMipmap(GL_TEXTURE_2D);
        glFinish();
        glDeleteTextures(1, &name);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(pixels.size()));
}
BENCHMARK(CardLevelsRGB)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

const std::vector<unsigned char>& rgbPanorama() {
    static const std::vector<unsigned char> pixels = [] {
        std::vector<unsigned char> bytes(static_cast<std::size_t>(imageWidth) * imageHeight * 3);
        std::mt19937 random(2);
        for (auto& byte : bytes) byte = static_cast<unsigned char>(random());
        return bytes;
    }();
    return pixels;
}

// CPU time of every thread of the process, in milliseconds: software GL renders on its own threads, and
// on a machine shared with other work this counts what a frame costs rather than how long it waited.
double processCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// Reports the process CPU time per frame spent since start as the counter "cpu_ms".
void reportProcessCpu(benchmark::State& state, double start) {
    state.counters["cpu_ms"] = benchmark::Counter(processCpuMilliseconds() - start, benchmark::Counter::kAvgIterations);
}

// A 1920 x 1080 framebuffer object, bound while it lives.
class FrameTarget {
public:
    static constexpr int width = 1920, height = 1080;
    FrameTarget() {
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glViewport(0, 0, width, height);
    }
    ~FrameTarget() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteRenderbuffers(1, &colour);
        glDeleteFramebuffers(1, &framebuffer);
    }
    FrameTarget(const FrameTarget&) = delete;
    FrameTarget& operator=(const FrameTarget&) = delete;

private:
    GLuint framebuffer = 0, colour = 0;
};

// The viewer's quad: pixel-space orthographic projection, y flipped, texture coordinates = vertices.
void drawScreenQuad(int width, int height) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, width, 0, height);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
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
}

// One frame as the viewer draws it, into a 1920 x 1080 framebuffer object, finished with glFinish:
// projection state.range(0), for the RGBE panorama with tone mapping on (as the viewer draws
// RADIANCE images with "t"), or for an RGB one as shown by default. The program is the variant for
// the texture and view, as the viewer draws, or (specialised false) the one program for everything.
void drawFrames(benchmark::State& state, bool rgbe, bool specialised = true) {
    const int projection = static_cast<int>(state.range(0));
    const int width = FrameTarget::width, height = FrameTarget::height;
    FrameTarget target;
    Texture texture;
    if (rgbe)
        texture.upload(imageWidth, imageHeight, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, rgbePanorama().data());
    else
        texture.upload(imageWidth, imageHeight, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, rgbPanorama().data());
    Shader shader("viewer", "");
    const float zoom =
        projection == 1 ? width / (imageWidth / 3.0f) : std::min(1920.0f / imageWidth, 1080.0f / imageHeight);
    const auto matrix = yawPitchMatrix(30, 10);
    const auto drawFrame = [&] {
        glClear(GL_COLOR_BUFFER_BIT);
        if (specialised)
            shader.bindVariant(texture.shaderDefines() + viewDefines(projection, rgbe, false));
        else
            shader.bind(true);
        texture.bind(GL_TEXTURE0);
        shader.setUniform("inSize", float(imageWidth), float(imageHeight));
        shader.setUniform("outSize", float(width), float(height));
        shader.setUniform("yaw", 30.0f);
        shader.setUniform("pitch", 10.0f);
        shader.setUniformMatrix3("yaw_pitch_mat", matrix.data());
        shader.setUniform("zoom", zoom);
        shader.setUniform("exposureOffset", rgbe ? 0.0f : INFINITY);
        if (!specialised) shader.setUniform("projection", projection);
        if (!specialised || rgbe) shader.setUniform("luminanceAverage", rgbe ? 0.18f : 0.0f);
        drawScreenQuad(width, height);
        Shader::unbind();
        glFinish();
    };
    // Software GL compiles the program at its first draw; that is not part of a frame.
    drawFrame();
    const double start = processCpuMilliseconds();
    for (auto _ : state) drawFrame();
    reportProcessCpu(state, start);
    THROW_ON_GL_ERROR();
}

void Frame(benchmark::State& state) { drawFrames(state, true); }
BENCHMARK(Frame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void FrameRGB(benchmark::State& state) { drawFrames(state, false); }
BENCHMARK(FrameRGB)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void FrameUnspecialised(benchmark::State& state) { drawFrames(state, true, false); }
BENCHMARK(FrameUnspecialised)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void FrameRGBUnspecialised(benchmark::State& state) { drawFrames(state, false, false); }
BENCHMARK(FrameRGBUnspecialised)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

GLuint compiledStage(GLenum stage, const char* source) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// The floor: the same quad sampling one 8192 x 4096 RGBA8 texture (single level) with the card's
// bilinear filter through a minimal program, the whole image stretched over the frame.
void FrameFloor(benchmark::State& state) {
    const int width = FrameTarget::width, height = FrameTarget::height;
    FrameTarget target;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, imageWidth, imageHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgbePanorama().data());
    const GLuint program = glCreateProgram();
    const GLuint vertex = compiledStage(GL_VERTEX_SHADER, "#version 120\nvarying vec2 st;\n"
                                                          "void main() { st = gl_MultiTexCoord0.xy / vec2(1920.0, 1080.0);"
                                                          " gl_Position = ftransform(); }\n");
    const GLuint fragment = compiledStage(GL_FRAGMENT_SHADER, "#version 120\nuniform sampler2D image;\nvarying vec2 st;\n"
                                                              "void main() { gl_FragColor = texture2D(image, st); }\n");
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "image"), 0);
    drawScreenQuad(width, height);
    glFinish();
    const double start = processCpuMilliseconds();
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        drawScreenQuad(width, height);
        glFinish();
    }
    reportProcessCpu(state, start);
    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    glDeleteTextures(1, &name);
    THROW_ON_GL_ERROR();
}
BENCHMARK(FrameFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const BenchGLContext context;
    if (!context.ready()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
