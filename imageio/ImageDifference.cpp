/*
 * Measures how far an image's luminance is from a reference's, direction by direction on the
 * sphere. The image with fewer pixels around supplies the grid; each of its pixels is split into
 * parts, and each part's direction is turned into the other image's frame and looked up there. The
 * mean of those lookups is compared with the grid pixel, and weighted sums gather over the whole
 * grid. Only at the end are they divided by the total weight, so a comparison without overlap
 * returns the untouched default result.
 */
#include "ImageDifference.h"

#include "PixelSphere.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The decoded linear colour of a pixel.
std::array<double, 3> linearColour(const DecodedImage& image, int x, int y) {
    // Widened to size_t before multiplying, so the offset of a pixel in a very large image does
    // not overflow int.
    const std::uint8_t* p =
        image.pixels.data() +
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)) *
            static_cast<std::size_t>(bytesPerPixel(image.layout));
    std::array<double, 3> colour{};
    // The shared exponent is biased by 128 and mantissas are eight bits, hence 136. Mantissa 128
    // with exponent 129 gives 128.5 / 128, about 1.004; exponent 0 means black.
    if (image.layout == PixelLayout::RGBE) {
        // Radiance's half step on non-zero mantissas, as the viewer decodes them.
        for (int k = 0; k < 3; ++k)
            colour[static_cast<std::size_t>(k)] =
                p[3] == 0 || p[k] == 0 ? 0.0 : std::ldexp(p[k] + 0.5, p[3] - 136);
        return colour;
    }
    // The sRGB curve for each byte, computed once.
    static const std::array<double, 256> linear = [] {
        // Byte 128, for instance, is 0.502 of full scale and becomes about 0.216 in linear light.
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

// The weights add up to 1, so 8-bit white has luminance 1, the peak used for an 8-bit reference.
double luminance(const std::array<double, 3>& c) {
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

double luminanceAt(const DecodedImage& image, int x, int y) {
    return luminance(linearColour(image, x, y));
}

// One image on the sphere.
struct Side {
    // Held by reference: the image must outlive the Side.
    const DecodedImage& image;
    PixelSphere sphere;
};

// Largest number of parts a grid pixel is split into along each side.
constexpr int largestSplit = 8;

} // namespace

ImageDifference imageDifference(const DecodedImage& image, const DecodedImage& reference, double epsilon) {
    return imageDifference(image, reference, epsilon, image.placement.value_or(SpherePlacement{}),
                           reference.placement.value_or(SpherePlacement{}));
}

ImageDifference imageDifference(const DecodedImage& image, const DecodedImage& reference, double epsilon,
                                const SpherePlacement& placement, const SpherePlacement& referencePlacement) {
    ImageDifference result;
    // The default result has compared false, which tells the caller that the zero figures mean
    // nothing.
    if (image.width <= 0 || image.height <= 0 || reference.width <= 0 || reference.height <= 0) return result;
    const Side shown{image, PixelSphere(image.width, image.height, placement)};
    const Side compared{reference, PixelSphere(reference.width, reference.height, referencePlacement)};
    // The grid is the coarser image, so that the figures do not depend on which of the two is shown.
    const bool gridIsShown = shown.sphere.pixelsAround() < compared.sphere.pixelsAround();
    const Side& grid = gridIsShown ? shown : compared;
    const Side& fine = gridIsShown ? compared : shown;
    // A ratio of 1.5 gives 2 parts a side and 4.096 gives 5, so 25 lookups a pixel. The 1e-9 keeps
    // a ratio that rounding pushed just above a whole number from gaining a part. Above a ratio of
    // 8 the parts only sample the finer image and can skip some of its pixels.
    const int split = std::clamp(
        static_cast<int>(std::ceil(fine.sphere.pixelsAround() / grid.sphere.pixelsAround() - 1e-9)), 1,
        largestSplit);
    result.solidAngleWeighted = grid.sphere.onSphere();
    // From the grid's own frame through the world to the finer image's: each image's pose turns it.
    const SpherePose& gridPose = gridIsShown ? placement.pose : referencePlacement.pose;
    const SpherePose& finePose = gridIsShown ? referencePlacement.pose : placement.pose;
    // With both poses at zero the direction is passed on unmultiplied, which adds no rounding and
    // saves work for each part.
    const bool turned = gridPose.heading || gridPose.pitch || gridPose.roll || finePose.heading ||
                        finePose.pitch || finePose.roll;
    const std::array<double, 9> toWorld = poseOrientation(gridPose), fromWorld = poseOrientation(finePose);
    std::array<double, 9> turn{};
    // Multiplies the transpose of fromWorld by toWorld, hence the index k * 3 + row. A rotation's
    // transpose is its inverse, so this undoes the finer image's orientation after applying the
    // grid's; equal poses give the identity up to rounding.
    for (std::size_t row = 0; row < 3; ++row)
        for (std::size_t column = 0; column < 3; ++column)
            for (std::size_t k = 0; k < 3; ++k)
                turn[row * 3 + column] += fromWorld[k * 3 + row] * toWorld[k * 3 + column];
    double weightSum = 0, absoluteSum = 0, squareSum = 0, relativeSum = 0, peak = 0;
    std::vector<PixelWeight> weights;
    for (int y = 0; y < grid.image.height; ++y) {
        // Refills the same vector for each row, so its storage can be reused.
        grid.sphere.rowWeights(y, weights);
        for (int x = 0; x < grid.image.width; ++x) {
            // Pixels beside a cross's faces or outside an angular map's disc weigh nothing.
            const double pixelWeight = weights[std::size_t(x)].solidAngle;
            if (pixelWeight <= 0) continue;
            double fineSum = 0;
            // Parts of the pixel on the sphere, and those of them the finer image covers (a pixel straddling
            // a cross's faces has parts on none).
            int onSphere = 0, covered = 0;
            for (int j = 0; j < split; ++j)
                for (int i = 0; i < split; ++i) {
                    // Takes the centre of each part: with a split of 2, x + 0.25 and x + 0.75.
                    const auto direction = grid.sphere.direction(x + (i + 0.5) / split, y + (j + 0.5) / split);
                    if (!direction) continue;
                    // Counted before the lookup, so that parts the finer image does not cover
                    // still lower the pixel's weight below.
                    ++onSphere;
                    const SphereDirection d = *direction;
                    const auto position = fine.sphere.positionOf(
                        turned ? SphereDirection{turn[0] * d.x + turn[1] * d.y + turn[2] * d.z,
                                                 turn[3] * d.x + turn[4] * d.y + turn[5] * d.z,
                                                 turn[6] * d.x + turn[7] * d.y + turn[8] * d.z}
                               : d);
                    if (!position) continue;
                    // A position on the far edge floors to the width itself, one past the last
                    // column, so it is clamped back into the image; rows are treated likewise.
                    const int fx = std::clamp(static_cast<int>(std::floor(position->first)), 0,
                                              fine.image.width - 1);
                    const int fy = std::clamp(static_cast<int>(std::floor(position->second)), 0,
                                              fine.image.height - 1);
                    fineSum += luminanceAt(fine.image, fx, fy);
                    ++covered;
                }
            if (covered == 0) continue;
            // If 3 of 4 parts on the sphere are covered, the pixel counts with three quarters of
            // its solid angle. At least one part is covered here, so onSphere is not 0.
            const double weight = pixelWeight * covered / onSphere;
            const double gridValue = luminanceAt(grid.image, x, y), fineValue = fineSum / covered;
            // From here a is the image and b the reference, whichever is the grid. The relative
            // error and the peak depend on this order.
            const double a = gridIsShown ? gridValue : fineValue, b = gridIsShown ? fineValue : gridValue;
            const double difference = std::abs(a - b);
            weightSum += weight;
            absoluteSum += weight * difference;
            squareSum += weight * difference * difference;
            // A positive epsilon keeps the quotient finite where the reference is black.
            relativeSum += weight * difference / (std::abs(b) + epsilon);
            // When the reference is the finer image, b is a mean over the pixel, so the peak can
            // lie below its brightest single pixel.
            peak = std::max(peak, b);
        }
    }
    // Written as a negation so that a NaN sum also returns the empty result.
    if (!(weightSum > 0)) return result;
    result.compared = true;
    result.comparedSolidAngle = weightSum;
    result.meanAbsoluteError = absoluteSum / weightSum;
    const double meanSquare = squareSum / weightSum;
    result.rootMeanSquareError = std::sqrt(meanSquare);
    result.meanRelativeError = relativeSum / weightSum;
    if (reference.layout == PixelLayout::RGB) peak = 1;
    // With peak 1, a mean squared error of 0.0001 gives 40 dB. A black reference stored as RGBE
    // has peak 0 and leaves psnr unset.
    if (peak > 0)
        result.psnr = meanSquare > 0 ? 10 * std::log10(peak * peak / meanSquare)
                                     : std::numeric_limits<double>::infinity();
    return result;
}
