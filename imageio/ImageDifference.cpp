#include "ImageDifference.h"

#include "PixelSphere.h"

#include <array>
#include <cmath>
#include <limits>

namespace {

// The decoded linear colour of a pixel.
std::array<double, 3> linearColour(const DecodedImage& image, int x, int y) {
    const std::uint8_t* p =
        image.pixels.data() +
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)) *
            static_cast<std::size_t>(bytesPerPixel(image.layout));
    std::array<double, 3> colour{};
    if (image.layout == PixelLayout::RGBE) {
        // Radiance's half step on non-zero mantissas, as the viewer decodes them.
        for (int k = 0; k < 3; ++k)
            colour[static_cast<std::size_t>(k)] =
                p[3] == 0 || p[k] == 0 ? 0.0 : std::ldexp(p[k] + 0.5, p[3] - 136);
        return colour;
    }
    // The sRGB curve for each byte, computed once.
    static const std::array<double, 256> linear = [] {
        std::array<double, 256> table{};
        for (std::size_t i = 0; i < table.size(); ++i) {
            const double v = static_cast<double>(i) / 255.0;
            table[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        return table;
    }();
    for (std::size_t k = 0; k < 3; ++k)
        colour[k] = linear[p[k]];
    return colour;
}

double luminance(const std::array<double, 3>& c) {
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

} // namespace

ImageDifference imageDifference(const DecodedImage& image, const DecodedImage& reference, double epsilon) {
    return imageDifference(image, reference, epsilon, image.placement.value_or(SpherePlacement{}));
}

ImageDifference imageDifference(const DecodedImage& image, const DecodedImage& reference, double epsilon,
                                const SpherePlacement& placement) {
    ImageDifference result;
    if (image.width <= 0 || image.height <= 0 || reference.width <= 0 || reference.height <= 0) return result;
    const PixelSphere sphere(image.width, image.height, placement);
    result.solidAngleWeighted = sphere.onSphere();
    const bool bytes = image.layout == PixelLayout::RGB && reference.layout == PixelLayout::RGB;
    double weightSum = 0, absoluteSum = 0, squareSum = 0, relativeSum = 0, byteSquareSum = 0;
    for (int y = 0; y < image.height; ++y) {
        const double v = (y + 0.5) / image.height;
        const int referenceY = std::min(static_cast<int>(v * reference.height), reference.height - 1);
        for (int x = 0; x < image.width; ++x) {
            // Pixels beside a cross's faces or outside an angular map's disc weigh nothing.
            const double weight = result.solidAngleWeighted ? sphere.weight(x, y).solidAngle : 1.0;
            if (weight <= 0) continue;
            const double u = (x + 0.5) / image.width;
            const int referenceX = std::min(static_cast<int>(u * reference.width), reference.width - 1);
            const double a = luminance(linearColour(image, x, y));
            const double b = luminance(linearColour(reference, referenceX, referenceY));
            const double difference = std::abs(a - b);
            weightSum += weight;
            absoluteSum += weight * difference;
            squareSum += weight * difference * difference;
            relativeSum += weight * difference / (std::abs(b) + epsilon);
            if (bytes) {
                const std::uint8_t* p =
                    image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 3;
                const std::uint8_t* q =
                    reference.pixels.data() +
                    (static_cast<std::size_t>(referenceY) * reference.width + referenceX) * 3;
                double channels = 0;
                for (int k = 0; k < 3; ++k)
                    channels += (p[k] - q[k]) * static_cast<double>(p[k] - q[k]);
                byteSquareSum += weight * channels / 3;
            }
        }
    }
    result.meanAbsoluteError = absoluteSum / weightSum;
    result.rootMeanSquareError = std::sqrt(squareSum / weightSum);
    result.meanRelativeError = relativeSum / weightSum;
    if (bytes) {
        const double meanSquare = byteSquareSum / weightSum;
        result.psnr = meanSquare > 0 ? 10 * std::log10(255.0 * 255.0 / meanSquare)
                                     : std::numeric_limits<double>::infinity();
    }
    return result;
}
