// The viewer's panorama pass: maps each screen pixel to an image position, samples and decodes the
// image there, applies exposure and tone mapping, and encodes the result for the display.
//
// Projections:
// 0  The flat image. zoom is screen pixels per image pixel; with yaw = pitch = 0 the image centre
//    (rounded down to a whole pixel) lies on the screen centre (rounded down), so zoom 1 puts pixel
//    centres on pixel centres. yaw and pitch shift the image right and down by that many image
//    pixels. Outside the image is black.
// 1  Rectilinear view of the sphere: straight lines stay straight. The horizontal field of view is
//    outSize.x * 360 / (inSize.x * zoom) degrees (at most 179). The screen centre looks at
//    longitude -yaw, latitude pitch (yaw_pitch_mat turns camera space into world space).
// 2  Rotated equirectangular overview: the whole sphere as an equirectangular map of inSize * zoom
//    pixels around the screen centre, re-centred on the view direction. At yaw = pitch = 0 it is the
//    image as stored; yaw scrolls it around the 360 degree seam; pitch tilts the poles into view, so
//    horizon level, zenith and nadir can be inspected as a whole. Outside the map is black.
// 3  Stereographic, 4 equisolid fisheye, 5 Pannini: see projection.glsl. Like 1, the screen centre
//    looks at longitude -yaw, latitude pitch.
varying vec2 screenPosition;
// World direction of the rectilinear view at screenPosition, from the vertex stage.
varying vec3 viewRay;

uniform vec2 inSize;
uniform vec2 outSize;
uniform float yaw;
uniform float pitch;
uniform mat3 yaw_pitch_mat;
uniform float zoom;
uniform float exposureOffset;
// A program made for one view has its projection, tone mapping and readout fixed by the lines
// VIEW_PROJECTION, TONE_MAPPING and READOUT, so that the compiler drops the code the view never runs
// (measured on software GL: 15 to 60 per cent less CPU time per frame than branching on uniforms);
// without them they are uniforms.
#ifdef VIEW_PROJECTION
const int projection = VIEW_PROJECTION;
#else
uniform int projection;
#endif
#if defined(TONE_MAPPING) && TONE_MAPPING == 0
const float luminanceAverage = 0.0;
#else
uniform float luminanceAverage;
#endif

// The display transform, displayed(): displayOffset is added in linear light, then the tone curve
// TONE_MAPPING runs (0 sRGB clipped, 1 Reinhard on luminance at the key luminanceAverage, 2 the gamma
// curve x^(1 / displayGamma), 3 the ACES filmic fit, 4 Khronos PBR neutral). Without the line, the
// program tone maps (Reinhard) while luminanceAverage is not 0.
// 1 from the zoom on where the flat view shows each image pixel as a square of its own colour.
uniform int crispPixels;
uniform float displayOffset;
uniform float displayGamma;

// The centre of the image pixel a flat-view position lies in (the right and bottom edges belong to the
// last pixel), where the filter reads that pixel alone.
vec2 pixelCentre(vec2 position) {
    return min(floor(position), inSize - 1.0) + 0.5;
}

int toneCurve() {
#ifdef TONE_MAPPING
    return TONE_MAPPING;
#else
    return luminanceAverage != 0.0 ? 1 : 0;
#endif
}

// colour is linear light for HDR images, display-encoded for 8-bit ones.
vec3 displayed(vec3 colour, bool hdr) {
    int curve = toneCurve();
    // 8-bit images without a curve or an offset are shown as stored.
    if (!hdr && curve == 0 && displayOffset == 0.0) return colour;
    // Negative values (a negative offset) are black for every curve.
    vec3 linear = max((hdr ? colour : srgbToLinear(colour)) + displayOffset, 0.0);
    if (curve == 2) return pow(min(linear, 1.0), vec3(1.0 / displayGamma));
    if (curve == 1) linear = toneMap(linear, luminanceAverage);
    else if (curve == 3) linear = filmicCurve(linear);
    else if (curve == 4) linear = pbrNeutralCurve(linear);
    return linearToSrgb(linear);
}

// Pixel readout. While readoutPart is 1, 2 or 3 the fragment reports, instead of its colour, part of
// what the view shows at readoutPosition (a screen position like screenPosition): the stored texel
// nearest to the image position there, which is the texel of largest weight in the bilinear sample,
// and its coordinates. Each part is three bytes, so that an RGB framebuffer can hold it:
//   1: the stored bytes R, G, B
//   2: the stored fourth byte (the RGBE exponent; 255 for RGB images), 255 when the position lies on
//      the image and 0 over the black margins, the high byte of x
//   3: the low byte of x, the high and low bytes of y
#if defined(READOUT) && READOUT == 0
const int readoutPart = 0;
const vec2 readoutPosition = vec2(0.0);
#else
uniform int readoutPart;
uniform vec2 readoutPosition;
#endif

// False colour (FALSE_COLOUR 1): the luminance in stops from the exposure's middle grey through a colour
// scale of control points (falseColourTable, evenly spaced over falseColourStops), with a colour of its
// own below the lowest stop and for pixels whose largest channel reaches falseColourClip (the image's
// largest value, in the units of the decoded texels: a likely clipped highlight).
#if defined(FALSE_COLOUR) && FALSE_COLOUR == 1
uniform vec3 falseColourTable[9];
uniform vec3 falseColourUnder;
uniform vec3 falseColourClipped;
uniform vec2 falseColourStops;
uniform float falseColourClip;

// texel is the filtered colour as decoded, linear the same in linear light with the exposure applied.
vec3 falseColour(vec3 texel, vec3 linear) {
    if (max(texel.r, max(texel.g, texel.b)) >= falseColourClip) return falseColourClipped;
    float luminance = dot(linear, vec3(0.2126, 0.7152, 0.0722));
    if (!(luminance > 0.0)) return falseColourUnder;
    float stops = log2(luminance / 0.18);
    if (stops < falseColourStops.x) return falseColourUnder;
    float t = clamp((stops - falseColourStops.x) / (falseColourStops.y - falseColourStops.x), 0.0, 1.0) * 8.0;
    float below = min(floor(t), 7.0);
    int index = int(below);
    return mix(falseColourTable[index], falseColourTable[index + 1], t - below);
}
#endif

// Comparison (COMPARE_PASS). 0: the fragment holds the linear colour the view shows before tone
// mapping (alpha 1 on the image, 0 off it), drawn for the reference into a float frame. 1, 2, 3: the
// signed, absolute or relative absolute difference of luminance between the shown image and that frame
// at the same screen pixel (so the same direction), through a scale of control points over
// [-differenceRange, differenceRange] (signed) or [0, differenceRange]. With COMPARE_CHANNELS 1 the
// difference is taken per channel instead, each channel's share of the scale becoming its brightness.
#if defined(COMPARE_PASS) && COMPARE_PASS > 0
uniform sampler2D texUnit2;
uniform vec2 compareFrameSize;
uniform vec3 differenceTable[9];
uniform float differenceRange;
uniform float differenceEpsilon;

float differenceShare(float a, float b) {
#if COMPARE_PASS == 1
    float share = 0.5 + 0.5 * (a - b) / differenceRange;
#elif COMPARE_PASS == 2
    float share = abs(a - b) / differenceRange;
#else
    float share = abs(a - b) / (abs(b) + differenceEpsilon) / differenceRange;
#endif
    return clamp(share, 0.0, 1.0);
}

vec3 differenceColour(float a, float b) {
    float t = differenceShare(a, b) * 8.0;
    float below = min(floor(t), 7.0);
    int index = int(below);
    return mix(differenceTable[index], differenceTable[index + 1], t - below);
}
#endif

vec3 readoutBytes(vec2 position, bool inside, bool sphere) {
    vec2 size = vec2(texSize0);
    // The same wrapping as imagePixel, applied to the nearest pixel instead of four neighbours.
    vec2 p = floor(position);
    if (sphere) {
        if (p.y < 0.0) {
            p = vec2(p.x + floor(0.5 * size.x), -1.0 - p.y);
        } else if (p.y > size.y - 1.0) {
            p = vec2(p.x + floor(0.5 * size.x), 2.0 * size.y - 1.0 - p.y);
        }
        p.x = wrapColumn(p.x, size.x);
    }
    p = clamp(p, vec2(0.0), vec2(storedWidth(), size.y) - 1.0);
    // The position is the same for every fragment, so texture lookups see no derivatives and read the
    // full-resolution level.
    vec4 stored = storedTexel(p);
    vec2 high = floor(p / 256.0);
    vec2 low = p - 256.0 * high;
    if (readoutPart == 1) return stored.rgb;
    if (readoutPart == 2) return vec3(stored.a, inside ? 1.0 : 0.0, high.x / 255.0);
    return vec3(low.x, high.y, low.y) / 255.0;
}

// The texture level for the screen pixel's footprint (log2 of its size in image pixels, less half a
// level; 0 where it covers less than one image pixel, magnified).
// On the sphere the footprint is measured on the sphere: near the poles each point is stretched over
// many columns, so a horizontal step counts as the chord it spans on its circle of latitude (otherwise
// the poles would blur into one colour); this is also the true distance between neighbours on
// opposite sides of a pole or of the 360 degree seam.
float footprintLevel(vec2 position, bool sphere) {
    vec2 dx = dFdx(position);
    vec2 dy = dFdy(position);
    if (sphere) {
        // sin(PI t) of the row's place between the poles and of each step's share of a turn.
        vec3 sines = sinOfHalfTurns(vec3(clamp(position.y / inSize.y, 0.0, 1.0), abs(vec2(dx.x, dy.x)) / inSize.x));
        float radius = inSize.x / PI * sines.x;
        dx.x = radius * sines.y;
        dy.x = radius * sines.z;
    }
    float extent = max(dot(dx, dx), dot(dy, dy));
    // Half a level finer than the footprint: the bilinear filter within a level already spreads each
    // texel over two, so this comes closest to the average of the area a pixel covers.
    return extent > 1.0 ? max(0.5 * log2(extent) - 0.5, 0.0) : 0.0;
}

#ifdef SPHERE_LAYOUT
// The texture level of a placed image (see footprintLevel). A part of an equirectangular panorama is
// measured in the full panorama; faces by the turn of the direction between neighbouring pixels, which
// does not jump where the faces meet; an angular map by its position, which jumps only straight behind.
float layoutLevel(vec3 d, vec2 fullPosition, vec2 position) {
#if SPHERE_LAYOUT == 0
    return footprintLevel(fullPosition, true);
#elif SPHERE_LAYOUT == 1
    vec3 n = normalize(d);
    vec3 dx = dFdx(n) * (0.5 * faceSize);
    vec3 dy = dFdy(n) * (0.5 * faceSize);
    float extent = max(dot(dx, dx), dot(dy, dy));
    return extent > 1.0 ? max(0.5 * log2(extent) - 0.5, 0.0) : 0.0;
#else
    return footprintLevel(position, false);
#endif
}
#endif

void main() {
    vec2 p = readoutPart != 0 ? readoutPosition : screenPosition;
    vec2 position;
    bool inside = true;
    // The world direction shown, on the sphere.
    vec3 direction = vec3(0.0, 0.0, -1.0);
    if (projection == 0) {
        position = (p - floor(0.5 * outSize)) / zoom + floor(0.5 * inSize) - vec2(yaw, pitch);
        inside = all(greaterThanEqual(position, vec2(0.0))) && all(lessThanEqual(position, inSize));
    } else if (projection == 1) {
#if defined(READOUT) && READOUT == 0
        vec3 ray = viewRay;
#else
        // The readout asks about another position than this fragment's.
        vec3 ray = yaw_pitch_mat * rectilinearRay(p, outSize, viewFieldOfView(1, inSize, outSize, zoom));
#endif
        direction = ray;
        position = equirectangularPosition(ray, inSize);
    } else {
        vec4 ray = cameraRay(projection, p, outSize, inSize, zoom);
        inside = ray.w > 0.5;
        direction = yaw_pitch_mat * ray.xyz;
        position = equirectangularPosition(direction, inSize);
    }
    bool sphere = projection != 0;
#ifdef SPHERE_LAYOUT
    // The image's own frame and place on the sphere; its pixels wrap around only where it spans 360 degrees.
    vec3 layoutDirection = sphereRotation * direction;
    vec2 fullPosition = position;
    if (sphere) {
        bool covered;
        position = placedPosition(layoutDirection, inSize, covered, fullPosition);
        inside = inside && covered;
        sphere = SPHERE_LAYOUT == 0 && sphereArea.z >= 1.0;
    }
#endif
    if (readoutPart != 0) {
        gl_FragColor = vec4(readoutBytes(position, inside, sphere), 1.0);
        return;
    }
    // Derivatives are taken while every pixel of the quad still runs.
#ifdef SPHERE_LAYOUT
    float lod = projection == 0 ? footprintLevel(position, false) : layoutLevel(layoutDirection, fullPosition, position);
#else
    float lod = footprintLevel(position, sphere);
#endif
    if (!inside) {
#if defined(COMPARE_PASS) && COMPARE_PASS == 0
        gl_FragColor = vec4(0.0);
#else
        gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);
#endif
        return;
    }

    if (crispPixels == 1) position = pixelCentre(position);
#if defined(SPHERE_LAYOUT) && SPHERE_LAYOUT == 1
    vec3 colour = projection == 0 ? sampleImage(position, false, lod) : sampleFaces(layoutDirection, lod);
#else
    vec3 colour = sampleImage(position, sphere, lod);
#endif
#if defined(RGBE_TEXELS) || defined(HDR_TEXELS)
    bool hdr = true;
#elif defined(LDR_TEXELS)
    bool hdr = false;
#else
    bool hdr = texIsHDR0 == 1;
#endif
#ifdef COMPARE_PASS
    vec3 shownLinear = hdr ? (abs(exposureOffset) < 1.0e30 ? colour * exp2(exposureOffset) : vec3(0.0))
                           : srgbToLinear(colour);
#if COMPARE_PASS == 0
    gl_FragColor = vec4(shownLinear, 1.0);
#else
#if __VERSION__ >= 130
    vec4 reference = texture(texUnit2, gl_FragCoord.xy / compareFrameSize);
#else
    vec4 reference = texture2D(texUnit2, gl_FragCoord.xy / compareFrameSize);
#endif
#if defined(COMPARE_CHANNELS) && COMPARE_CHANNELS == 1
    vec3 difference = vec3(differenceShare(shownLinear.r, reference.r), differenceShare(shownLinear.g, reference.g),
                           differenceShare(shownLinear.b, reference.b));
#else
    vec3 weights = vec3(0.2126, 0.7152, 0.0722);
    vec3 difference = differenceColour(dot(shownLinear, weights), dot(reference.rgb, weights));
#endif
    gl_FragColor = reference.a < 0.5 ? vec4(0.0, 0.0, 0.0, 1.0) : vec4(difference, 1.0);
#endif
    return;
#endif
#if defined(FALSE_COLOUR) && FALSE_COLOUR == 1
    // An image without a luminance mean (exposureOffset +infinity) has no lit pixel to colour.
    float scale = abs(exposureOffset) < 1.0e30 ? exp2(exposureOffset) : 0.0;
    gl_FragColor = vec4(falseColour(colour, hdr ? colour * scale : srgbToLinear(colour)), 1.0);
    return;
#endif
    // exposureOffset is +infinity for images without a luminance mean; such a scale is never applied.
    if (hdr && abs(exposureOffset) < 1.0e30) colour *= exp2(exposureOffset);
    gl_FragColor = vec4(displayed(colour, hdr), 1.0);
}
