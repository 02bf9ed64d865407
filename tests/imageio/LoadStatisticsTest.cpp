#include "LoadStatistics.h"
#include "ImageLoad.h"
#include "LargestValue.h"
#include "ParallelRows.h"
#include "RadianceFixtures.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Noise pixels of wide exponent range, some black, some with zero mantissas, and a tie for the largest
// luminance in two far-apart rows, so that the threads' shares of the rows meet.
DecodedImage noiseImage(int width, int height) {
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.layout = PixelLayout::RGBE;
    image.pixels = PixelBuffer(std::size_t(width) * std::size_t(height) * 4);
    std::mt19937 random(7);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        const bool black = random() % 16 == 0;
        for (int c = 0; c < 3; ++c)
            image.pixels.data()[i + std::size_t(c)] = std::uint8_t(random() % 5 == 0 ? 0 : random() & 255);
        image.pixels.data()[i + 3] = black ? 0 : std::uint8_t(100 + random() % 60);
    }
    for (const auto& [x, y] : {std::pair{17, 3}, std::pair{50, height - 9}}) {
        std::uint8_t* p = image.pixels.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
        p[0] = p[1] = p[2] = 250;
        p[3] = 200;
    }
    return image;
}

// The load's one pass gives what the separate statistics give, on one thread and shared with a helper.
TEST(LoadStatistics, OnePassOnOneOrTwoThreadsMatchesTheSeparateStatistics) {
    for (const bool dataRect : {false, true}) {
        SCOPED_TRACE(dataRect ? "data rectangle" : "whole image");
        DecodedImage image = noiseImage(256, 128);
        if (dataRect) image.dataRect = PixelRect{10, 2, 200, 120};
        ParallelRows threads;
        const LoadStatistics one = computeLoadStatistics(image);
        const LoadStatistics two = computeLoadStatistics(image, &threads);
        const ExponentStatistics exponents = computeExponentStatistics(image);
        for (const LoadStatistics* statistics : {&one, &two}) {
            EXPECT_EQ(statistics->exponents.maximum, exponents.maximum);
            EXPECT_EQ(statistics->exponents.minimum, exponents.minimum);
            EXPECT_EQ(statistics->exponents.count, exponents.count);
            EXPECT_EQ(statistics->exponents.mean, exponents.mean);
            EXPECT_EQ(statistics->largestValue, largestRgbeValue(image));
            EXPECT_EQ(statistics->largestValue, 250.5 * std::ldexp(1.0, 200 - 136));
        }
        const SphereStatistics &a = one.sphere, &b = two.sphere;
        EXPECT_EQ(a.meanLuminance, b.meanLuminance);
        EXPECT_EQ(a.illuminance, b.illuminance);
        EXPECT_EQ(a.light.peakPixels, 2);
        EXPECT_EQ(b.light.peakPixels, 2);
        EXPECT_EQ(a.light.column, b.light.column);
        EXPECT_EQ(a.light.row, b.light.row);
        EXPECT_NEAR(a.brightestPercentShare, b.brightestPercentShare, 1e-12);
        EXPECT_NEAR(a.histogram.blackShare, b.histogram.blackShare, 1e-12);
        ASSERT_EQ(a.histogram.bins.size(), b.histogram.bins.size());
        EXPECT_EQ(a.histogram.firstStop, b.histogram.firstStop);
        for (std::size_t i = 0; i < a.histogram.bins.size(); ++i)
            EXPECT_NEAR(a.histogram.bins[i], b.histogram.bins[i], 1e-12) << "bin " << i;
    }
}

// Random RGBE pixels over the whole exponent range (E below 10 gives luminances too small for a normal
// float), some black, some with zero mantissas, and three pixels sharing the largest value.
DecodedImage randomImage(int width, int height, std::uint32_t seed) {
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.layout = PixelLayout::RGBE;
    image.pixels = PixelBuffer(std::size_t(width) * std::size_t(height) * 4);
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        for (int c = 0; c < 3; ++c)
            image.pixels.data()[i + std::size_t(c)] = std::uint8_t(random() % 7 == 0 ? 0 : random() & 255);
        const std::uint32_t kind = random() % 16;
        image.pixels.data()[i + 3] = std::uint8_t(kind == 0   ? 0
                                                  : kind == 1 ? 1 + random() % 12
                                                              : random() % 256);
    }
    for (int k = 0; k < 3; ++k) {
        const std::size_t at = (std::size_t(random() % unsigned(height)) * std::size_t(width) +
                                std::size_t(random() % unsigned(width))) *
                               4;
        std::uint8_t* p = image.pixels.data() + at;
        p[0] = p[1] = p[2] = p[3] = 255;
    }
    return image;
}

// The statistics worked out pixel by pixel in double precision from their definitions.
struct Reference {
    double mean = 0, illuminance = 0, largestValue = 0, peak = 0, share = 0, blackShare = 0;
    std::int64_t peakPixels = 0;
    int maximumE = -1, minimumE = 256;
    double meanE = 0;
    std::int64_t lit = 0;
    // Histogram weight by bin: the float's exponent field times 8 plus the eighth of the octave that its top
    // seven mantissa bits (taken at their middle) lie in.
    std::vector<double> bins = std::vector<double>(256 * 8);
};

Reference referenceStatistics(const DecodedImage& image) {
    constexpr double pi = 3.14159265358979323846;
    const int width = image.width, height = image.height;
    const bool sphere = width == 2 * height;
    Reference r;
    std::vector<double> upwardBins(r.bins.size());
    std::int64_t sumE = 0;
    for (int y = 0; y < height; ++y) {
        // The latitude band of the row: its solid angle per pixel and its cos-weighted part above the
        // horizon.
        const double top = std::sin(pi / 2 - pi * y / height),
                     bottom = std::sin(pi / 2 - pi * (y + 1) / height);
        const double omega = sphere ? 2 * pi / width * (top - bottom) : 4 * pi / (double(width) * height);
        const double upward =
            sphere && top > 0 ? 2 * pi / width * (top * top - std::pow(std::max(bottom, 0.0), 2)) / 2 : 0;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p =
                image.pixels.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
            const auto value = [&](int m) {
                return m == 0 || p[3] == 0 ? 0.0 : std::ldexp(m + 0.5, p[3] - 136);
            };
            const double luminance = 0.2126 * value(p[0]) + 0.7152 * value(p[1]) + 0.0722 * value(p[2]);
            r.mean += luminance * omega / (4 * pi);
            r.illuminance += luminance * upward;
            r.largestValue = std::max({r.largestValue, value(p[0]), value(p[1]), value(p[2])});
            if (luminance > r.peak) r.peakPixels = 0;
            if (luminance >= r.peak && luminance > 0) ++r.peakPixels;
            r.peak = std::max(r.peak, luminance);
            if (p[3] != 0) {
                r.maximumE = std::max(r.maximumE, int(p[3]));
                r.minimumE = std::min(r.minimumE, int(p[3]));
                sumE += p[3];
                ++r.lit;
            }
            const float single = static_cast<float>(luminance);
            std::uint32_t bits = 0;
            std::memcpy(&bits, &single, sizeof bits);
            const int exponentField = int(bits >> 23);
            const double top7 = double((bits >> 16) & 127);
            const int bin = exponentField * 8 + int(std::floor(8 * std::log2(1 + (top7 + 0.5) / 128)));
            if (exponentField == 0) r.blackShare += omega / (4 * pi);
            r.bins[std::size_t(bin)] += omega / (4 * pi);
            upwardBins[std::size_t(bin)] += luminance * upward;
        }
    }
    r.meanE = double(sumE) / double(r.lit) - 128;
    // The brightest 1 % of the sphere: whole bins from the top and the matching part of the last one.
    double remaining = 0.01;
    for (std::size_t b = r.bins.size(); b-- > 0 && remaining > 0;) {
        if (r.bins[b] <= 0) continue;
        const double taken = std::min(remaining, r.bins[b]);
        r.share += upwardBins[b] * taken / r.bins[b];
        remaining -= taken;
    }
    r.share = sphere ? r.share / r.illuminance : 0;
    return r;
}

// The load's pass (eight pixels at a time where the processor can) against the definitions, on a panorama,
// an image that is not one with a width that leaves pixels over after groups of eight, and a wide one.
TEST(LoadStatistics, MatchesAPixelByPixelReferenceOnRandomPixels) {
    const std::pair<int, int> sizes[] = {{256, 128}, {203, 77}, {2050, 1025}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const DecodedImage image = randomImage(width, height, std::uint32_t(width));
        const LoadStatistics statistics = computeLoadStatistics(image);
        const Reference reference = referenceStatistics(image);
        const SphereStatistics& sphere = statistics.sphere;
        EXPECT_EQ(statistics.exponents.maximum, reference.maximumE - 128);
        EXPECT_EQ(statistics.exponents.minimum, reference.minimumE - 128);
        EXPECT_EQ(statistics.exponents.count, reference.lit);
        EXPECT_DOUBLE_EQ(statistics.exponents.mean, reference.meanE);
        EXPECT_EQ(statistics.largestValue, reference.largestValue);
        EXPECT_NEAR(sphere.meanLuminance, reference.mean, 1e-6 * reference.mean);
        EXPECT_NEAR(sphere.illuminance, reference.illuminance, 1e-6 * reference.illuminance);
        EXPECT_NEAR(sphere.brightestPercentShare, reference.share, 1e-4);
        EXPECT_NEAR(sphere.light.peakLuminance, reference.peak, 1e-6 * reference.peak);
        EXPECT_EQ(sphere.light.peakPixels, 3);
        EXPECT_EQ(reference.peakPixels, 3);
        // Rounding the luminance to single precision may move a pixel lying on a bin's edge to the next bin.
        const double onePixel = 4.0 / (double(width) * height);
        EXPECT_NEAR(sphere.histogram.blackShare, reference.blackShare, 2 * onePixel);
        double total = sphere.histogram.blackShare;
        for (std::size_t i = 0; i < sphere.histogram.bins.size(); ++i) {
            const double stop = sphere.histogram.firstStop + double(i) / LuminanceHistogram::binsPerStop;
            const auto bin = std::size_t(std::lround((stop + 127) * LuminanceHistogram::binsPerStop));
            ASSERT_LT(bin, reference.bins.size());
            EXPECT_NEAR(sphere.histogram.bins[i], reference.bins[bin], 2 * onePixel) << "bin " << i;
            total += sphere.histogram.bins[i];
        }
        EXPECT_NEAR(total, 1, 1e-9);
    }
}

// Rows handed over in any order by two threads at once, as a decoder's threads hand them over, give what
// one pass over the finished image gives.
TEST(LoadStatistics, RowsGatheredInAnyOrderFromTwoThreads) {
    const DecodedImage image = randomImage(512, 256, 11);
    LoadStatisticsGatherer gatherer(image.width, image.height, image.dataRectOrWhole());
    const auto addRows = [&](int from, int step) {
        for (int y = from; y >= 0 && y < image.height; y += step)
            gatherer.addRows(image.pixels.data() + std::size_t(y) * std::size_t(image.width) * 4, y, 1);
    };
    EXPECT_FALSE(gatherer.complete(image));
    std::thread upper([&] { addRows(0, 2); });
    addRows(image.height - 1, -2);
    upper.join();
    ASSERT_TRUE(gatherer.complete(image));
    const LoadStatistics gathered = gatherer.finish(image), whole = computeLoadStatistics(image);
    EXPECT_EQ(gathered.exponents.mean, whole.exponents.mean);
    EXPECT_EQ(gathered.largestValue, whole.largestValue);
    EXPECT_NEAR(gathered.sphere.meanLuminance, whole.sphere.meanLuminance,
                1e-12 * whole.sphere.meanLuminance);
    EXPECT_NEAR(gathered.sphere.illuminance, whole.sphere.illuminance, 1e-12 * whole.sphere.illuminance);
    EXPECT_EQ(gathered.sphere.light.peakPixels, whole.sphere.light.peakPixels);
    EXPECT_EQ(gathered.sphere.light.column, whole.sphere.light.column);
    EXPECT_EQ(gathered.sphere.light.row, whole.sphere.light.row);
    ASSERT_EQ(gathered.sphere.histogram.bins.size(), whole.sphere.histogram.bins.size());
    for (std::size_t i = 0; i < whole.sphere.histogram.bins.size(); ++i)
        EXPECT_NEAR(gathered.sphere.histogram.bins[i], whole.sphere.histogram.bins[i], 1e-12) << "bin " << i;
}

// A RADIANCE load gathers the exposure statistics from the rows as they are decoded (on two threads for an
// image this large): the same as a pass over the decoded image. The sphere statistics are left to a worker.
TEST(LoadStatistics, RadianceLoadGathersWhatAPassOverTheImageGives) {
    constexpr int width = 2048, height = 1024;
    const TemporaryDirectory directory;
    const std::string file = directory.write(
        "panorama.hdr", fixtures::radianceHeader(fixtures::resolution(width, height)) +
                            fixtures::encodeRunLength(fixtures::makePanorama(width, height), width, height));
    const LoadedImage loaded = loadImageFile(file);
    const LoadStatistics whole = computeLoadStatistics(loaded.image);
    EXPECT_EQ(loaded.statistics.mean, whole.exponents.mean);
    EXPECT_EQ(loaded.statistics.minimum, whole.exponents.minimum);
    EXPECT_EQ(loaded.statistics.maximum, whole.exponents.maximum);
    EXPECT_EQ(loaded.statistics.count, whole.exponents.count);
    EXPECT_GT(loaded.statistics.count, 0);
    EXPECT_EQ(loaded.largestValue, whole.largestValue);
    EXPECT_GT(loaded.largestValue, 0);
}

} // namespace
