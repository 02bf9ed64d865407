// Transfer curves as ITU-R BT.2100 (PQ, HLG), BT.709 and IEC 61966-2-1 (sRGB) define them; primaries
// converted through CIE XYZ.
#include "LinearRec709.h"

#include <array>
#include <cmath>

namespace {

using Matrix = std::array<double, 9>;

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix product{};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            for (int k = 0; k < 3; ++k)
                product[3 * row + column] += a[3 * row + k] * b[3 * k + column];
    return product;
}

Matrix inverse(const Matrix& m) {
    const double a = m[4] * m[8] - m[5] * m[7];
    const double b = m[5] * m[6] - m[3] * m[8];
    const double c = m[3] * m[7] - m[4] * m[6];
    const double determinant = m[0] * a + m[1] * b + m[2] * c;
    const Matrix adjugate = {a, m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                             b, m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                             c, m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
    Matrix result{};
    for (int i = 0; i < 9; ++i)
        result[i] = adjugate[i] / determinant;
    return result;
}

std::array<double, 3> xyz(const double (&xy)[2]) {
    return {xy[0] / xy[1], 1.0, (1 - xy[0] - xy[1]) / xy[1]};
}

// RGB to XYZ with the white point at Y = 1.
Matrix rgbToXyz(const Chromaticities& c) {
    const auto r = xyz(c.red), g = xyz(c.green), b = xyz(c.blue), w = xyz(c.white);
    const Matrix columns = {r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]};
    const Matrix inverted = inverse(columns);
    Matrix scaled = columns;
    for (int column = 0; column < 3; ++column) {
        const double s =
            inverted[3 * column] * w[0] + inverted[3 * column + 1] * w[1] + inverted[3 * column + 2] * w[2];
        for (int row = 0; row < 3; ++row)
            scaled[3 * row + column] *= s;
    }
    return scaled;
}

// The Bradford chromatic adaptation from one white to another, in XYZ.
Matrix bradford(const double (&from)[2], const double (&to)[2]) {
    const Matrix cone = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
    const auto source = xyz(from), destination = xyz(to);
    Matrix gain{};
    for (int i = 0; i < 3; ++i) {
        const double s = cone[3 * i] * source[0] + cone[3 * i + 1] * source[1] + cone[3 * i + 2] * source[2];
        const double d = cone[3 * i] * destination[0] + cone[3 * i + 1] * destination[1] +
                         cone[3 * i + 2] * destination[2];
        gain[4 * i] = d / s;
    }
    return multiply(inverse(cone), multiply(gain, cone));
}

double srgbLight(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double bt709Light(double v) {
    return v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1 / 0.45);
}
double pqNits(double v) {
    constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128;
    constexpr double c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
    const double p = std::pow(v, 1 / m2);
    return 10000 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
}
// Scene light from 0 to 1.
double hlgSceneLight(double v) {
    constexpr double a = 0.17883277, b = 1 - 4 * a, c = 0.55991073;
    return v <= 0.5 ? v * v / 3 : (std::exp((v - c) / a) + b) / 12;
}

// HLG's reference display: 1000 cd/m² peak, system gamma 1.2.
constexpr double hlgPeakNits = 1000;
constexpr double hlgSystemGamma = 1.2;

} // namespace

LinearRec709Converter::LinearRec709Converter(const ColourEncoding& encoding, int largestCode)
    : transfer(encoding.transfer), exponent(encoding.exponent) {
    const Chromaticities rec709 = rec709Chromaticities();
    const Matrix source = rgbToXyz(encoding.primaries);
    const Matrix adapted = multiply(bradford(encoding.primaries.white, rec709.white), source);
    const Matrix combined = multiply(inverse(rgbToXyz(rec709)), adapted);
    identity = true;
    for (int i = 0; i < 9; ++i) {
        toRec709[i] = combined[i];
        if (std::abs(combined[i] - (i % 4 == 0 ? 1 : 0)) > 1e-6) identity = false;
    }
    for (int i = 0; i < 3; ++i)
        luminance[i] = source[3 + i];
    if (largestCode > 0) {
        codeLight.resize(std::size_t(largestCode) + 1);
        for (int code = 0; code <= largestCode; ++code)
            codeLight[std::size_t(code)] = light(float(code) / float(largestCode));
    }
}

float LinearRec709Converter::light(float signal) const {
    const double v = signal;
    // The relative curves extend to negative values by symmetry (extended-range float signals).
    const double magnitude = std::abs(v);
    const double sign = v < 0 ? -1 : 1;
    switch (transfer) {
    case TransferCurve::Srgb:
        return float(sign * srgbLight(magnitude));
    case TransferCurve::Bt709:
        return float(sign * bt709Light(magnitude));
    case TransferCurve::Linear:
        return signal;
    case TransferCurve::Pq:
        return float(pqNits(std::min(std::max(v, 0.0), 1.0)) / referenceWhiteNits);
    case TransferCurve::Hlg:
        return float(hlgSceneLight(std::min(std::max(v, 0.0), 1.0)));
    case TransferCurve::Power:
        return float(sign * std::pow(magnitude, exponent));
    }
    return signal;
}

std::size_t LinearRec709Converter::finish(float* rgbx, std::size_t count) const {
    if (transfer == TransferCurve::Hlg)
        for (std::size_t i = 0; i < count; ++i) {
            // The reference OOTF: scene light to display light by the luminance to the system gamma.
            float* p = rgbx + 4 * i;
            const double y = luminance[0] * p[0] + luminance[1] * p[1] + luminance[2] * p[2];
            const float scale =
                y > 0 ? float(hlgPeakNits / referenceWhiteNits * std::pow(y, hlgSystemGamma - 1)) : 0.0f;
            p[0] *= scale;
            p[1] *= scale;
            p[2] *= scale;
        }
    std::size_t negative = 0;
    if (identity) {
        for (std::size_t i = 0; i < count; ++i)
            negative += (rgbx[4 * i] < 0) + (rgbx[4 * i + 1] < 0) + (rgbx[4 * i + 2] < 0);
        return negative;
    }
    float m[9];
    for (int k = 0; k < 9; ++k)
        m[k] = float(toRec709[k]);
    for (std::size_t i = 0; i < count; ++i) {
        float* p = rgbx + 4 * i;
        const float r = p[0], g = p[1], b = p[2];
        p[0] = m[0] * r + m[1] * g + m[2] * b;
        p[1] = m[3] * r + m[4] * g + m[5] * b;
        p[2] = m[6] * r + m[7] * g + m[8] * b;
        negative += (p[0] < 0) + (p[1] < 0) + (p[2] < 0);
    }
    return negative;
}

std::size_t LinearRec709Converter::fromCodes(const std::uint16_t* codes, int channels, std::size_t count,
                                             float* rgbx) const {
    const std::size_t largest = codeLight.size() - 1;
    const float* table = codeLight.data();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t* pixel = codes + i * std::size_t(channels);
        rgbx[4 * i] = table[std::min<std::size_t>(pixel[0], largest)];
        rgbx[4 * i + 1] = table[std::min<std::size_t>(pixel[1], largest)];
        rgbx[4 * i + 2] = table[std::min<std::size_t>(pixel[2], largest)];
        rgbx[4 * i + 3] = 0;
    }
    return finish(rgbx, count);
}

std::size_t LinearRec709Converter::fromSignals(const float* signals, int channels, std::size_t count,
                                               float* rgbx) const {
    for (std::size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c)
            rgbx[4 * i + c] = light(signals[i * std::size_t(channels) + c]);
        rgbx[4 * i + 3] = 0;
    }
    return finish(rgbx, count);
}
