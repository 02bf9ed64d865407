#include "SphereStatisticsWorker.h"

#include "ExponentStatistics.h"
#include "ExposureStatistics.h"
#include "LargestValue.h"
#include "RadianceFixtures.h"
#include "SphereStatistics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// A noisy panorama with a bright spot (the brightest light) and, optionally, rows and columns outside
// a data rectangle left black.
std::shared_ptr<DecodedImage> panorama(int width, int height, bool withDataRect) {
    auto image = std::make_shared<DecodedImage>();
    image->width = width;
    image->height = height;
    image->layout = PixelLayout::RGBE;
    const std::vector<std::uint8_t> rgbe = fixtures::makePanorama(width, height);
    image->pixels = PixelBuffer(rgbe.size());
    std::memcpy(image->pixels.data(), rgbe.data(), rgbe.size());
    for (int y = height / 4; y < height / 4 + 3; ++y)
        for (int x = width / 3; x < width / 3 + 4; ++x) {
            std::uint8_t* p =
                image->pixels.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
            p[0] = p[1] = p[2] = 240;
            p[3] = 150;
        }
    if (withDataRect) {
        const PixelRect rect{width / 8, height / 8, width / 2, height / 2};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (y < rect.y || y >= rect.y + rect.height || x < rect.x || x >= rect.x + rect.width)
                    std::memset(image->pixels.data() +
                                    (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4,
                                0, 4);
        image->dataRect = rect;
    }
    return image;
}

void expectSameStatistics(const SphereStatistics& a, const SphereStatistics& b) {
    EXPECT_TRUE(a.computed);
    EXPECT_EQ(a.onSphere, b.onSphere);
    EXPECT_EQ(a.meanLuminance, b.meanLuminance);
    EXPECT_EQ(a.illuminance, b.illuminance);
    EXPECT_EQ(a.brightestPercentShare, b.brightestPercentShare);
    EXPECT_EQ(a.histogram.firstStop, b.histogram.firstStop);
    EXPECT_EQ(a.histogram.bins, b.histogram.bins);
    EXPECT_EQ(a.histogram.blackShare, b.histogram.blackShare);
    EXPECT_TRUE(a.light.found);
    EXPECT_EQ(a.light.peakPixels, b.light.peakPixels);
    EXPECT_EQ(a.light.column, b.light.column);
    EXPECT_EQ(a.light.row, b.light.row);
    EXPECT_EQ(a.light.solidAngle, b.light.solidAngle);
    EXPECT_EQ(a.light.illuminanceShare, b.light.illuminanceShare);
}

// Computed on the worker, in steps that look at the cancel flag, the statistics are those of one pass over
// the image, in each layout (whole rows weighing alike, or pixel by pixel) and with a data rectangle.
TEST(SphereStatisticsWorker, GivesWhatAPassOverTheImageGives) {
    const struct {
        std::string name;
        int width, height;
        bool dataRect;
        SphereLayout layout;
    } cases[] = {
        {"2:1 panorama", 1024, 512, false, SphereLayout::Equirectangular},
        {"2:1 panorama with data rectangle", 1024, 512, true, SphereLayout::Equirectangular},
        {"cube map", 128, 768, false, SphereLayout::CubeMap},
        {"flat picture", 900, 300, false, SphereLayout::Flat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<DecodedImage> image = panorama(c.width, c.height, c.dataRect);
        SpherePlacement placement;
        placement.layout = c.layout;
        const SphereStatistics expected = computeSphereStatistics(*image, placement);
        const SphereStatisticsWorker worker(image, placement);
        const SphereStatistics* statistics = worker.wait();
        ASSERT_NE(statistics, nullptr);
        EXPECT_TRUE(worker.finished());
        EXPECT_EQ(worker.statistics(), statistics);
        expectSameStatistics(*statistics, expected);
    }
}

// The worker shares the pixels while it needs them only: done, or destroyed early (the image released
// while its statistics compute), it holds them no more.
TEST(SphereStatisticsWorker, LetsGoOfThePixels) {
    {
        std::weak_ptr<DecodedImage> pixels;
        {
            std::shared_ptr<DecodedImage> image = panorama(512, 256, false);
            pixels = image;
            const SphereStatisticsWorker worker(std::move(image), SpherePlacement{});
            ASSERT_NE(worker.wait(), nullptr);
            EXPECT_TRUE(pixels.expired()) << "still held once the statistics are done";
        }
    }
    // Destroyed at once, a large image's worker stops part-way (or has just finished): either way it
    // returns, and the pixels go with it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::shared_ptr<DecodedImage> image = panorama(4096, 2048, false);
        const std::weak_ptr<DecodedImage> pixels = image;
        { const SphereStatisticsWorker worker(std::move(image), SpherePlacement{}); }
        EXPECT_TRUE(pixels.expired());
    }
}

// The exposure statistics gathered from rows in any order equal the separate passes over the image.
TEST(ExposureStatistics, RowsInAnyOrderGiveTheSeparatePasses) {
    for (const bool dataRect : {false, true}) {
        SCOPED_TRACE(dataRect ? "with data rectangle" : "whole image");
        const std::shared_ptr<DecodedImage> image = panorama(645, 320, dataRect);
        const ExponentStatistics exponents = computeExponentStatistics(*image);
        const double largest = largestRgbeValue(*image);
        ExposureStatisticsGatherer gatherer(image->width, image->height);
        for (const int first : {200, 0, 100, 300})
            gatherer.addRows(image->pixels.data() + std::size_t(first) * std::size_t(image->width) * 4, first,
                             std::min(100, image->height - first));
        EXPECT_TRUE(gatherer.complete(*image));
        for (const ExposureStatistics& statistics : {gatherer.finish(), computeExposureStatistics(*image)}) {
            EXPECT_EQ(statistics.exponents.count, exponents.count);
            EXPECT_EQ(statistics.exponents.mean, exponents.mean);
            EXPECT_EQ(statistics.exponents.minimum, exponents.minimum);
            EXPECT_EQ(statistics.exponents.maximum, exponents.maximum);
            EXPECT_EQ(statistics.largestValue, largest);
        }
        ExposureStatisticsGatherer partial(image->width, image->height);
        partial.addRows(image->pixels.data(), 0, 100);
        EXPECT_FALSE(partial.complete(*image));
    }
}

} // namespace

namespace {

// Pixels the figures cannot be computed from (a data rectangle of negative height makes the gatherer's
// row table impossibly large: std::length_error, not std::bad_alloc): the worker ends without figures
// instead of ending the process.
TEST(SphereStatisticsWorker, FailureOtherThanMemoryEndsWithoutFigures) {
    const std::shared_ptr<DecodedImage> image = panorama(64, 32, false);
    image->dataRect = PixelRect{0, 0, 64, -2};
    SphereStatisticsWorker worker(image, SpherePlacement{});
    EXPECT_EQ(worker.wait(), nullptr);
    EXPECT_TRUE(worker.finished());
}

} // namespace
