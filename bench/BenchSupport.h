#pragma once

// Shared by the GL benchmark programs: the noise panorama they upload and draw, and a current GL
// context to run them in.

#include <GL/glew.h>

#include <QGLWidget>

#include <cstddef>
#include <random>
#include <vector>

// RGBE texels of random mantissas (128 to 255) and exponents (126 to 129), so that no two
// neighbours share a value and no cache or compression favours the picture.
inline std::vector<unsigned char> noiseRgbePanorama(int width, int height) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    std::mt19937 random(1);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        bytes[i] = static_cast<unsigned char>(128 + (random() & 127));
        bytes[i + 1] = static_cast<unsigned char>(128 + (random() & 127));
        bytes[i + 2] = static_cast<unsigned char>(128 + (random() & 127));
        bytes[i + 3] = static_cast<unsigned char>(126 + (random() & 3));
    }
    return bytes;
}

// A small hidden GL widget whose context is current while it lives, with GLEW initialised.
// Needs the QApplication to exist; ready() is false when GLEW could not start.
class BenchGLContext {
public:
    BenchGLContext() {
        widget.resize(64, 64);
        widget.makeCurrent();
        glewExperimental = GL_TRUE;
        glewReady = glewInit() == GLEW_OK;
    }
    bool ready() const { return glewReady; }

private:
    QGLWidget widget;
    bool glewReady = false;
};
