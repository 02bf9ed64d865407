#pragma once

class Shader;
class Texture;

// Sets the uniforms of the false-colour program variant for an image: the colour scale and its stops,
// the colours below the scale and of clipped pixels, and the clipping level (the image's largest value
// less a thousandth, in the units of its decoded texels; the largest byte for 8-bit images).
void setFalseColourUniforms(Shader& shader, const Texture& texture);
