#include "LinearLight.h"

#include <ImfChromaticities.h>

#include <cmath>
#include <stdexcept>

namespace {

ColourMatrix fromImath(const Imath::M44f& rowVectorMatrix) {
    // Imath multiplies row vectors: v' = v M, so the matrix here is M's transpose.
    ColourMatrix matrix{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            matrix.m[i][j] = rowVectorMatrix[j][i];
            if (!std::isfinite(matrix.m[i][j])) throw std::invalid_argument("degenerate chromaticities");
        }
    return matrix;
}

} // namespace

float srgbToLinear(float encoded) {
    return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

std::vector<float> linearTable(int bits, Transfer transfer) {
    const std::uint32_t largest = (std::uint32_t(1) << bits) - 1;
    std::vector<float> table(std::size_t(largest) + 1);
    for (std::uint32_t value = 0; value <= largest; ++value) {
        const double encoded = double(value) / largest;
        table[value] = transfer.kind == Transfer::Kind::Srgb ? srgbToLinear(float(encoded))
                                                             : float(std::pow(encoded, transfer.exponent));
    }
    return table;
}

std::optional<ColourMatrix> rec709From(const Chromaticities& primaries) {
    const Imf::Chromaticities rec709;
    const auto point = [](const std::array<float, 2>& xy) { return Imath::V2f(xy[0], xy[1]); };
    const Imf::Chromaticities file(point(primaries.red), point(primaries.green), point(primaries.blue),
                                   point(primaries.white));
    const auto same = [](const Imath::V2f& a, const Imath::V2f& b) {
        return std::abs(a.x - b.x) < 1e-3f && std::abs(a.y - b.y) < 1e-3f;
    };
    if (same(file.red, rec709.red) && same(file.green, rec709.green) && same(file.blue, rec709.blue) &&
        same(file.white, rec709.white))
        return std::nullopt;
    for (const Imath::V2f& xy : {file.red, file.green, file.blue, file.white})
        if (!(xy.y > 0) || !std::isfinite(xy.x) || !std::isfinite(xy.y))
            throw std::invalid_argument("degenerate chromaticities");
    return fromImath(Imf::RGBtoXYZ(file, 1) * Imf::XYZtoRGB(rec709, 1));
}

ColourMatrix rec709FromXyz() {
    return fromImath(Imf::XYZtoRGB(Imf::Chromaticities(), 1));
}

void applyToRows(const ColourMatrix& matrix, float* rgbx, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        matrix.apply(rgbx + 4 * i);
}
