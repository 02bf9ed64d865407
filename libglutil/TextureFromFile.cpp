#include "Texture.h"

#include "CImgReader.h"
#include "DecodedImage.h"
#include "ExponentStatistics.h"
#include "ExrReader.h"
#include "FormatString.h"
#include "JpegDecoder.h"
#include "PfmReader.h"
#include "RadianceReader.h"
#include "RawPreviewPipe.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <strings.h>

namespace {

bool endsWithIgnoringCase(const std::string& text, const char* ending) {
    const std::size_t length = std::char_traits<char>::length(ending);
    return text.size() >= length && strcasecmp(text.c_str() + text.size() - length, ending) == 0;
}

// The system's millisecond clock as an unsigned 32-bit count (it wraps after 49 days; differences
// are taken modulo 2^32, so a wrap between two readings does no harm).
std::uint32_t milliseconds() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<std::chrono::milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Times the stages of an HDR load; each report writes a line and restarts the clock.
class Stopwatch {
public:
    void report(const char* stage) {
        const std::uint32_t now = milliseconds();
        std::cerr << formatString("%s %20s: %3.3fs\n", "[T]", stage,
                                  static_cast<std::uint32_t>(now - start) / 1000.0);
        std::cerr.flush();
        start = now;
    }

private:
    std::uint32_t start = milliseconds();
};

void uploadRgb(Texture& texture, DecodedImage image) {
    texture.upload(image.width, image.height, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, image.pixels.data());
}

// The HDR tail shared by every RGBE route: times the read, reports the exponent statistics, sets the
// luminance fields, uploads the RGBE bytes as GL_RGBA8 and reports the size; the CPU copy is freed when
// the upload returns or a step throws.
void uploadHdr(Texture& texture, DecodedImage image, Stopwatch& stopwatch) {
    glFinish();
    stopwatch.report("read");
    const std::size_t pixelCount =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    const ExponentStatistics statistics = computeExponentStatistics(image.pixels.data(), pixelCount);
    reportExponentStatistics(statistics, std::cerr);
    applyLuminance(texture, statistics);
    glFinish();
    stopwatch.report("stats");
    texture.upload(image.width, image.height, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    glFinish();
    stopwatch.report("cpu -> gpu");
    std::cerr << texture.width << ' ' << texture.height << '\n';
    std::cerr.flush();
    image.pixels.release();
}

} // namespace

// Delegating to the empty constructor makes this object complete before the pipeline starts, so a
// failure part-way through an upload still runs the destructor, which deletes the tiles made so far.
Texture::Texture(const std::string& fileName) : Texture() {
    // Every route owns its decoded image; it is freed when the upload returns or when a step throws.
    if (endsWithIgnoringCase(fileName, ".hdr")) {
        Stopwatch stopwatch;
        uploadHdr(*this, readRadianceImage(fileName), stopwatch);
    } else if (endsWithIgnoringCase(fileName, ".exr")) {
        Stopwatch stopwatch;
        uploadHdr(*this, readExrImage(fileName), stopwatch);
    } else if (endsWithIgnoringCase(fileName, ".pfm")) {
        Stopwatch stopwatch;
        uploadHdr(*this, readPfmImage(fileName), stopwatch);
    } else if (endsWithIgnoringCase(fileName, ".jpg")) {
        uploadRgb(*this, decodeJpegImage(fileName));
    } else if (endsWithIgnoringCase(fileName, ".cr2")) {
        DecodedImage image;
        {
            // The pipe and both commands are gone before the upload starts.
            RawPreviewPipe pipe(fileName);
            image = readPnmStream(pipe.stream(), fileName);
        }
        uploadRgb(*this, std::move(image));
    } else if (fileName == "-") {
        uploadRgb(*this, readPnmStream(stdin, "standard input"));
    } else {
        uploadRgb(*this, readImageFile(fileName));
    }
}

void applyLuminance(Texture& texture, const ExponentStatistics& statistics) {
    texture.luminanceMean = std::pow(2.0, statistics.mean);
    texture.luminanceMin = std::pow(2.0, static_cast<double>(statistics.minimum));
    texture.luminanceMax = std::pow(2.0, static_cast<double>(statistics.maximum));
}
