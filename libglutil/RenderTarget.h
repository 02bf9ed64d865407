#pragma once

#include <GL/glew.h>

#include <vector>

// A colour buffer of the view's size that a pass draws into and a later pass samples or the program
// reads back: of 32-bit floats (the reference's linear colours for the difference view, an exported
// view's linear values) or of bytes (an exported picture, as the window would show it). Owns its
// framebuffer and texture; needs the GL context current for every operation.
class RenderTarget {
public:
    enum class Precision { Float, Byte };
    explicit RenderTarget(Precision bufferPrecision = Precision::Float) : precision(bufferPrecision) {}
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Whether the context can draw into float textures (byte textures need framebuffer objects only).
    static bool supported(Precision precision = Precision::Float);
    // Makes the buffer width x height (device pixels), clears it to transparent black and directs drawing
    // into it until release().
    void drawInto(int width, int height);
    // Directs drawing to the window again.
    static void release();
    // Binds the colour buffer to the texture unit; the active unit is GL_TEXTURE0 afterwards.
    void bindTexture(GLenum unit) const;

    // The buffer's pixels as four floats each, rows from the top (the buffer must be the one drawn into).
    std::vector<float> readPixels() const;

private:
    Precision precision;
    GLuint framebuffer = 0;
    GLuint texture = 0;
    int width = 0;
    int height = 0;
};
