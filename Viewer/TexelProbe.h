#pragma once

#include <array>
#include <functional>
#include <optional>

class Shader;

// The stored image pixel nearest to the image position that one screen position shows, as the viewer
// shader reports it.
struct TexelSample {
    // false over the black margins of the flat image and of the overview map; the other fields are
    // then 0
    bool inside = false;
    int x = 0; // 0-based, from the image's top-left corner
    int y = 0;
    // The stored bytes: R, G, B and the RGBE exponent (255 for RGB images).
    std::array<unsigned char, 4> bytes{};

    bool operator==(const TexelSample& other) const {
        return inside == other.inside && x == other.x && y == other.y && bytes == other.bytes;
    }
    bool operator!=(const TexelSample& other) const { return !(*this == other); }
};

// Asks the viewer program which texel it shows at (screenX, screenY), a position in the units and
// orientation of the shader's screenPosition (widget pixels, origin top-left). The program must be in
// use with its frame uniforms set and the image bound; drawQuad draws the frame's quad. The answer is
// drawn into the three bottom-left pixels of the current draw buffer and read back, so the caller
// clears or redraws them before the buffer is shown; the other GL state it changes is restored.
// Empty when the draw buffer is narrower than three pixels or holds fewer than 8 bits per channel.
std::optional<TexelSample> probeTexel(Shader& shader, float screenX, float screenY,
                                      const std::function<void()>& drawQuad);
