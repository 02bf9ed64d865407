/*
 * Draws off screen into a texture attached to a framebuffer object. The first drawInto creates
 * both, and later calls allocate storage again only when the size changes. Control goes from
 * drawInto to the caller's drawing, then to readPixels if wanted, while the framebuffer is still
 * bound, and then to release; bindTexture offers the result to a later pass.
 */
#include "RenderTarget.h"

#include "GLCheck.h"

#include <algorithm>
#include <stdexcept>

RenderTarget::~RenderTarget() {
    // Both names stay 0 until the first drawInto, so a target that was never drawn into makes no
    // GL call here.
    if (framebuffer != 0) glDeleteFramebuffers(1, &framebuffer);
    if (texture != 0) glDeleteTextures(1, &texture);
}

bool RenderTarget::supported(Precision precision) {
    return (GLEW_VERSION_3_0 || GLEW_ARB_framebuffer_object) &&
           (precision == Precision::Byte || GLEW_VERSION_3_0 || GLEW_ARB_texture_float);
}

void RenderTarget::drawInto(int w, int h) {
    if (framebuffer == 0) {
        glGenFramebuffers(1, &framebuffer);
        glGenTextures(1, &texture);
    }
    if (w != width || h != height) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        // The default minifying filter expects mipmaps, and with level 0 alone the texture would
        // count as incomplete when sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, precision == Precision::Float ? GL_RGBA32F : GL_RGBA8, w, h, 0, GL_RGBA,
                     GL_FLOAT, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        width = w;
        height = h;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        // Drawing goes back to the window first, so a caller that catches this does not go on
        // drawing into the incomplete buffer.
        release();
        throw std::runtime_error("the off-screen frame buffer is not complete");
    }
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    THROW_ON_GL_ERROR();
}

void RenderTarget::release() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void RenderTarget::bindTexture(GLenum unit) const {
    glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    glActiveTexture(GL_TEXTURE0);
}

std::vector<float> RenderTarget::readPixels() const {
    std::vector<float> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
    glPopClientAttrib();
    THROW_ON_GL_ERROR();
    // GL's rows run from the bottom.
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    // With 5 rows, 0 swaps with 4 and 1 with 3, and row 2 stays. The max keeps the unsigned bottom
    // from wrapping round at height 0.
    for (std::size_t top = 0, bottom = static_cast<std::size_t>(std::max(height, 1)) - 1; top < bottom;
         ++top, --bottom)
        std::swap_ranges(pixels.begin() + static_cast<std::ptrdiff_t>(top * row),
                         pixels.begin() + static_cast<std::ptrdiff_t>((top + 1) * row),
                         pixels.begin() + static_cast<std::ptrdiff_t>(bottom * row));
    return pixels;
}
