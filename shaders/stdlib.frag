// Shared by both stages of the viewer program (the vertex stage only declares, never calls these):
// access to one image stored as one or two tiles, RGBE decoding with filtering done here, and the
// colour encodings. Compiles under "#version 120" and "#version 130".
//
// Image coordinates are in pixels: (0, 0) is the top-left corner of the top-left pixel, so pixel
// (i, j) has its centre at (i + 0.5, j + 0.5). Texture row 0 holds the top image row.
#if defined(USE_ARRAY_TEXTURE) && __VERSION__ < 130
#extension GL_EXT_texture_array : enable
#endif

#ifdef USE_ARRAY_TEXTURE
uniform sampler2DArray texUnit0; // layer 0: left tile, layer 1: right tile
#else
uniform sampler2D texUnit0; // left tile, or the whole image
uniform sampler2D texUnit1; // right tile
#endif
uniform ivec2 texSize0;
uniform int texIsRGBE0;
uniform int texIsHDR0;
#if __VERSION__ < 130
uniform ivec3 tileSize0;
#endif

const float PI = 3.14159265358979;

vec2 tileSize() {
#if __VERSION__ >= 130
    return vec2(textureSize(texUnit0, 0).xy);
#else
    return vec2(tileSize0.xy);
#endif
}

// Columns held by the tiles: one less than the image width when an odd width was split.
float storedWidth() {
    float tileWidth = tileSize().x;
    return tileWidth < float(texSize0.x) ? 2.0 * tileWidth : tileWidth;
}

// The stored value of pixel p (integer coordinates inside the stored columns), sampled at its centre
// so that the card's filter never mixes it with a neighbour.
vec4 storedTexel(vec2 p) {
    vec2 tile = tileSize();
    float index = p.x >= tile.x ? 1.0 : 0.0;
    vec2 st = (vec2(p.x - index * tile.x, p.y) + 0.5) / tile;
#ifdef USE_ARRAY_TEXTURE
#if __VERSION__ >= 130
    return texture(texUnit0, vec3(st, index));
#else
    return texture2DArray(texUnit0, vec3(st, index));
#endif
#else
    return index < 0.5 ? texture2D(texUnit0, st) : texture2D(texUnit1, st);
#endif
}

// RADIANCE RGBE: mantissas scaled by 2^(E - 128 - 8), the half-step added as in Radiance's
// colr_color; an exponent byte of 0 is black.
vec3 decodeTexel(vec4 texel) {
    if (texIsRGBE0 != 1) return texel.rgb;
    float exponent = floor(texel.a * 255.0 + 0.5);
    if (exponent == 0.0) return vec3(0.0);
    return (floor(texel.rgb * 255.0 + 0.5) + 0.5) * exp2(exponent - 136.0);
}

float wrapColumn(float x, float width) {
    x -= width * floor(x / width);
    // floor of an inexact quotient can be one off at the exact boundary
    if (x >= width) x -= width;
    if (x < 0.0) x += width;
    return x;
}

// Decoded pixel p (integer coordinates, possibly outside the image). On the sphere, columns wrap
// around 360 degrees and rows beyond a pole continue on the opposite meridian; on the flat image the
// border pixels repeat.
vec3 imagePixel(vec2 p, bool sphere) {
    vec2 size = vec2(texSize0);
    if (sphere) {
        if (p.y < 0.0) {
            p = vec2(p.x + floor(0.5 * size.x), -1.0 - p.y);
        } else if (p.y > size.y - 1.0) {
            p = vec2(p.x + floor(0.5 * size.x), 2.0 * size.y - 1.0 - p.y);
        }
        p.x = wrapColumn(p.x, size.x);
    }
    p = clamp(p, vec2(0.0), vec2(storedWidth(), size.y) - 1.0);
    return decodeTexel(storedTexel(p));
}

// Bilinear interpolation of decoded values: RGBE texels cannot be filtered by the card, and doing it
// here for every format also makes the tile boundary and the 360 degree seam invisible.
vec3 sampleImage(vec2 position, bool sphere) {
    vec2 texel = position - 0.5;
    vec2 base = floor(texel);
    vec2 f = texel - base;
    vec3 topRow = mix(imagePixel(base, sphere), imagePixel(base + vec2(1.0, 0.0), sphere), f.x);
    vec3 bottomRow = mix(imagePixel(base + vec2(0.0, 1.0), sphere), imagePixel(base + vec2(1.0, 1.0), sphere), f.x);
    return mix(topRow, bottomRow, f.y);
}

// Equirectangular image position of a world direction. The world has y up; longitude 0 (the image
// centre column) lies along -z and grows towards -x, which is to the right on screen.
vec2 equirectangularPosition(vec3 direction, vec2 size) {
    float horizontal = length(direction.xz);
    float longitude = horizontal > 0.0 ? atan(-direction.x, -direction.z) : 0.0; // atan(0, 0) is undefined
    float latitude = atan(direction.y, horizontal);
    return vec2((longitude / (2.0 * PI) + 0.5) * size.x, (0.5 - latitude / PI) * size.y);
}

vec3 srgbToLinear(vec3 c) {
    vec3 low = c / 12.92;
    vec3 high = pow((c + 0.055) / 1.055, vec3(2.4));
    return mix(high, low, vec3(lessThanEqual(c, vec3(0.04045))));
}

vec3 linearToSrgb(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    vec3 low = c * 12.92;
    vec3 high = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
    return mix(high, low, vec3(lessThanEqual(c, vec3(0.0031308))));
}

// Reinhard's global photographic operator on luminance (Rec. 709 weights): the luminance is scaled
// by key / 0.18, so that the viewer's key of 0.18 keeps the exposure's middle grey where it is, and
// compressed with L / (1 + L); the colour keeps its ratios.
vec3 toneMap(vec3 c, float key) {
    float luminance = dot(c, vec3(0.2126, 0.7152, 0.0722));
    if (luminance <= 0.0) return vec3(0.0);
    float scaled = luminance * key / 0.18;
    return c * (scaled / (1.0 + scaled) / luminance);
}
