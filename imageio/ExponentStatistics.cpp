#include "ExponentStatistics.h"

#include <algorithm>

// Branch-free over the raw E bytes: a black pixel (E = 0) adds nothing to the sum or the count, cannot
// raise the maximum above a counted one, and maps to 255 in E - 1, above every counted value.
void ExponentSums::add(const std::uint8_t* rgbePixels, std::size_t pixelCount) {
    std::uint32_t largest = largestE;
    std::uint32_t smallest = smallestEMinusOne;
    std::uint64_t sum = 0;
    std::uint64_t counted = 0;
    for (std::size_t i = pixelCount; i-- > 0;) {
        const std::uint32_t e = rgbePixels[i * 4 + 3];
        const std::uint32_t eMinusOne = (e - 1) & 0xFF;
        largest = e > largest ? e : largest;
        smallest = eMinusOne < smallest ? eMinusOne : smallest;
        sum += e;
        counted += e != 0;
    }
    largestE = largest;
    smallestEMinusOne = smallest;
    sumE += sum;
    count += counted;
}

void ExponentSums::add(const ExponentSums& other) {
    largestE = std::max(largestE, other.largestE);
    smallestEMinusOne = std::min(smallestEMinusOne, other.smallestEMinusOne);
    sumE += other.sumE;
    count += other.count;
}

ExponentStatistics ExponentSums::statistics() const {
    ExponentStatistics statistics;
    if (count > 0) {
        statistics.maximum = static_cast<std::int32_t>(largestE) - 128;
        statistics.minimum = static_cast<std::int32_t>(smallestEMinusOne) + 1 - 128;
    }
    statistics.range = statistics.maximum - statistics.minimum;
    // The exponent sum is an exact integer, so the mean equals that of a double accumulation.
    const auto sum = static_cast<std::int64_t>(sumE) - 128 * static_cast<std::int64_t>(count);
    statistics.mean = static_cast<double>(sum) / static_cast<double>(count);
    statistics.count = static_cast<std::int32_t>(count);
    return statistics;
}

ExponentStatistics computeExponentStatistics(const std::uint8_t* rgbePixels, std::size_t pixelCount) {
    ExponentSums sums;
    sums.add(rgbePixels, pixelCount);
    return sums.statistics();
}

ExponentStatistics computeExponentStatistics(const std::uint8_t* rgbePixels, std::size_t rowPixels,
                                             const PixelRect& rect) {
    ExponentSums sums;
    if (rect.width > 0)
        for (std::int32_t y = rect.y; y < rect.y + rect.height; ++y)
            sums.add(rgbePixels + (std::size_t(y) * rowPixels + std::size_t(rect.x)) * 4,
                     std::size_t(rect.width));
    return sums.statistics();
}

ExponentStatistics computeExponentStatistics(const DecodedImage& rgbeImage) {
    return computeExponentStatistics(rgbeImage.pixels.data(), std::size_t(rgbeImage.width),
                                     rgbeImage.dataRectOrWhole());
}

void reportExponentStatistics(const ExponentStatistics& statistics, std::ostream& out) {
    // Without a counted pixel the extremes are their starting values and the mean is 0 / 0.
    if (statistics.count == 0) {
        out << "no lit pixels: every exponent byte is 0" << std::endl;
        return;
    }
    out << "M: " << statistics.maximum << ", m: " << statistics.minimum << " -> " << statistics.range
        << " f-stops, mean: " << statistics.mean << std::endl;
}
