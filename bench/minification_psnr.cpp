// Picture quality of zoomed-out views of real panoramas: PSNR of the viewer shader's frame against
// a perfectly filtered CPU reference, beside the PSNR of point sampling (one bilinear sample per
// screen pixel, the picture without texture levels). Reads real JPEG panoramas from the shared test
// data; prints one line per measurement. Needs a display (Xvfb is fine).
#include "BenchSupport.h"
#include "JpegDecoder.h"
#include "Shader.h"
#include "TestDataPath.h"
#include "Texture.h"
#include "ViewRendering.h"

#include <GL/glew.h>

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

double psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    const double rms = rmsDifference(a, b);
    return 20 * std::log10(255.0 / std::max(rms, 1e-9));
}

TestImage loadJpeg(const std::string& path) {
    const DecodedImage decoded = decodeJpegImage(path);
    TestImage image{decoded.width, decoded.height, false, {}};
    image.bytes.assign(decoded.pixels.data(), decoded.pixels.data() + decoded.pixels.size());
    return image;
}

// The photo in linear light as RADIANCE RGBE bytes: what the shader shows of it with exposure 0 and
// no tone mapping is the photo again.
TestImage linearRgbe(const TestImage& photo) {
    std::vector<double> toLinear(256);
    for (int v = 0; v < 256; ++v) {
        const double c = v / 255.0;
        toLinear[static_cast<std::size_t>(v)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    TestImage image{photo.width, photo.height, true, {}};
    image.bytes.reserve(static_cast<std::size_t>(photo.width) * photo.height * 4);
    for (std::size_t i = 0; i < photo.bytes.size(); i += 3) {
        const auto texel = encodeRGBE(toLinear[photo.bytes[i]], toLinear[photo.bytes[i + 1]], toLinear[photo.bytes[i + 2]]);
        image.bytes.insert(image.bytes.end(), texel.begin(), texel.end());
    }
    return image;
}

// Nearest-neighbour enlargement to width x height: the same content with its fine detail, at the size
// of the largest panoramas.
TestImage enlarged(const TestImage& photo, int width, int height) {
    TestImage image{width, height, false, std::vector<unsigned char>(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::copy_n(photo.pixel(static_cast<int>(static_cast<long long>(x) * photo.width / width),
                                    static_cast<int>(static_cast<long long>(y) * photo.height / height)),
                        3, image.bytes.begin() + (static_cast<std::ptrdiff_t>(y) * width + x) * 3);
    return image;
}

void report(const char* what, Shader& shader, const TestImage& image, const ViewFrame& frame,
            const std::vector<unsigned char>& reference) {
    Texture texture;
    image.uploadTo(texture, 16384);
    const double filtered = psnr(renderFrame(shader, texture, frame), reference);
    const double pointSampled = psnr(referenceFrame(image, frame), reference);
    std::printf("%-75s shader %.1f dB, point-sampled %.1f dB\n", what, filtered, pointSampled);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const BenchGLContext context;
    if (!context.ready()) return 1;
    Shader shader("viewer", "");
    const std::string directory = sharedTestData() + "/real-jpg/";
    const int viewWidth = 960, viewHeight = 540;

    for (const char* name : {"psv_hospital_6080x3040_gpano.jpeg", "psv_livingroom_8000x4000.jpeg"}) {
        const TestImage photo = loadJpeg(directory + name);
        ViewFrame flat;
        flat.width = viewWidth;
        flat.height = viewHeight;
        flat.zoom = std::min(float(viewWidth) / float(photo.width), float(viewHeight) / float(photo.height));
        flat.exposureOffset = INFINITY;
        report((std::string(name) + ", flat view at the minimum zoom").c_str(), shader, photo, flat,
               areaAveragedFrame(photo, flat));
        const TestImage hdr = linearRgbe(photo);
        flat.exposureOffset = 0;
        report((std::string(name) + " as linear RGBE, flat view").c_str(), shader, hdr, flat,
               areaAveragedFrame(hdr, flat));
    }

    // The start view (projection 1, 120 degrees across) of 8192 x 4096 panoramas.
    for (const char* name : {"psv_livingroom_8000x4000.jpeg", "psv_sun_galaxynexus_4000x2000.jpg"}) {
        const TestImage large = enlarged(loadJpeg(directory + name), 8192, 4096);
        ViewFrame start;
        start.width = viewWidth;
        start.height = viewHeight;
        start.projection = 1;
        start.zoom = float(viewWidth) / (8192.0f / 3.0f);
        start.exposureOffset = INFINITY;
        report((std::string(name) + " enlarged to 8192x4096, start view, 8x8 supersampled").c_str(), shader, large,
               start, supersampledFrame(large, start, 8));
    }
    return 0;
}
