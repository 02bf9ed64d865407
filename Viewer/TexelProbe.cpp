#include "TexelProbe.h"

#include "GLCheck.h"
#include "Shader.h"

#include <GL/glew.h>

namespace {

// Saves the colour mask, blending, dithering and scissor state and the pixel-store settings, and
// restores them on every exit.
class ProbeStateGuard {
public:
    ProbeStateGuard() {
        glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_SCISSOR_BIT);
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    }
    ~ProbeStateGuard() {
        glPopClientAttrib();
        glPopAttrib();
    }
    ProbeStateGuard(const ProbeStateGuard&) = delete;
    ProbeStateGuard& operator=(const ProbeStateGuard&) = delete;
};

// Three bytes per part fit an RGB framebuffer, which is all a GL 2.0 window is sure to have.
constexpr int parts = 3;

bool framebufferCanHoldBytes() {
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (viewport[0] != 0 || viewport[1] != 0 || viewport[2] < parts || viewport[3] < 1) return false;
    GLint bits[3] = {0, 0, 0};
    glGetIntegerv(GL_RED_BITS, &bits[0]);
    glGetIntegerv(GL_GREEN_BITS, &bits[1]);
    glGetIntegerv(GL_BLUE_BITS, &bits[2]);
    return bits[0] >= 8 && bits[1] >= 8 && bits[2] >= 8;
}

} // namespace

std::optional<TexelSample> probeTexel(Shader& shader, float screenX, float screenY,
                                      const std::function<void()>& drawQuad) {
    if (!framebufferCanHoldBytes()) return std::nullopt;
    unsigned char read[3 * parts] = {};
    {
        const ProbeStateGuard guard;
        glEnable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        // Bytes must arrive unchanged: no dithering, every channel written.
        glDisable(GL_DITHER);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        shader.setUniform("readoutPosition", screenX, screenY);
        for (int part = 1; part <= parts; ++part) {
            shader.setUniform("readoutPart", part);
            glScissor(part - 1, 0, 1, 1);
            drawQuad();
        }
        shader.setUniform("readoutPart", 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, parts, 1, GL_RGB, GL_UNSIGNED_BYTE, read);
    }
    THROW_ON_GL_ERROR();

    TexelSample sample;
    // Over the margins only that fact counts, whatever edge pixel the shader clamped to.
    if (read[4] == 0) return sample;
    sample.inside = true;
    sample.bytes = {read[0], read[1], read[2], read[3]};
    sample.x = read[5] * 256 + read[6];
    sample.y = read[7] * 256 + read[8];
    return sample;
}
