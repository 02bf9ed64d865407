// Shared by both stages of the viewer program (the vertex stage calls only the view geometry):
// access to one image stored as one or two tiles, RGBE decoding with filtering done here, view
// geometry, and the colour encodings. Compiles under "#version 120" and "#version 130".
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

#if __VERSION__ >= 130 || defined(GL_ARB_shader_texture_lod)
// The fragment stage can read a chosen texture level: tiles carry their smaller levels.
#define TEXTURE_LEVELS
#endif

uniform int texLevels0;

// Size of one tile at a texture level: halved per level, rounded down, never below 1 (the + 0.5 keeps
// the rounding right should exp2 be inexact).
vec2 levelTileSize(float level) {
    return max(floor((tileSize() + 0.5) * exp2(-level)), 1.0);
}

// The column of a level where the right tile begins. Both tiles are equally wide and the right one
// ends at the image's last column, so at level 0 an odd width's middle column is in both tiles and the
// right tile begins at that column. Each smaller level is made from its own tile, so there the right
// tile's columns simply follow the left tile's.
float rightTileStart(vec2 levelTile) {
    return levelTile.x < tileSize().x ? levelTile.x : float(texSize0.x) - tileSize().x;
}

// Columns the tiles show at a level: the image width at level 0.
float storedWidth(vec2 levelTile) {
    return tileSize().x < float(texSize0.x) ? rightTileStart(levelTile) + levelTile.x : levelTile.x;
}

float storedWidth() { return storedWidth(tileSize()); }

// The stored value of texel p of a level (integer coordinates inside the level's stored columns;
// levelTile is levelTileSize(level)), read at its centre so that the card never mixes it with a
// neighbour.
vec4 storedTexel(vec2 p, float level, vec2 levelTile) {
#ifdef SINGLE_TILE
    // One tile: no choice between two samplers, both of which software GL would read.
#if __VERSION__ >= 130
#ifdef USE_ARRAY_TEXTURE
    return texelFetch(texUnit0, ivec3(ivec2(p), 0), int(level));
#else
    return texelFetch(texUnit0, ivec2(p), int(level));
#endif
#else
    vec2 singleSt = (p + 0.5) / levelTile;
#if defined(USE_ARRAY_TEXTURE) && defined(TEXTURE_LEVELS)
    return texture2DArrayLod(texUnit0, vec3(singleSt, 0.0), level);
#elif defined(USE_ARRAY_TEXTURE)
    return texture2DArray(texUnit0, vec3(singleSt, 0.0));
#elif defined(TEXTURE_LEVELS)
    return texture2DLod(texUnit0, singleSt, level);
#else
    return texture2D(texUnit0, singleSt);
#endif
#endif
#else
    float index = p.x >= levelTile.x ? 1.0 : 0.0;
    vec2 local = vec2(p.x - index * rightTileStart(levelTile), p.y);
#if __VERSION__ >= 130
#ifdef USE_ARRAY_TEXTURE
    return texelFetch(texUnit0, ivec3(ivec2(local), int(index)), int(level));
#else
    ivec2 i = ivec2(local);
    return index < 0.5 ? texelFetch(texUnit0, i, int(level)) : texelFetch(texUnit1, i, int(level));
#endif
#else
    vec2 st = (local + 0.5) / levelTile;
#ifdef USE_ARRAY_TEXTURE
#ifdef TEXTURE_LEVELS
    return texture2DArrayLod(texUnit0, vec3(st, index), level);
#else
    return texture2DArray(texUnit0, vec3(st, index));
#endif
#else
#ifdef TEXTURE_LEVELS
    return index < 0.5 ? texture2DLod(texUnit0, st, level) : texture2DLod(texUnit1, st, level);
#else
    return index < 0.5 ? texture2D(texUnit0, st) : texture2D(texUnit1, st);
#endif
#endif
#endif
#endif
}

// The stored value of pixel p of the full-size image.
vec4 storedTexel(vec2 p) { return storedTexel(p, 0.0, tileSize()); }

// RADIANCE RGBE mantissas (bytes, which arrive as byte / 255) with the half step Radiance's colr_color
// adds, except to a mantissa of 0: that channel is 0, so that pure colours stay pure. byte / 255 times
// 255 is the byte to well within a millionth, and exactly 0 for 0, so no rounding is spent on it.
vec3 rgbeMantissas(vec3 stored) {
    vec3 bytes = stored * 255.0;
    return bytes + min(bytes, 0.5);
}

// RADIANCE RGBE: mantissas scaled by 2^(E - 128 - 8); an exponent byte of 0 is black.
// RGBE_TEXELS or PLAIN_TEXELS, where defined, fix the kind at compilation: software GL runs both sides
// of a branch.
vec3 decodeTexel(vec4 texel) {
#ifdef PLAIN_TEXELS
    return texel.rgb;
#else
#ifndef RGBE_TEXELS
    if (texIsRGBE0 != 1) return texel.rgb;
#endif
    return texel.a > 0.5 / 255.0 ? rgbeMantissas(texel.rgb) * exp2(texel.a * 255.0 - 136.0) : vec3(0.0);
#endif
}

float wrapColumn(float x, float width) {
    x -= width * floor(x / width);
    // floor of an inexact quotient can be one off at the exact boundary
    if (x >= width) x -= width;
    if (x < 0.0) x += width;
    return x;
}

// Decoded pixel p of a level (integer coordinates, possibly outside the image); size is the extent
// the level's coordinates wrap at. On the sphere, columns wrap around 360 degrees and rows beyond a
// pole continue on the opposite meridian; on the flat image the border pixels repeat.
vec3 levelPixel(vec2 p, bool sphere, float level, vec2 levelTile, vec2 size) {
    if (sphere) {
        if (p.y < 0.0) {
            p = vec2(p.x + floor(0.5 * size.x), -1.0 - p.y);
        } else if (p.y > size.y - 1.0) {
            p = vec2(p.x + floor(0.5 * size.x), 2.0 * size.y - 1.0 - p.y);
        }
        p.x = wrapColumn(p.x, size.x);
    }
    p = clamp(p, vec2(0.0), vec2(storedWidth(levelTile), levelTile.y) - 1.0);
    return decodeTexel(storedTexel(p, level, levelTile));
}

// Decoded pixel p of the full-size image.
vec3 imagePixel(vec2 p, bool sphere) { return levelPixel(p, sphere, 0.0, tileSize(), vec2(texSize0)); }

// Column x (an integer at most one turn outside [0, width)) brought into the image by whole turns;
// cheaper than wrapColumn where the range is known.
vec4 wrapNear(vec4 x, float width) {
    x -= width * vec4(greaterThanEqual(x, vec4(width)));
    return x + width * vec4(lessThan(x, vec4(0.0)));
}

// The four corners' bilinear weights (fraction f of the way from the top-left one) combined with
// their stored values, decoded: top-left, top-right, bottom-left, bottom-right.
vec3 blendCorners(vec4 topLeft, vec4 topRight, vec4 bottomLeft, vec4 bottomRight, vec2 f) {
    vec2 g = 1.0 - f;
    vec4 weights = vec4(g.x * g.y, f.x * g.y, g.x * f.y, f.x * f.y);
#if defined(PLAIN_TEXELS)
    return mat4x3(topLeft.rgb, topRight.rgb, bottomLeft.rgb, bottomRight.rgb) * weights;
#elif defined(RGBE_TEXELS)
    // RGBE as in decodeTexel, with each corner's power of two folded into its weight.
    vec4 exponents = vec4(topLeft.a, topRight.a, bottomLeft.a, bottomRight.a);
    vec4 scales = weights * exp2(exponents * 255.0 - 136.0) * step(0.5 / 255.0, exponents);
    return mat4x3(rgbeMantissas(topLeft.rgb), rgbeMantissas(topRight.rgb), rgbeMantissas(bottomLeft.rgb),
                  rgbeMantissas(bottomRight.rgb)) *
           scales;
#else
    return mat4x3(decodeTexel(topLeft), decodeTexel(topRight), decodeTexel(bottomLeft), decodeTexel(bottomRight)) *
           weights;
#endif
}

// Bilinear interpolation of decoded values at one level (position in full-size image pixels;
// levelTile is levelTileSize(level)): RGBE texels cannot be filtered by the card, and doing it here
// for every format also makes the tile boundary and the 360 degree seam invisible. Level 0 holds the
// image's own columns; smaller levels spread the whole width over the columns their tiles hold. The same texels as
// levelPixel reads for the four corners, with the wrapping and mirroring done once per row and column.
vec3 sampleLevel(vec2 position, bool sphere, float level, vec2 levelTile) {
    vec2 stored = vec2(storedWidth(levelTile), levelTile.y);
    vec2 size = level < 0.5 ? vec2(texSize0) : stored;
    vec2 texel = position * (size / vec2(texSize0)) - 0.5;
    vec2 base = floor(texel);
    vec2 f = texel - base;
    vec2 rows = vec2(base.y, base.y + 1.0);
    // Corners in the order top-left, top-right, bottom-left, bottom-right.
    vec4 columns = base.xxxx + vec4(0.0, 1.0, 0.0, 1.0);
    if (sphere) {
        // A row beyond a pole is the mirrored row on the opposite meridian. The position lies between
        // the poles, so only the upper row can be row -1 and only the lower one row size.y; mirrored,
        // they are the edge rows themselves, which the clamp below makes of them. What remains is the
        // half turn of their columns.
        vec2 beyond = vec2(float(rows.x < 0.0), float(rows.y > size.y - 1.0));
        columns = wrapNear(columns + floor(0.5 * size.x) * beyond.xxyy, size.x);
    }
    columns = clamp(columns, 0.0, stored.x - 1.0);
    rows = clamp(rows, 0.0, stored.y - 1.0);
    return blendCorners(storedTexel(vec2(columns.x, rows.x), level, levelTile),
                        storedTexel(vec2(columns.y, rows.x), level, levelTile),
                        storedTexel(vec2(columns.z, rows.y), level, levelTile),
                        storedTexel(vec2(columns.w, rows.y), level, levelTile), f);
}

vec3 sampleImage(vec2 position, bool sphere) { return sampleLevel(position, sphere, 0.0, tileSize()); }

// Trilinear filtering: lod is log2 of the screen pixel's footprint in image pixels. The two levels
// around it are each filtered bilinearly and blended; at lod 0 (magnified) only the full-size image
// is read, exactly as without levels.
vec3 sampleImage(vec2 position, bool sphere, float lod) {
#ifdef TEXTURE_LEVELS
    float last = float(max(texLevels0, 1) - 1);
    float level = min(floor(lod), last);
    float blend = level < last ? lod - level : 0.0;
    vec2 levelTile = levelTileSize(level);
    vec3 colour = sampleLevel(position, sphere, level, levelTile);
    // Software GL skips this when no pixel of a block needs the next level.
    if (blend > 0.0) {
        // Halving rounds down as levelTileSize does: floor(floor(x / 2^n) / 2) = floor(x / 2^(n+1)).
        vec2 nextTile = max(floor(0.5 * levelTile), 1.0);
        colour = mix(colour, sampleLevel(position, sphere, level + 1.0, nextTile), blend);
    }
    return colour;
#else
    return sampleImage(position, sphere);
#endif
}

#include "projection.glsl"

// Equirectangular image position of a world direction. The world has y up; longitude 0 (the image
// centre column) lies along -z and grows towards -x, which is to the right on screen.
vec2 equirectangularPosition(vec3 direction, vec2 size) {
    float horizontal = length(direction.xz);
    float longitude = horizontal > 0.0 ? atan(-direction.x, -direction.z) : 0.0; // atan(0, 0) is undefined
    float latitude = atan(direction.y, horizontal);
    return vec2((longitude / (2.0 * PI) + 0.5) * size.x, (0.5 - latitude / PI) * size.y);
}

// sin(PI t) for t in [0, 1]: folded onto [0, 0.5] and its Taylor polynomial to the seventh power,
// within 2e-4 of the sine relative to its value; far fewer instructions than sin() on software GL.
vec3 sinOfHalfTurns(vec3 t) {
    vec3 x = PI * min(t, 1.0 - t);
    vec3 x2 = x * x;
    return x * (1.0 + x2 * (-1.0 / 6.0 + x2 * (1.0 / 120.0 + x2 * (-1.0 / 5040.0))));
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

// Krzysztof Narkowicz's rational fit of the ACES filmic curve (RRT and ODT), per channel, applied to the
// values as they are (no pre-scaling by 0.6): x (2.51 x + 0.03) / (x (2.43 x + 0.59) + 0.14), clipped to 1.
vec3 filmicCurve(vec3 x) {
    return clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

// The Khronos PBR neutral curve: colours up to 0.76 only lose a small toe offset, brighter ones are
// compressed towards a peak of 1 and desaturated by the share the compression took.
vec3 pbrNeutralCurve(vec3 c) {
    float startCompression = 0.8 - 0.04;
    float desaturation = 0.15;
    float x = min(c.r, min(c.g, c.b));
    float toe = x < 0.08 ? x - 6.25 * x * x : 0.04;
    c -= toe;
    float peak = max(c.r, max(c.g, c.b));
    if (peak < startCompression) return c;
    float d = 1.0 - startCompression;
    float newPeak = 1.0 - d * d / (peak + d - startCompression);
    c *= newPeak / peak;
    float g = 1.0 - 1.0 / (desaturation * (peak - newPeak) + 1.0);
    return mix(c, vec3(newPeak), g);
}

#ifdef SPHERE_LAYOUT
// Images that are not one whole equirectangular sphere, placed by SPHERE_LAYOUT:
// 0  part of an equirectangular panorama: sphereArea holds its left column and top row and its width
//    and height as fractions of the full panorama, whose size in this image's pixels is inSize; columns
//    wrap around the 360 degree seam. The rest of the sphere is black.
// 1  six square cube faces: face i (in the order +X, -X, +Y, -Y, +Z, -Z of the layout's frame) lies in
//    the grid cell faceCell[i] (in faces), with faceRight[i] and faceDown[i] the directions its columns
//    and rows grow towards. With faceEdgeCentred the outer texels' centres lie on the cube's edges
//    (OpenEXR's cube maps), otherwise their outer edges do.
// 2  an angular map (light probe): the square's centre looks forward (+z of the layout's frame), and the
//    distance from it is proportional to the angle from forward, the inscribed circle's edge straight back.
// sphereRotation turns a world direction into the layout's frame (the pose, and the frame's axes).
uniform mat3 sphereRotation;
uniform vec4 sphereArea;
uniform vec3 faceCentre[6];
uniform vec3 faceRight[6];
uniform vec3 faceDown[6];
uniform vec2 faceCell[6];
uniform float faceSize;
uniform float faceEdgeCentred;

// The face a direction meets: its largest component, x before y before z where they are equal.
int faceOf(vec3 d) {
    vec3 a = abs(d);
    if (a.x >= a.y && a.x >= a.z) return d.x > 0.0 ? 0 : 1;
    if (a.y >= a.z) return d.y > 0.0 ? 2 : 3;
    return d.z > 0.0 ? 4 : 5;
}

// Coordinates from -1 to 1 across face f of the direction d that meets it.
vec2 faceCoordinates(vec3 d, int f) {
    return vec2(dot(d, faceRight[f]), dot(d, faceDown[f])) / dot(d, faceCentre[f]);
}

// Full-size texel position within a face (0 to faceSize) of face coordinates, and back.
vec2 faceTexelPosition(vec2 st) {
    return faceEdgeCentred > 0.5 ? (st + 1.0) * 0.5 * (faceSize - 1.0) + 0.5 : (st + 1.0) * 0.5 * faceSize;
}
vec2 faceCoordinatesAt(vec2 local) {
    return faceEdgeCentred > 0.5 ? (local - 0.5) / max(faceSize - 1.0, 1.0) * 2.0 - 1.0 : local / faceSize * 2.0 - 1.0;
}

// The stored texel of a level for texel `texel` of face f, whose side is n texels at that level (scale
// times the full size): the texel itself inside the face; beyond its edge, the texel of the face the
// direction through that texel's centre meets, so that filtering crosses face edges without a seam.
vec4 faceTexel(int f, vec2 texel, float n, float scale, float level, vec2 levelTile) {
    if (any(lessThan(texel, vec2(0.0))) || any(greaterThanEqual(texel, vec2(n)))) {
        vec2 st = faceCoordinatesAt((texel + 0.5) / scale);
        vec3 d = faceCentre[f] + st.x * faceRight[f] + st.y * faceDown[f];
        f = faceOf(d);
        texel = floor(faceTexelPosition(faceCoordinates(d, f)) * scale);
    }
    texel = clamp(texel, vec2(0.0), vec2(n - 1.0));
    return storedTexel(faceCell[f] * n + texel, level, levelTile);
}

// Bilinear filtering of face f at full-size face position local, at one level.
vec3 sampleFaceLevel(int f, vec2 local, float level) {
    vec2 levelTile = levelTileSize(level);
    float scale = levelTile.y / tileSize().y;
    float n = max(floor(faceSize * scale + 0.5), 1.0);
    vec2 texel = local * scale - 0.5;
    vec2 base = floor(texel);
    return blendCorners(faceTexel(f, base, n, scale, level, levelTile),
                        faceTexel(f, base + vec2(1.0, 0.0), n, scale, level, levelTile),
                        faceTexel(f, base + vec2(0.0, 1.0), n, scale, level, levelTile),
                        faceTexel(f, base + vec2(1.0, 1.0), n, scale, level, levelTile), texel - base);
}

// The cube's colour in direction d (layout frame), filtered trilinearly as sampleImage does.
vec3 sampleFaces(vec3 d, float lod) {
    int f = faceOf(d);
    vec2 local = faceTexelPosition(faceCoordinates(d, f));
#ifdef TEXTURE_LEVELS
    float last = float(max(texLevels0, 1) - 1);
    float level = min(floor(lod), last);
    float blend = level < last ? lod - level : 0.0;
    vec3 colour = sampleFaceLevel(f, local, level);
    if (blend > 0.0) colour = mix(colour, sampleFaceLevel(f, local, level + 1.0), blend);
    return colour;
#else
    return sampleFaceLevel(f, local, 0.0);
#endif
}

// Where direction d (layout frame) lies in the image, in image pixels, and whether the image covers
// it. `full` is its place in the full equirectangular panorama of size inSize (layout 0).
vec2 placedPosition(vec3 d, vec2 inSize, out bool covered, out vec2 full) {
    covered = true;
    full = equirectangularPosition(d, inSize);
#if SPHERE_LAYOUT == 0
    vec2 local = full - sphereArea.xy * inSize;
    local.x = wrapColumn(local.x, inSize.x);
    covered = local.x <= float(texSize0.x) && local.y >= 0.0 && local.y <= float(texSize0.y);
    return local;
#elif SPHERE_LAYOUT == 1
    int f = faceOf(d);
    return faceCell[f] * faceSize + clamp(faceTexelPosition(faceCoordinates(d, f)), 0.0, faceSize);
#else
    float len = length(d);
    float angle = acos(clamp(d.z / max(len, 1e-30), -1.0, 1.0));
    vec2 across = vec2(d.x, -d.y);
    float sideways = length(across);
    vec2 offset = sideways > 0.0 ? across / sideways * (angle / PI) : vec2(0.0);
    return 0.5 * vec2(texSize0) * (1.0 + offset);
#endif
}
#endif
