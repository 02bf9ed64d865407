#pragma once

#include <GL/glew.h>

// A float colour buffer of the view's size that a pass draws into and a later pass samples (the
// reference's linear colours for the difference view). Owns its framebuffer and texture; needs the GL
// context current for every operation.
class RenderTarget {
public:
    RenderTarget() = default;
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Whether the context can draw into float textures.
    static bool supported();
    // Makes the buffer width x height (device pixels), clears it to transparent black and directs drawing
    // into it until release().
    void drawInto(int width, int height);
    // Directs drawing to the window again.
    static void release();
    // Binds the colour buffer to the texture unit; the active unit is GL_TEXTURE0 afterwards.
    void bindTexture(GLenum unit) const;

private:
    GLuint framebuffer = 0;
    GLuint texture = 0;
    int width = 0;
    int height = 0;
};
