/*
 * Hands the false-colour table, its end stops, its two special colours and the image's clipping
 * level to a shader, from the same constants that the C++ mapping uses.
 */
#include "FalseColourUniforms.h"

#include "FalseColour.h"
#include "Shader.h"
#include "Texture.h"

#include <limits>
#include <string>

void setFalseColourUniforms(Shader& shader, const Texture& texture) {
    const auto& table = falseColourTable();
    for (std::size_t i = 0; i < table.size(); ++i)
        shader.setUniform("falseColourTable[" + std::to_string(i) + "]", table[i][0], table[i][1],
                          table[i][2]);
    shader.setUniform("falseColourUnder", falseColourUnder[0], falseColourUnder[1], falseColourUnder[2]);
    shader.setUniform("falseColourClipped", falseColourClipped[0], falseColourClipped[1],
                      falseColourClipped[2]);
    shader.setUniform("falseColourStops", static_cast<float>(falseColourLowestStop),
                      static_cast<float>(falseColourHighestStop));
    // Filtering an area of equal values gives that value back to within float rounding.
    float clip = 1.0f - 0.5f / 255.0f;
    // An 8-bit image keeps 254.5 / 255, which byte 255 reaches and 254 does not. An HDR image
    // whose largest value is not positive gets the largest float instead, since its black pixels
    // would reach a level of 0.
    if (texture.isHDR)
        clip = texture.largestValue > 0 ? static_cast<float>(texture.largestValue * (1.0 - 1.0 / 1024))
                                        : std::numeric_limits<float>::max();
    shader.setUniform("falseColourClip", clip);
}
