/*
 * Maps layouts to short names and back through one shared table, so both directions agree, and
 * turns a pose's angles into a rotation matrix.
 */
#include "SpherePlacement.h"

#include <cmath>

namespace {

constexpr struct {
    SphereLayout layout;
    const char* name;
} layoutNames[] = {
    {SphereLayout::Equirectangular, "equirect"},
    {SphereLayout::CubeMap, "cube"},
    {SphereLayout::Cross, "cross"},
    {SphereLayout::Angular, "angular"},
    {SphereLayout::Flat, "flat"},
};

} // namespace

std::string layoutName(SphereLayout layout) {
    for (const auto& entry : layoutNames)
        if (entry.layout == layout) return entry.name;
    // Reached only by a value with no row in layoutNames: a layout added to the enum without a row
    // there would be named equirect.
    return "equirect";
}

std::optional<SphereLayout> layoutFromName(const std::string& name) {
    for (const auto& entry : layoutNames)
        if (name == entry.name) return entry.layout;
    return std::nullopt;
}

std::array<double, 9> poseOrientation(const SpherePose& pose) {
    constexpr double radiansPerDegree = 3.14159265358979323846 / 180;
    const double h = pose.heading.value_or(0) * radiansPerDegree, p = pose.pitch.value_or(0) * radiansPerDegree,
                 r = pose.roll.value_or(0) * radiansPerDegree;
    // The matrices act on column vectors: forward (0, 0, 1) becomes (sin h, 0, cos h), so heading
    // 90 faces +x.
    const std::array<double, 9> heading = {std::cos(h), 0, std::sin(h), 0, 1, 0, -std::sin(h), 0, std::cos(h)};
    const std::array<double, 9> pitch = {1, 0, 0, 0, std::cos(p), std::sin(p), 0, -std::sin(p), std::cos(p)};
    const std::array<double, 9> roll = {std::cos(r), std::sin(r), 0, -std::sin(r), std::cos(r), 0, 0, 0, 1};
    const auto multiply = [](const std::array<double, 9>& a, const std::array<double, 9>& b) {
        std::array<double, 9> product{};
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                for (int k = 0; k < 3; ++k)
                    product[std::size_t(row * 3 + column)] +=
                        a[std::size_t(row * 3 + k)] * b[std::size_t(k * 3 + column)];
        return product;
    };
    // The rightmost factor acts first, so a direction is rolled, then pitched, then turned;
    // swapping factors gives another orientation.
    return multiply(heading, multiply(pitch, roll));
}
