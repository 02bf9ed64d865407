/*
 * Turns decoding, light and comparison results into flat records of named figures, one per file.
 * Both functions give the same names in the same order whatever the input, because runBatch builds
 * the table header from empty inputs and writes the real records under it. A figure that does not
 * apply keeps its name with an empty value, so the columns stay aligned.
 */
#include "BatchFigures.h"

#include "ImageDifference.h"
#include "ImageLoad.h"
#include "SphereStatistics.h"

#include <cmath>

namespace {

using Value = FigureField::Value;

// Both arguments are evaluated before the call, so a value read through a pointer needs its own
// guard at the call site.
Value valueIf(bool given, Value value) {
    return given ? value : Value{};
}

} // namespace

FigureRecord lightFigureRecord(const std::string& file, const LoadedImage& loaded,
                               const SphereStatistics* sphere) {
    const DecodedImage& image = loaded.image;
    // A null sphere and statistics that were not computed count alike; the later reads through the
    // pointer depend on this flag.
    const bool figures = sphere && sphere->computed;
    const bool onSphere = figures && sphere->onSphere;
    const bool light = figures && sphere->light.found;
    const BrightestLight& brightest = figures ? sphere->light : BrightestLight{};
    const ExponentStatistics& exposure = loaded.statistics;
    // As the overlay: an image without lit pixels has no exposure range.
    const bool lit = loaded.isHDR && exposure.count > 0;
    // Exposure limits are powers of two: a minimum of -3 is written as 0.125. An HDR image without
    // lit pixels has lit_pixels 0 but no stops. The light's pixel position needs a found light;
    // its angles also need the image on the sphere.
    return {
        {"file", file},
        {"format", loaded.formatName},
        {"width", static_cast<long long>(image.width)},
        {"height", static_cast<long long>(image.height)},
        {"layout", layoutName(image.placement.value_or(SpherePlacement{}).layout)},
        {"hdr", loaded.isHDR},
        {"on_sphere", valueIf(figures, onSphere)},
        {"mean_luminance", valueIf(figures, figures ? sphere->meanLuminance : 0)},
        {"illuminance_up", valueIf(onSphere, figures ? sphere->illuminance : 0)},
        {"brightest_1pct_share", valueIf(onSphere, figures ? sphere->brightestPercentShare : 0)},
        {"light_azimuth", valueIf(light && onSphere, brightest.azimuthDegrees)},
        {"light_elevation", valueIf(light && onSphere, brightest.elevationDegrees)},
        {"light_x", valueIf(light, brightest.column)},
        {"light_y", valueIf(light, brightest.row)},
        {"light_peak", valueIf(light, brightest.peakLuminance)},
        {"light_share", valueIf(light && onSphere, brightest.illuminanceShare)},
        {"light_clipped", valueIf(light, brightest.looksClipped)},
        {"light_peak_pixels", valueIf(light, static_cast<long long>(brightest.peakPixels))},
        {"stops", valueIf(lit, static_cast<long long>(exposure.range))},
        {"luminance_min", valueIf(lit, std::pow(2.0, exposure.minimum))},
        {"luminance_max", valueIf(lit, std::pow(2.0, exposure.maximum))},
        {"exponent_mean", valueIf(lit, exposure.mean)},
        {"lit_pixels", valueIf(loaded.isHDR, static_cast<long long>(exposure.count))},
        {"largest_value", valueIf(loaded.isHDR, loaded.largestValue)},
    };
}

FigureRecord errorFigureRecord(const std::string& file, const std::string& reference,
                               const ImageDifference& figures) {
    const bool compared = figures.compared;
    // PSNR may be missing although the images were compared; the 0 from value_or then never
    // reaches the record.
    return {
        {"file", file},
        {"reference", reference},
        {"compared", compared},
        {"weighting", valueIf(compared, std::string(figures.solidAngleWeighted ? "sphere" : "plain"))},
        {"mae", valueIf(compared, figures.meanAbsoluteError)},
        {"rmse", valueIf(compared, figures.rootMeanSquareError)},
        {"mean_relative_error", valueIf(compared, figures.meanRelativeError)},
        {"psnr_db", valueIf(compared && figures.psnr.has_value(), figures.psnr.value_or(0))},
        {"compared_solid_angle", valueIf(compared, figures.comparedSolidAngle)},
    };
}
