/*
 * Draws a view with OpenGL into an offscreen buffer and computes the same view on the CPU, so that
 * tests can compare the two. renderFrame takes the GL path and needs a current context and an
 * uploaded texture. The three CPU frames share frameOf, which maps a screen pixel to an image
 * position, asks a callback for the colour there and applies the display steps; they differ only
 * in how that callback samples the image. Both paths return tightly packed RGB bytes with the top
 * row first, which lets compareFrames and rmsDifference work byte by byte.
 */
#include "ViewRendering.h"

#include "GLCheck.h"
#include "Shader.h"
#include "Texture.h"
#include "ViewDefines.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

constexpr double pi = 3.14159265358979323846;

// An RGBA8 framebuffer object, bound while it lives.
class OffscreenFramebuffer {
public:
    OffscreenFramebuffer(int width, int height) {
        // Read before the new framebuffer is bound, so that the destructor can put the caller's
        // binding back.
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            throw std::runtime_error("offscreen framebuffer incomplete");
    }
    ~OffscreenFramebuffer() {
        // Deleting a bound framebuffer would leave binding 0, not the one the caller had, so the
        // saved one is bound explicitly.
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
        glDeleteRenderbuffers(1, &colour);
        glDeleteFramebuffers(1, &framebuffer);
    }
    // A copy would delete the same GL names a second time.
    OffscreenFramebuffer(const OffscreenFramebuffer&) = delete;
    OffscreenFramebuffer& operator=(const OffscreenFramebuffer&) = delete;

private:
    GLint previous = 0;
    GLuint framebuffer = 0;
    GLuint colour = 0;
};

// As a position, pixel i spans i to i + 1, so its centre is at i + 0.5. This holds for screen and
// image positions alike.
struct Vec2 {
    double x, y;
};
struct Vec3 {
    double x, y, z;
};

double srgbToLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double linearToSrgb(double c) {
    // Clamping comes first because std::pow gives NaN for a negative base with this exponent;
    // values above 1 end at exactly 1.
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// The matrix is column-major: m[0] to m[2] are the first column, so (0, 0, 1) maps to (m[6], m[7],
// m[8]).
Vec3 rotate(const std::array<float, 9>& m, const Vec3& c) {
    return {m[0] * c.x + m[3] * c.y + m[6] * c.z, m[1] * c.x + m[4] * c.y + m[7] * c.z,
            m[2] * c.x + m[5] * c.y + m[8] * c.z};
}

// Longitude 0 is the image centre column, along -z; it grows towards -x (the right of the screen).
Vec2 equirectangularPosition(const Vec3& d, const TestImage& image) {
    const double horizontal = std::hypot(d.x, d.z);
    // Straight up or down both arguments are zeros, and atan2 could return pi or -pi depending on
    // their signs. The test pins the poles to the centre column instead.
    const double longitude = horizontal > 0 ? std::atan2(-d.x, -d.z) : 0.0;
    const double latitude = std::atan2(d.y, horizontal);
    // Latitude pi / 2 gives row position 0, the horizon height / 2, and -pi / 2 gives height.
    return {(longitude / (2 * pi) + 0.5) * image.width, (0.5 - latitude / pi) * image.height};
}

// Accepts coordinates outside the image, as bilinear needs at the borders. A flat image repeats
// its edge pixels, a sphere continues on the other side. RGBE pixels come back as linear values,
// others as stored bytes scaled to 0..1 and still sRGB encoded.
std::array<double, 3> decodedPixel(const TestImage& image, int x, int y, bool sphere) {
    if (sphere) {
        // Stepping over a pole arrives in the same row half a turn away: with width 8, pixel (1,
        // -1) becomes (5, 0).
        if (y < 0) {
            y = -1 - y;
            x += image.width / 2;
        } else if (y >= image.height) {
            y = 2 * image.height - 1 - y;
            x += image.width / 2;
        }
        // % keeps the sign of x, hence the second step: for width 8, x = -1 gives -1, then 7.
        x = ((x % image.width) + image.width) % image.width;
    }
    x = std::clamp(x, 0, image.width - 1);
    y = std::clamp(y, 0, image.height - 1);
    const unsigned char* p = image.pixel(x, y);
    if (image.rgbe) return decodeRGBE(p);
    return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
}

std::array<double, 3> bilinear(const TestImage& image, Vec2 position, bool sphere) {
    // Moves pixel centres onto whole numbers, so position 3.5 takes pixel 3 alone. std::floor
    // matters left of the first centre: position 0.2 gives tx = -0.3, x0 = -1 and fx = 0.7, where
    // truncation would give x0 = 0 and a negative weight.
    const double tx = position.x - 0.5, ty = position.y - 0.5;
    const int x0 = static_cast<int>(std::floor(tx)), y0 = static_cast<int>(std::floor(ty));
    const double fx = tx - x0, fy = ty - y0;
    const auto a = decodedPixel(image, x0, y0, sphere), b = decodedPixel(image, x0 + 1, y0, sphere);
    const auto c = decodedPixel(image, x0, y0 + 1, sphere), d = decodedPixel(image, x0 + 1, y0 + 1, sphere);
    std::array<double, 3> result{};
    for (int i = 0; i < 3; ++i)
        result[i] = (a[i] * (1 - fx) + b[i] * fx) * (1 - fy) + (c[i] * (1 - fx) + d[i] * fx) * fy;
    return result;
}

// Turns a sampled colour into what the screen shows: exposure for RGBE only, then tone mapping if
// luminanceAverage is not 0, then sRGB encoding. Without tone mapping an RGB image passes through
// unchanged, because its bytes are already encoded.
std::array<double, 3> displayed(std::array<double, 3> c, const TestImage& image, const ViewFrame& frame) {
    const bool hdr = image.rgbe;
    // An offset of 1 doubles the values; an infinite or NaN offset leaves them as they are.
    if (hdr && std::isfinite(frame.exposureOffset))
        for (double& v : c) v *= std::exp2(frame.exposureOffset);
    if (frame.luminanceAverage != 0) {
        if (!hdr)
            for (double& v : c) v = srgbToLinear(v);
        const double luminance = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
        // Luminance is compressed by s / (1 + s) and all channels are scaled by the same factor,
        // which keeps their ratios until the clamp. Grey 0.18 with average 1 gives s = 1, so 0.5
        // linear and about 0.735 after encoding. Black is handled apart to avoid dividing by zero.
        const double scaled = luminance * frame.luminanceAverage / 0.18;
        for (double& v : c) v = luminance > 0 ? linearToSrgb(v * scaled / (1 + scaled) / luminance) : 0.0;
    } else if (hdr) {
        for (double& v : c) v = linearToSrgb(v);
    }
    return c;
}

} // namespace

void TestImage::uploadTo(Texture& texture, int maxTextureSize) const {
    // RGBE bytes go up undecoded, with the exponent in the alpha channel.
    texture.upload(width, height, rgbe ? GL_RGBA8 : GL_RGB8, rgbe ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                   bytes.data(), maxTextureSize);
}

// Channels must not be negative, and the largest must stay below 2^127 or the exponent byte wraps.
std::array<unsigned char, 4> encodeRGBE(double r, double g, double b) {
    const double largest = std::max({r, g, b});
    if (largest < 1e-32) return {0, 0, 0, 0};
    int exponent = 0;
    // frexp returns a fraction in [0.5, 1), so the scale is 2^(8 - exponent) and the largest
    // mantissa lands in 128..255. For (1, 0.5, 0.25) the exponent is 1 and the scale 128, giving
    // bytes 128, 64, 32, 129.
    const double scale = std::frexp(largest, &exponent) * 256.0 / largest;
    return {static_cast<unsigned char>(r * scale), static_cast<unsigned char>(g * scale),
            static_cast<unsigned char>(b * scale), static_cast<unsigned char>(exponent + 128)};
}

std::array<double, 3> decodeRGBE(const unsigned char* rgbe) {
    if (rgbe[3] == 0) return {0, 0, 0};
    // 136 is the exponent bias of 128 plus 8 mantissa bits. The added 0.5 centres the value in the
    // step that encodeRGBE truncates: 128 with exponent 129 gives 128.5 / 128, about 1.004.
    const auto channel = [&](unsigned char m) { return m != 0 ? std::ldexp(m + 0.5, rgbe[3] - 136) : 0.0; };
    return {channel(rgbe[0]), channel(rgbe[1]), channel(rgbe[2])};
}

std::array<float, 9> yawPitchMatrix(float yaw, float pitch) {
    const float theta = (180.0f - yaw) * static_cast<float>(pi) / 180.0f;
    const float phi = pitch * static_cast<float>(pi) / 180.0f;
    const float st = std::sin(theta), ct = std::cos(theta), sp = std::sin(phi), cp = std::cos(phi);
    // The third column is where the centre of the screen looks. Yaw 0 and pitch 0 give -z, the
    // image centre; yaw 90 gives +x, a quarter of the width from the left edge; pitch 90 looks
    // straight up.
    return {ct, 0, -st, -sp * st, cp, -sp * ct, cp * st, sp, cp * ct};
}

std::vector<unsigned char> renderFrame(Shader& shader, Texture& texture, const ViewFrame& frame) {
    const int w = frame.width, h = frame.height;
    // Must stay alive until glReadPixels is done, since its destructor rebinds the previous
    // framebuffer.
    OffscreenFramebuffer target(w, h);
    glViewport(0, 0, w, h);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, w, 0, h);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    const bool toneMapped = frame.luminanceAverage != 0;
    // The variant is bound before any uniform is set, because uniforms belong to a program.
    // luminanceAverage is set only for the tone-mapped variant.
    shader.bindVariant(texture.shaderDefines() + viewDefines(frame.projection, toneMapped, false));
    texture.bind(GL_TEXTURE0);
    shader.setUniform("inSize", static_cast<float>(texture.width), static_cast<float>(texture.height));
    shader.setUniform("outSize", static_cast<float>(w), static_cast<float>(h));
    shader.setUniform("yaw", frame.yaw);
    shader.setUniform("pitch", frame.pitch);
    const std::array<float, 9> matrix = yawPitchMatrix(frame.yaw, frame.pitch);
    shader.setUniformMatrix3("yaw_pitch_mat", matrix.data());
    shader.setUniform("zoom", frame.zoom);
    shader.setUniform("exposureOffset", frame.exposureOffset);
    if (toneMapped) shader.setUniform("luminanceAverage", frame.luminanceAverage);

    // The scale acts on a vertex first, then the translation, so y becomes h - y and (0, 0) lands
    // in the top-left corner. In the other order the quad would fall below the view.
    glTranslatef(0, static_cast<float>(h), 0);
    glScalef(1, -1, 1);
    glBegin(GL_QUADS);
    const float corners[4][2] = {{0, 0},
                                 {static_cast<float>(w), 0},
                                 {static_cast<float>(w), static_cast<float>(h)},
                                 {0, static_cast<float>(h)}};
    for (const auto& corner : corners) {
        glTexCoord2f(corner[0], corner[1]);
        glVertex2f(corner[0], corner[1]);
    }
    glEnd();
    Shader::unbind();

    std::vector<unsigned char> rgba(static_cast<std::size_t>(w) * h * 4);
    // With an alignment of 8 left over from elsewhere, rows of odd width would be padded and
    // overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    THROW_ON_GL_ERROR();
    // glReadPixels delivers the bottom row first.
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(static_cast<std::size_t>(y) * w + x) * 3 + c] =
                    rgba[(static_cast<std::size_t>(h - 1 - y) * w + x) * 4 + c];
    return rgb;
}

namespace {

// The image position a screen point (p, in pixels from the top-left corner) shows, and whether it
// lies inside the picture at all.
bool viewPosition(const TestImage& image, const ViewFrame& frame, Vec2 p, Vec2* position) {
    const double outW = frame.width, outH = frame.height, inW = image.width, inH = image.height;
    // In the flat view yaw and pitch are offsets in image pixels, not degrees. The floors keep
    // pixel centres on pixel centres at zoom 1 with whole offsets: for widths 101 (screen) and 200
    // (image), p.x = 0.5 gives 0.5 - 50 + 100 = 50.5.
    if (frame.projection == 0) {
        *position = {(p.x - std::floor(outW / 2)) / frame.zoom + std::floor(inW / 2) - frame.yaw,
                     (p.y - std::floor(outH / 2)) / frame.zoom + std::floor(inH / 2) - frame.pitch};
        return position->x >= 0 && position->y >= 0 && position->x <= inW && position->y <= inH;
    }
    const std::array<float, 9> matrix = yawPitchMatrix(frame.yaw, frame.pitch);
    if (frame.projection == 1) {
        // The image width spans 360 degrees, so a screen a quarter as wide at zoom 1 sees 90
        // degrees and has a focal length of outW / 2 pixels. The upper clamp keeps the tangent of
        // the half angle finite.
        const double fieldOfView = std::clamp(outW * 360 / (inW * frame.zoom), 0.001, 179.0) * pi / 180;
        const double focalLength = outW / 2 / std::tan(fieldOfView / 2);
        *position = equirectangularPosition(rotate(matrix, {p.x - outW / 2, outH / 2 - p.y, focalLength}), image);
        return true;
    }
    // At zoom 1 one screen pixel covers the angle of one image pixel. The screen centre gives the
    // ray (0, 0, 1), as in the perspective view.
    const double longitude = (p.x - outW / 2) / frame.zoom / inW * 2 * pi;
    const double latitude = -(p.y - outH / 2) / frame.zoom / inH * pi;
    const Vec3 ray{std::cos(latitude) * std::sin(longitude), std::sin(latitude),
                   std::cos(latitude) * std::cos(longitude)};
    *position = equirectangularPosition(rotate(matrix, ray), image);
    // Past these limits the sphere would repeat. The position is written even then, which
    // supersampledFrame relies on.
    return std::abs(longitude) <= pi && std::abs(latitude) <= pi / 2;
}

// Fills a frame with colour(i, j) at every screen pixel whose centre lies inside the picture.
template <typename Colour>
std::vector<unsigned char> frameOf(const TestImage& image, const ViewFrame& frame, const Colour& colour) {
    // Zero-filled, so pixels outside the picture stay black.
    std::vector<unsigned char> rgb(static_cast<std::size_t>(frame.width) * frame.height * 3, 0);
    for (int j = 0; j < frame.height; ++j)
        for (int i = 0; i < frame.width; ++i) {
            Vec2 position{};
            if (!viewPosition(image, frame, {i + 0.5, j + 0.5}, &position)) continue;
            // Display conversion comes after the callback, so any averaging happens on undisplayed
            // values.
            const auto shown = displayed(colour(i, j, position), image, frame);
            for (int c = 0; c < 3; ++c)
                rgb[(static_cast<std::size_t>(j) * frame.width + i) * 3 + c] =
                    static_cast<unsigned char>(std::lround(std::clamp(shown[c], 0.0, 1.0) * 255));
        }
    return rgb;
}

// Length of the overlap of [a0, a1) and [b0, b1).
double overlap(double a0, double a1, double b0, double b1) {
    // For [1.2, 2.7) and pixel 2 this is 0.7; the outer max turns a gap into 0.
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

} // namespace

std::vector<unsigned char> referenceFrame(const TestImage& image, const ViewFrame& frame) {
    // Filtering crosses the seam and the poles in the spherical projections, but stops at the
    // edges of the flat one.
    return frameOf(image, frame,
                   [&](int, int, Vec2 position) { return bilinear(image, position, frame.projection != 0); });
}

std::vector<unsigned char> areaAveragedFrame(const TestImage& image, const ViewFrame& frame) {
    // A screen pixel covers 1 / zoom image pixels per side, 4 at zoom 0.25. This is true of the
    // flat view only, so the frame must use projection 0.
    const double half = 0.5 / frame.zoom;
    return frameOf(image, frame, [&](int, int, Vec2 position) {
        // Clipping to the image keeps the loops inside it; dividing by the area actually covered
        // keeps border pixels from darkening.
        const double x0 = std::max(0.0, position.x - half), x1 = std::min<double>(image.width, position.x + half);
        const double y0 = std::max(0.0, position.y - half), y1 = std::min<double>(image.height, position.y + half);
        std::array<double, 3> sum{};
        double area = 0;
        for (int y = static_cast<int>(std::floor(y0)); y < y1; ++y)
            for (int x = static_cast<int>(std::floor(x0)); x < x1; ++x) {
                // With zoom 0.25 and position.x = 5.2 the span is 3.2 to 7.2: pixel 3 weighs 0.8,
                // pixels 4 to 6 weigh 1 and pixel 7 weighs 0.2.
                const double weight = overlap(x0, x1, x, x + 1) * overlap(y0, y1, y, y + 1);
                const auto value = decodedPixel(image, x, y, false);
                for (int c = 0; c < 3; ++c) sum[c] += weight * value[c];
                area += weight;
            }
        for (double& v : sum) v = area > 0 ? v / area : 0;
        return sum;
    });
}

// samples must be at least 1, as the sum is divided by its square; 1 gives the same result as
// referenceFrame.
std::vector<unsigned char> supersampledFrame(const TestImage& image, const ViewFrame& frame, int samples) {
    return frameOf(image, frame, [&](int i, int j, Vec2) {
        std::array<double, 3> sum{};
        for (int sy = 0; sy < samples; ++sy)
            for (int sx = 0; sx < samples; ++sx) {
                Vec2 position{};
                // Two samples per side lie at 0.25 and 0.75 of the pixel. The return value is
                // ignored: a pixel whose centre is inside counts all its samples, and bilinear
                // copes with those beyond the edge.
                viewPosition(image, frame, {i + (sx + 0.5) / samples, j + (sy + 0.5) / samples}, &position);
                const auto value = bilinear(image, position, frame.projection != 0);
                for (int c = 0; c < 3; ++c) sum[c] += value[c];
            }
        for (double& v : sum) v /= samples * samples;
        return sum;
    });
}

double rmsDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    double sum = 0;
    // Only the common length is compared, so a size mismatch does not show here; compareFrames
    // reports it.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    return n > 0 ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

std::string FrameDifference::describe() const {
    std::ostringstream text;
    text << "largest difference " << largest << " at (" << x << ", " << y << ")";
    return text.str();
}

FrameDifference compareFrames(const std::vector<unsigned char>& actual, const std::vector<unsigned char>& expected,
                              int width) {
    FrameDifference result;
    for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
        const int difference = std::abs(int(actual[i]) - int(expected[i]));
        // The strict comparison keeps the first of equal differences and leaves x and y at -1 for
        // identical frames.
        if (difference > result.largest) {
            result.largest = difference;
            // Three bytes make a pixel: byte 100 at width 10 is pixel 33, so x = 3 and y = 3.
            result.x = static_cast<int>(i / 3 % static_cast<std::size_t>(width));
            result.y = static_cast<int>(i / 3 / static_cast<std::size_t>(width));
        }
    }
    // 256 is more than two bytes can differ by, so even a tolerance of 255 does not accept frames
    // of different size.
    if (actual.size() != expected.size()) result.largest = 256;
    return result;
}

void writePPM(const std::string& path, const std::vector<unsigned char>& rgb, int width, int height) {
    // Binary mode matters where text streams translate line ends, since a colour byte of 10 would
    // be expanded there.
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << width << " " << height << "\n255\n";
    file.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
}
