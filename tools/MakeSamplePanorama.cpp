// Writes a synthetic equirectangular RADIANCE picture: a sky gradient with a bright sun, a ground grid
// below the horizon and coloured towers around it, so that looking around and changing the exposure
// both show.
//
// Usage: make_sample_panorama OUTPUT.hdr [WIDTH]   (height = WIDTH / 2; default 2048)

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Colour {
    float r, g, b;
};

Colour operator*(Colour c, float s) {
    return {c.r * s, c.g * s, c.b * s};
}
Colour operator+(Colour a, Colour b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
Colour mix(Colour a, Colour b, float t) {
    return a * (1 - t) + b * t;
}

constexpr float pi = 3.14159265f;
constexpr float degree = pi / 180;

struct Tower {
    float longitude; // degrees
    float top;       // latitude of the top, degrees
    Colour colour;
};

const std::array<Tower, 8> towers{{
    {-150, 12, {0.9f, 0.1f, 0.1f}},
    {-105, 25, {0.9f, 0.5f, 0.1f}},
    {-60, 18, {0.9f, 0.9f, 0.1f}},
    {-15, 32, {0.1f, 0.8f, 0.2f}},
    {30, 10, {0.1f, 0.8f, 0.9f}},
    {75, 22, {0.2f, 0.3f, 0.9f}},
    {120, 15, {0.8f, 0.2f, 0.9f}},
    {165, 28, {0.9f, 0.9f, 0.9f}},
}};

// Radiance (arbitrary units; 1 is a bright sky) seen in the direction (longitude, latitude) in degrees.
Colour radiance(float longitude, float latitude) {
    for (const Tower& tower : towers) {
        float distance = std::fabs(longitude - tower.longitude);
        distance = std::min(distance, 360 - distance);
        if (distance < 2.5f && latitude > -2 && latitude < tower.top) {
            // Lit from the sun's side: the eastern half of each tower is brighter.
            const float shade = longitude > tower.longitude ? 0.35f : 0.15f;
            return tower.colour * shade;
        }
    }
    if (latitude < 0) {
        if (latitude > -0.4f) return {0.05f, 0.05f, 0.05f}; // the horizon line
        const bool meridian = std::fmod(longitude + 360 + 0.5f, 15.0f) < 1.0f;
        const bool parallel = std::fmod(-latitude + 0.5f, 10.0f) < 1.0f;
        const Colour ground{0.10f, 0.08f, 0.04f};
        return meridian || parallel ? ground * 2.5f : ground;
    }
    const float height = latitude / 90;
    Colour sky = mix({0.9f, 0.95f, 1.0f}, {0.1f, 0.25f, 0.7f}, std::sqrt(height));
    // The sun at longitude 40, latitude 30: a tiny disc thousands of times brighter than the sky.
    const float sunLongitude = 40 * degree, sunLatitude = 30 * degree;
    const float cosine =
        std::sin(latitude * degree) * std::sin(sunLatitude) +
        std::cos(latitude * degree) * std::cos(sunLatitude) * std::cos(longitude * degree - sunLongitude);
    const float angle = std::acos(std::clamp(cosine, -1.0f, 1.0f)) / degree;
    if (angle < 1.5f) return {20000, 19000, 16000};
    return sky + Colour{1.0f, 0.9f, 0.6f} * (3 * std::exp(-angle / 6));
}

// Ward's shared-exponent encoding.
std::array<std::uint8_t, 4> toRgbe(Colour c) {
    const float largest = std::max({c.r, c.g, c.b});
    if (largest < 1e-32f) return {0, 0, 0, 0};
    int exponent = 0;
    const float scale = std::frexp(largest, &exponent) * 256 / largest;
    return {static_cast<std::uint8_t>(c.r * scale), static_cast<std::uint8_t>(c.g * scale),
            static_cast<std::uint8_t>(c.b * scale), static_cast<std::uint8_t>(exponent + 128)};
}

// One component of a scanline in the new run-length encoding: runs of 4 or more equal bytes become
// (128 + count, value), the rest literal stretches of at most 128 bytes.
void encodeComponent(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& out) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t run = 1;
        while (i + run < bytes.size() && run < 127 && bytes[i + run] == bytes[i])
            ++run;
        if (run >= 4) {
            out.push_back(static_cast<std::uint8_t>(128 + run));
            out.push_back(bytes[i]);
            i += run;
            continue;
        }
        std::size_t end = i;
        while (end < bytes.size() && end - i < 128) {
            std::size_t ahead = 1;
            while (end + ahead < bytes.size() && ahead < 4 && bytes[end + ahead] == bytes[end])
                ++ahead;
            if (ahead >= 4) break;
            ++end;
        }
        out.push_back(static_cast<std::uint8_t>(end - i));
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                   bytes.begin() + static_cast<std::ptrdiff_t>(end));
        i = end;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: make_sample_panorama OUTPUT.hdr [WIDTH]\n";
        return 2;
    }
    const int width = argc > 2 ? std::atoi(argv[2]) : 2048;
    const int height = width / 2;
    if (width < 8 || width > 32767) {
        std::cerr << "WIDTH must be 8 to 32767 for run-length scanlines\n";
        return 2;
    }
    std::ofstream file(argv[1], std::ios::binary);
    file << "#?RADIANCE\n# synthetic sample panorama\nFORMAT=32-bit_rle_rgbe\n\n-Y " << height << " +X "
         << width << "\n";
    std::vector<std::vector<std::uint8_t>> components(
        4, std::vector<std::uint8_t>(static_cast<std::size_t>(width)));
    std::vector<std::uint8_t> line;
    for (int y = 0; y < height; ++y) {
        const float latitude = 90 - (y + 0.5f) * 180 / height;
        for (int x = 0; x < width; ++x) {
            const float longitude = (x + 0.5f) * 360 / width - 180;
            const auto rgbe = toRgbe(radiance(longitude, latitude));
            for (std::size_t c = 0; c < 4; ++c)
                components[c][static_cast<std::size_t>(x)] = rgbe[c];
        }
        line = {2, 2, static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width & 255)};
        for (const auto& component : components)
            encodeComponent(component, line);
        file.write(reinterpret_cast<const char*>(line.data()), static_cast<std::streamsize>(line.size()));
    }
    if (!file.flush()) {
        std::cerr << "cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
