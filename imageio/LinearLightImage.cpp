#include "LinearLightImage.h"

#include "FloatToRgbe.h"
#include "FormatString.h"
#include "IccProfile.h"
#include "ParallelRows.h"

#include <algorithm>
#include <thread>
#include <vector>

LinearLightImage::LinearLightImage(int width, int height) {
    image.width = width;
    image.height = height;
    image.layout = PixelLayout::RGBE;
    image.pixels = PixelBuffer(std::size_t(width) * std::size_t(height) * 4);
}

void LinearLightImage::store(const float* rgbx, int x, int y, std::size_t count, std::size_t negative) {
    floatToRgbe(rgbx, count, image.pixels.data() + (std::size_t(y) * std::size_t(image.width) + x) * 4);
    if (negative) negativeComponents.fetch_add(negative, std::memory_order_relaxed);
}

DecodedImage LinearLightImage::finish(const std::string& decoded, const ColourEncoding& encoding) {
    const bool absolute = encoding.transfer == TransferCurve::Pq || encoding.transfer == TransferCurve::Hlg;
    return finishWith(
        formatString("%s, %s: converted to linear Rec.709%s", decoded, describeEncoding(encoding),
                     absolute ? formatString(" (%d cd/m² at 1.0)", int(referenceWhiteNits)) : std::string()));
}

DecodedImage LinearLightImage::finish(const std::string& decoded, const IccToLinearRec709& profile) {
    return finishWith(decoded + ", " + appliedIccProfileNote(profile));
}

DecodedImage LinearLightImage::finishWith(std::string note) {
    image.notes.push_back(std::move(note));
    if (const std::size_t negative = negativeComponents.load())
        image.notes.push_back(formatString("%d negative components (colours outside the Rec.709 gamut) "
                                           "clamped to 0",
                                           negative));
    return std::move(image);
}

namespace {

using RowConversion = std::function<std::size_t(const std::uint16_t* codes, std::size_t count, float* rgbx)>;

void storeConvertedRows(const std::uint8_t* rows, std::size_t rowStride, int channels, int sampleBytes,
                        const RowConversion& conversion, LinearLightImage& image,
                        const DecodeControl& control) {
    const int width = image.width(), height = image.height();
    // Two threads share the rows; the calling one reports the progress, either one stops on a cancel.
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> rowsDone{0};
    const auto convert = [&](int firstRow, int rowCount) {
        control.rowsDone(std::this_thread::get_id() == caller ? rowsDone.load() : 0,
                         std::this_thread::get_id() == caller ? height : 0);
        std::vector<float> rgbx(std::size_t(width) * 4);
        std::vector<std::uint16_t> widened(sampleBytes == 1 ? std::size_t(width) * channels : 0);
        for (int y = firstRow; y < firstRow + rowCount; ++y) {
            const std::uint8_t* row = rows + std::size_t(y) * rowStride;
            const std::uint16_t* codes = reinterpret_cast<const std::uint16_t*>(row);
            if (sampleBytes == 1) {
                std::copy(row, row + widened.size(), widened.begin());
                codes = widened.data();
            }
            const std::size_t negative = conversion(codes, std::size_t(width), rgbx.data());
            image.store(rgbx.data(), 0, y, std::size_t(width), negative);
        }
        rowsDone += rowCount;
    };
    ParallelRows threads;
    threads.run(height, convert, [] {});
    control.rowsDone(height, height);
}

} // namespace

void storeCodeRows(const std::uint8_t* rows, std::size_t rowStride, int channels, int sampleBytes,
                   const LinearRec709Converter& converter, LinearLightImage& image,
                   const DecodeControl& control) {
    storeConvertedRows(
        rows, rowStride, channels, sampleBytes,
        [&](const std::uint16_t* codes, std::size_t count, float* rgbx) {
            return converter.fromCodes(codes, channels, count, rgbx);
        },
        image, control);
}

void storeCodeRows(const std::uint8_t* rows, std::size_t rowStride, int channels, int sampleBytes,
                   int largestCode, const IccToLinearRec709& profile, LinearLightImage& image,
                   const DecodeControl& control) {
    storeConvertedRows(
        rows, rowStride, channels, sampleBytes,
        [&](const std::uint16_t* codes, std::size_t count, float* rgbx) {
            return profile.fromCodes(codes, channels, count, largestCode, rgbx);
        },
        image, control);
}

std::string storedAsIsNote(const std::string& decoded, const ColourEncoding& encoding) {
    return decoded + ", " + describeEncoding(encoding);
}
