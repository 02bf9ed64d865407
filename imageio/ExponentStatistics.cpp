#include "ExponentStatistics.h"

ExponentStatistics computeExponentStatistics(const std::uint8_t* rgbePixels, std::size_t pixelCount) {
    // Branch-free over the raw E bytes: a black pixel (E = 0) adds nothing to the sum or the count,
    // cannot raise the maximum above a counted one, and maps to 255 in E - 1, above every counted value.
    std::uint32_t largestE = 0;
    std::uint32_t smallestEMinusOne = 255;
    std::uint64_t sumE = 0;
    std::uint64_t count = 0;
    for (std::size_t i = pixelCount; i-- > 0;) {
        const std::uint32_t e = rgbePixels[i * 4 + 3];
        const std::uint32_t eMinusOne = (e - 1) & 0xFF;
        largestE = e > largestE ? e : largestE;
        smallestEMinusOne = eMinusOne < smallestEMinusOne ? eMinusOne : smallestEMinusOne;
        sumE += e;
        count += e != 0;
    }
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

void reportExponentStatistics(const ExponentStatistics& statistics, std::ostream& out) {
    // Without a counted pixel the extremes are their starting values and the mean is 0 / 0.
    if (statistics.count == 0) {
        out << "no lit pixels: every exponent byte is 0" << std::endl;
        return;
    }
    out << "M: " << statistics.maximum << ", m: " << statistics.minimum << " -> " << statistics.range
        << " f-stops, mean: " << statistics.mean << std::endl;
}
