// A float TIFF and a 16-bit PNG draw, through the real widget, the same picture as the same values in
// an OpenEXR file: their samples reach the card as the linear light they hold, not as bytes cut from
// them.
#include "ViewerTestWindow.h"

#include "ExrFileWriter.h"
#include "LibraryImageWriters.h"
#include "SrgbReference.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using DeepFormatsRendering = ViewerWindowTest;

constexpr int width = 64, height = 32;

void writeFloatExr(const QString& path, const std::vector<float>& rgb) {
    exrfixtures::Layout layout;
    layout.type = Imf::FLOAT;
    layout.dataWindow = layout.displayWindow = Imath::Box2i({0, 0}, {width - 1, height - 1});
    exrfixtures::writeExr(path.toStdString(), layout, rgb);
}

// The largest difference of any channel of any pixel between two frames of the same size.
int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

// Pixels of the frame brighter than a dark grey: the picture is there, not a black window.
int litPixels(const QImage& frame) {
    int count = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            count += qGray(frame.pixel(x, y)) > 40;
    return count;
}

TEST_F(DeepFormatsRendering, FloatTiffAndSixteenBitPngDrawLikeTheSameValuesInOpenExr) {
    // Float values from 1/64 to 4 with colour; 16-bit values whose linear light the EXR holds as floats.
    std::vector<float> floats;
    std::vector<std::uint16_t> png16;
    std::vector<float> png16Linear;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                floats.push_back(
                    float(std::ldexp(1.0 + 0.2 * c, (x + y) / 12 - 6) * (1 + 0.3 * std::sin(x + c))));
                const auto value =
                    std::uint16_t(std::lround(65535 * (0.1 + 0.9 * ((x * 37 + y * 11 + c * 5) % 97) / 96.0)));
                png16.push_back(value);
                png16Linear.push_back(float(reference::srgbDecoded(value / 65535.0)));
            }
    fixtures::TiffParameters tiff;
    tiff.width = width;
    tiff.height = height;
    tiff.bits = 32;
    tiff.sampleFormat = SAMPLEFORMAT_IEEEFP;
    tiff.compression = COMPRESSION_ADOBE_DEFLATE;
    tiff.predictor = PREDICTOR_FLOATINGPOINT;
    fixtures::writeTiff(path("float.tif").toStdString(), {{tiff, fixtures::bytesOf(floats)}});
    writeFloatExr(path("float.exr"), floats);
    fixtures::PngParameters png;
    png.width = width;
    png.height = height;
    png.bitDepth = 16;
    fixtures::writePng(path("deep.png").toStdString(), png, fixtures::bytesOf(png16));
    writeFloatExr(path("deep.exr"), png16Linear);

    for (const auto& [file, twin] :
         {std::pair{"float.tif", "float.exr"}, std::pair{"deep.png", "deep.exr"}}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(loadAndWait({path(twin)}));
        const QImage expected = frame();
        ASSERT_TRUE(loadAndWait({path(file)}));
        const QImage shown = frame();
        ASSERT_EQ(shown.size(), expected.size());
        EXPECT_GT(litPixels(expected), expected.width() * expected.height() / 10);
        // One display step: the two readers may round a value to RGBE on either side of a step.
        EXPECT_LE(largestDifference(shown, expected), 1);
    }
}

} // namespace
