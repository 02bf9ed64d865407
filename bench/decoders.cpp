// Decoder speed against the libraries other viewers use, on inputs made here: a 8192 x 4096 RADIANCE
// panorama, run-length encoded and flat, a JPEG of the same size, a 32-bit float TIFF and a 16-bit PNG of
// it, whose floor is libtiff's and libpng's own decode into a fresh buffer, and the real-content panorama as
// a float JPEG XL and a 10-bit PQ BT.2020 AVIF, whose floor is the library's own decoding to RGB. The floor
// of RADIANCE is what any reader must do: read the file through a 1 MiB window and write every byte of a
// fresh W x H x 4 buffer once, on one thread. Run lengths decide the decoder's speed, so the main input is
// real content: a real 1k panorama from the shared test data upscaled 8x when present, else the sample
// panorama generator's picture (beside this program) upscaled 4x. The synthetic fixture panorama is
// measured beside it.
//   bench_decoders                        run the benchmarks (warm: one process, many loads)
//   bench_decoders --fresh [N]            N loads and N floors, each in a new process, as a user's open is
//   bench_decoders --write-inputs DIR     keep the input files in DIR (e.g. to open them in the viewer)
//   bench_decoders --peak-memory          peak resident memory of one RADIANCE load, in a fresh process
#include "AvifReader.h"
#include "DecodedImage.h"
#include "JpegDecoder.h"
#include "JpegXlReader.h"
#include "PngReader.h"
#include "RadianceReader.h"
#include "TiffReader.h"

#include "../tests/imageio/LibraryEncoderFixtures.h"
#include "../tests/imageio/RadianceFixtures.h"
#include "ChildProcess.h"
#include "TestDataPath.h"
#include "UpscaledPanorama.h"

#include <benchmark/benchmark.h>
#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_HDR
#include <stb/stb_image.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int width = 8192;
constexpr int height = 4096;

struct Inputs {
    fs::path directory;
    std::string realContent;           // run-length, upscaled from a real or generated panorama
    std::string runLength, flat, jpeg; // the synthetic fixture panorama
    std::string realContentSource;
};

void writeFile(const std::string& path, const void* bytes, std::size_t size) {
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(bytes), std::streamsize(size));
}

fs::path programDirectory() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// The picture real-content inputs are made from: a real panorama when the shared test data is present,
// else the sample panorama the build writes beside this program.
fs::path realContentSource() {
    const fs::path real = fs::path(sharedTestData()) / "real-hdr" / "potsdamer_platz_1k.hdr";
    return fs::exists(real) ? real : programDirectory() / "sample_panorama.hdr";
}

// Made once per process in the system's temporary folder and removed at exit.
const Inputs& inputs() {
    static const struct Owner {
        Inputs files;
        Owner() {
            files.directory = fs::temp_directory_path() / ("kestrova-bench-" + std::to_string(getpid()));
            fs::create_directories(files.directory);
            const std::string header = fixtures::radianceHeader(fixtures::resolution(width, height));

            const fs::path source = realContentSource();
            files.realContentSource = source.filename().string();
            const auto real = upscaledPanorama(readRadianceImage(source.string()), width, height);
            const std::string realContent = header + fixtures::encodeRunLength(real, width, height);
            files.realContent = (files.directory / "real-content-rle.hdr").string();
            writeFile(files.realContent, realContent.data(), realContent.size());

            const auto pixels = fixtures::makePanorama(width, height);
            const std::string runLength = header + fixtures::encodeRunLength(pixels, width, height);
            files.runLength = (files.directory / "panorama-rle.hdr").string();
            writeFile(files.runLength, runLength.data(), runLength.size());
            files.flat = (files.directory / "panorama-flat.hdr").string();
            std::ofstream flat(files.flat, std::ios::binary);
            flat << header; // exact size: read flat
            flat.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
            flat.close();

            std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
            for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
                std::memcpy(&rgb[3 * i], &pixels[4 * i], 3);
            tjhandle compressor = tjInitCompress();
            unsigned char* jpeg = nullptr;
            unsigned long jpegSize = 0;
            tjCompress2(compressor, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &jpegSize, TJSAMP_420, 90,
                        0);
            files.jpeg = (files.directory / "panorama.jpg").string();
            writeFile(files.jpeg, jpeg, jpegSize);
            tjFree(jpeg);
            tjDestroy(compressor);
        }
        ~Owner() { fs::remove_all(files.directory); }
    } owner;
    return owner.files;
}

// Argument 0: the flat file; 1: the synthetic run-length file; 2: the real-content run-length file.
const std::string& radianceInput(const benchmark::State& state) {
    const Inputs& files = inputs();
    return state.range(0) == 2 ? files.realContent : state.range(0) == 1 ? files.runLength : files.flat;
}

void setLabel(benchmark::State& state, const std::string& file) {
    state.SetLabel(state.range(0) == 2   ? "run-length, upscaled " + inputs().realContentSource
                   : state.range(0) == 1 ? "run-length, synthetic"
                                         : "flat");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fs::file_size(file)));
}

void readRadiance(benchmark::State& state) {
    const std::string& file = radianceInput(state);
    for (auto _ : state) {
        DecodedImage image = readRadianceImage(file);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    setLabel(state, file);
}

void stbLoadf(benchmark::State& state) {
    const std::string& file = radianceInput(state);
    for (auto _ : state) {
        int w, h, channels;
        float* image = stbi_loadf(file.c_str(), &w, &h, &channels, 3);
        if (!image) state.SkipWithError(stbi_failure_reason());
        benchmark::DoNotOptimize(image);
        stbi_image_free(image);
    }
    setLabel(state, file);
}

// The floor: reads the file through a 1 MiB window and writes every byte of a fresh W x H x 4 buffer
// once, on one thread.
void loadFloor(const std::string& file) {
    std::vector<char> window(std::size_t(1) << 20);
    PixelBuffer pixels(std::size_t(width) * height * 4);
    std::ifstream in(file, std::ios::binary);
    while (in.read(window.data(), std::streamsize(window.size())) || in.gcount() > 0)
        benchmark::DoNotOptimize(window.data());
    std::memset(pixels.data(), 1, pixels.size());
    benchmark::DoNotOptimize(pixels.data());
}

void radianceFloor(benchmark::State& state) {
    const std::string& file = radianceInput(state);
    for (auto _ : state)
        loadFloor(file);
    setLabel(state, file);
}

void decodeJpeg(benchmark::State& state) {
    for (auto _ : state) {
        auto image = decodeJpegImage(inputs().jpeg);
        benchmark::DoNotOptimize(image.pixels.data());
    }
}

// TurboJPEG as an application would use it: read the file in one call, decode into a fresh buffer
// from operator new (argument 0) or into a huge-page PixelBuffer as our decoder uses (argument 1).
void turboJpeg(benchmark::State& state) {
    tjhandle decompressor = tjInitDecompress();
    for (auto _ : state) {
        std::ifstream in(inputs().jpeg, std::ios::binary);
        std::vector<char> jpeg(fs::file_size(inputs().jpeg));
        in.read(jpeg.data(), std::streamsize(jpeg.size()));
        int w, h, subsampling, colourSpace;
        tjDecompressHeader3(decompressor, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(),
                            &w, &h, &subsampling, &colourSpace);
        const std::size_t size = std::size_t(w) * h * 3;
        const std::unique_ptr<unsigned char[]> fresh(state.range(0) ? nullptr : new unsigned char[size]);
        PixelBuffer pixels(state.range(0) ? size : 0);
        unsigned char* rgb = state.range(0) ? pixels.data() : fresh.get();
        if (tjDecompress2(decompressor, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), rgb,
                          w, 0, h, TJPF_RGB, 0) != 0)
            state.SkipWithError(tjGetErrorStr2(decompressor));
        benchmark::DoNotOptimize(rgb);
    }
    tjDestroy(decompressor);
}

// The synthetic panorama as an uncompressed RGB float TIFF in strips of 16 rows and as a 16-bit RGB PNG,
// written row by row (whole, they would take another 600 MB); made on first use and removed at exit.
struct DeepInputs {
    std::string floatTiff, png16;
};

bool writePng16(std::FILE* file, png_structp png, png_infop info, const std::vector<std::uint8_t>* pixels,
                std::uint16_t* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_swap(png);
    for (std::size_t y = 0; y < std::size_t(height); ++y) {
        for (std::size_t i = 0; i < std::size_t(width) * 3; ++i)
            row[i] = std::uint16_t((*pixels)[(y * width + i / 3) * 4 + i % 3] << 8 |
                                   (*pixels)[(y * width + i / 3) * 4 + 3]);
        png_write_row(png, reinterpret_cast<png_bytep>(row));
    }
    png_write_end(png, info);
    return true;
}

const DeepInputs& deepInputs() {
    static const struct Owner {
        DeepInputs files;
        fs::path directory = fs::temp_directory_path() / ("kestrova-bench-deep-" + std::to_string(getpid()));
        Owner() {
            fs::create_directories(directory);
            const auto pixels = fixtures::makePanorama(width, height);
            files.floatTiff = (directory / "panorama-float.tif").string();
            TIFF* tiff = TIFFOpen(files.floatTiff.c_str(), "w");
            TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
            TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
            TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 32);
            TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
            std::vector<float> row(std::size_t(width) * 3);
            for (std::size_t y = 0; y < std::size_t(height); ++y) {
                for (std::size_t i = 0; i < row.size(); ++i) {
                    const std::uint8_t* p = &pixels[(y * width + i / 3) * 4];
                    row[i] = p[3] ? std::ldexp(p[i % 3] + 0.5f, p[3] - 136) : 0.0f;
                }
                TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0);
            }
            TIFFClose(tiff);

            files.png16 = (directory / "panorama-16bit.png").string();
            std::FILE* file = std::fopen(files.png16.c_str(), "wb");
            png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
            png_infop info = png_create_info_struct(png);
            std::vector<std::uint16_t> pngRow(std::size_t(width) * 3);
            const bool written = writePng16(file, png, info, &pixels, pngRow.data());
            png_destroy_write_struct(&png, &info);
            std::fclose(file);
            if (!written) throw std::runtime_error("libpng could not write the benchmark's PNG");
        }
        ~Owner() { fs::remove_all(directory); }
    } owner;
    return owner.files;
}

void readFloatTiff(benchmark::State& state) {
    deepInputs(); // made before timing starts
    for (auto _ : state) {
        DecodedImage image = readTiffImage(deepInputs().floatTiff);
        benchmark::DoNotOptimize(image.pixels.data());
    }
}

// The floor: libtiff decoding every strip into a fresh float buffer of the whole image.
void libtiffFloat(benchmark::State& state) {
    deepInputs(); // made before timing starts
    for (auto _ : state) {
        TIFF* tiff = TIFFOpen(deepInputs().floatTiff.c_str(), "r");
        PixelBuffer floats(std::size_t(width) * height * 12);
        const tmsize_t stripSize = TIFFStripSize(tiff);
        for (tstrip_t strip = 0; strip < TIFFNumberOfStrips(tiff); ++strip)
            if (TIFFReadEncodedStrip(tiff, strip, floats.data() + strip * stripSize, -1) < 0)
                state.SkipWithError("libtiff failed");
        benchmark::DoNotOptimize(floats.data());
        TIFFClose(tiff);
    }
}

void readPng16(benchmark::State& state) {
    deepInputs(); // made before timing starts
    for (auto _ : state) {
        DecodedImage image = readPngImage(deepInputs().png16);
        benchmark::DoNotOptimize(image.pixels.data());
    }
}

bool libpngRows(std::FILE* file, png_structp png, png_infop info, std::uint8_t* pixels) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_swap(png);
    png_read_update_info(png, info);
    for (std::size_t y = 0; y < std::size_t(height); ++y)
        png_read_row(png, pixels + y * width * 6, nullptr);
    return true;
}

// The floor: libpng decoding every row into a fresh 16-bit buffer of the whole image, in the machine's
// byte order.
void libpng16(benchmark::State& state) {
    deepInputs(); // made before timing starts
    for (auto _ : state) {
        std::FILE* file = std::fopen(deepInputs().png16.c_str(), "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        PixelBuffer pixels(std::size_t(width) * height * 6);
        if (!libpngRows(file, png, info, pixels.data())) state.SkipWithError("libpng failed");
        benchmark::DoNotOptimize(pixels.data());
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
    }
}

BENCHMARK(readRadiance)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(radianceFloor)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(stbLoadf)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(decodeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(turboJpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(readFloatTiff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(libtiffFloat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(readPng16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(libpng16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs this program again with the given arguments and returns the child's peak resident memory in KiB
// and its standard output.

// Processor seconds used so far by the calling thread (RUSAGE_THREAD) or the whole process.
double processorSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One load (or one floor) in this fresh process: the wall-clock seconds, and the processor seconds of
// its busier thread (this one, or the decoder's second thread: the rest of the process's time). On a
// busy machine the second figure still tells how long the load takes on two free cores.
std::pair<double, double> timeInThisProcess(const std::string& what, const std::string& file) {
    const double threadStart = processorSeconds(RUSAGE_THREAD);
    const double processStart = processorSeconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    if (what == "load")
        benchmark::DoNotOptimize(readRadianceImage(file).pixels.data());
    else
        loadFloor(file);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double thisThread = processorSeconds(RUSAGE_THREAD) - threadStart;
    const double otherThreads = processorSeconds(RUSAGE_SELF) - processStart - thisThread;
    return {wall, std::max(thisThread, otherThreads)};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Alternates loads and floors, each in a new process, and prints the medians and their ratios.
void freshProcessFigures(const char* program, int count) {
    const Inputs& files = inputs();
    const std::pair<const char*, std::string> cases[] = {{"run-length, upscaled ", files.realContent},
                                                         {"run-length, synthetic", files.runLength},
                                                         {"flat", files.flat}};
    std::printf("median of %d fresh processes each; wall-clock ms, then processor ms of the busier thread\n",
                count);
    for (const auto& [name, file] : cases) {
        std::vector<double> loadWall, loadThread, floorWall, floorThread;
        for (int i = 0; i < count; ++i) {
            for (const char* what : {"load", "floor"}) {
                std::istringstream figures(runChild(program, {"--time", what, file}).output);
                double wall = 0, thread = 0;
                figures >> wall >> thread;
                (std::string(what) == "load" ? loadWall : floorWall).push_back(wall);
                (std::string(what) == "load" ? loadThread : floorThread).push_back(thread);
            }
        }
        std::string label = name;
        if (file == files.realContent) label += files.realContentSource;
        std::printf(
            "%-44s %5.1f MB: load %6.1f, floor %6.1f, ratio %.2f | busier thread: load %6.1f, floor %6.1f, "
            "ratio %.2f\n",
            label.c_str(), double(fs::file_size(file)) / 1e6, 1e3 * median(loadWall), 1e3 * median(floorWall),
            median(loadWall) / median(floorWall), 1e3 * median(loadThread), 1e3 * median(floorThread),
            median(loadThread) / median(floorThread));
    }
}

// The real-content panorama as linear Rec.709 floats, three a pixel.
std::vector<float> realContentLight() {
    const auto rgbe = upscaledPanorama(readRadianceImage(realContentSource().string()), width, height);
    std::vector<float> light(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
        rgbeToLinear(&rgbe[4 * i], &light[3 * i]);
    return light;
}

std::string encodeFloatJpegXl(const std::vector<float>& light) {
    JxlEncoder* encoder = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = width;
    info.ysize = height;
    info.bits_per_sample = 32;
    info.exponent_bits_per_sample = 8;
    JxlColorEncoding colour;
    JxlColorEncodingSetToLinearSRGB(&colour, JXL_FALSE);
    JxlEncoderSetBasicInfo(encoder, &info);
    JxlEncoderSetColorEncoding(encoder, &colour);
    JxlEncoderFrameSettings* frame = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    JxlEncoderFrameSettingsSetOption(frame, JXL_ENC_FRAME_SETTING_EFFORT, 3);
    JxlEncoderSetFrameDistance(frame, 1.0f);
    const JxlPixelFormat format{3, JXL_TYPE_FLOAT, JXL_NATIVE_ENDIAN, 0};
    JxlEncoderAddImageFrame(frame, &format, light.data(), light.size() * sizeof(float));
    JxlEncoderCloseInput(encoder);
    std::string out(std::size_t(1) << 24, '\0');
    std::size_t used = 0;
    for (;;) {
        auto* next = reinterpret_cast<std::uint8_t*>(out.data() + used);
        std::size_t available = out.size() - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder, &next, &available);
        used = out.size() - available;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) break;
        out.resize(out.size() * 2);
    }
    JxlEncoderDestroy(encoder);
    out.resize(used);
    return out;
}

// 10-bit PQ codes with BT.2020 primaries (BT.2087's matrix), 4:2:0, lossy at aom's fastest speed.
std::string encodePqAvif(const std::vector<float>& light) {
    constexpr double toBt2020[9] = {0.6274, 0.3293, 0.0433, 0.0691, 0.9195, 0.0114, 0.0164, 0.0880, 0.8956};
    std::vector<std::uint16_t> codes(light.size());
    for (std::size_t i = 0; i < light.size(); i += 3)
        for (int c = 0; c < 3; ++c) {
            const double* m = toBt2020 + 3 * c;
            const double v = m[0] * light[i] + m[1] * light[i + 1] + m[2] * light[i + 2];
            codes[i + std::size_t(c)] =
                std::uint16_t(std::lround(fixtures::pqSignal(std::min(std::max(v, 0.0), 49.0)) * 1023));
        }
    avifImage* image = avifImageCreate(width, height, 10, AVIF_PIXEL_FORMAT_YUV420);
    image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT2020;
    image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SMPTE2084;
    image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT2020_NCL;
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGB;
    rgb.pixels = reinterpret_cast<std::uint8_t*>(codes.data());
    rgb.rowBytes = width * 6;
    avifImageRGBToYUV(image, &rgb);
    avifEncoder* encoder = avifEncoderCreate();
    encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
    encoder->speed = AVIF_SPEED_FASTEST;
    encoder->maxThreads = 2;
    encoder->minQuantizer = 20;
    encoder->maxQuantizer = 30;
    avifRWData output = AVIF_DATA_EMPTY;
    avifEncoderWrite(encoder, image, &output);
    std::string file(reinterpret_cast<const char*>(output.data), output.size);
    avifRWDataFree(&output);
    avifEncoderDestroy(encoder);
    avifImageDestroy(image);
    return file;
}

// Written on first use (encoding takes a while), beside the other inputs.
const std::string& libraryInput(bool jpegXl) {
    static const std::pair<std::string, std::string> files = [] {
        const std::vector<float> light = realContentLight();
        std::pair<std::string, std::string> paths{(inputs().directory / "real-content-float.jxl").string(),
                                                  (inputs().directory / "real-content-pq10.avif").string()};
        const std::string jxl = encodeFloatJpegXl(light), avif = encodePqAvif(light);
        writeFile(paths.first, jxl.data(), jxl.size());
        writeFile(paths.second, avif.data(), avif.size());
        return paths;
    }();
    return jpegXl ? files.first : files.second;
}

std::vector<std::uint8_t> fileBytes(const std::string& file) {
    std::vector<std::uint8_t> bytes(fs::file_size(file));
    std::ifstream(file, std::ios::binary)
        .read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

void readJpegXl(benchmark::State& state) {
    const std::string& file = libraryInput(true);
    for (auto _ : state) {
        DecodedImage image = readJpegXlImage(file);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.SetLabel("float, lossy, real content");
}

// libjxl as an application would use it: the file read whole, float RGB into one buffer, on the
// library's thread pool.
void libjxlFloor(benchmark::State& state) {
    const std::string& file = libraryInput(true);
    for (auto _ : state) {
        const std::vector<std::uint8_t> bytes = fileBytes(file);
        JxlDecoder* decoder = JxlDecoderCreate(nullptr);
        void* runner =
            JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
        JxlDecoderSetParallelRunner(decoder, JxlThreadParallelRunner, runner);
        JxlDecoderSubscribeEvents(decoder, JXL_DEC_FULL_IMAGE);
        JxlDecoderSetInput(decoder, bytes.data(), bytes.size());
        JxlDecoderCloseInput(decoder);
        const JxlPixelFormat format{3, JXL_TYPE_FLOAT, JXL_NATIVE_ENDIAN, 0};
        std::vector<float> pixels;
        for (JxlDecoderStatus status = JxlDecoderProcessInput(decoder); status != JXL_DEC_FULL_IMAGE;
             status = JxlDecoderProcessInput(decoder)) {
            if (status != JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
                state.SkipWithError("libjxl failed");
                break;
            }
            pixels.resize(std::size_t(width) * height * 3);
            JxlDecoderSetImageOutBuffer(decoder, &format, pixels.data(), pixels.size() * sizeof(float));
        }
        benchmark::DoNotOptimize(pixels.data());
        JxlThreadParallelRunnerDestroy(runner);
        JxlDecoderDestroy(decoder);
    }
}

void readAvif(benchmark::State& state) {
    const std::string& file = libraryInput(false);
    for (auto _ : state) {
        DecodedImage image = readAvifImage(file);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.SetLabel("10-bit PQ BT.2020 4:2:0, real content");
}

// libavif as an application would use it: the file read whole, decoded, converted to 16-bit RGB.
void libavifFloor(benchmark::State& state) {
    const std::string& file = libraryInput(false);
    for (auto _ : state) {
        const std::vector<std::uint8_t> bytes = fileBytes(file);
        avifDecoder* decoder = avifDecoderCreate();
        decoder->maxThreads = int(std::max(1u, std::thread::hardware_concurrency()));
        avifImage* image = avifImageCreateEmpty();
        if (avifDecoderReadMemory(decoder, image, bytes.data(), bytes.size()) != AVIF_RESULT_OK)
            state.SkipWithError("libavif failed");
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, image);
        rgb.format = AVIF_RGB_FORMAT_RGB;
        avifRGBImageAllocatePixels(&rgb);
        avifImageYUVToRGB(image, &rgb);
        benchmark::DoNotOptimize(rgb.pixels);
        avifRGBImageFreePixels(&rgb);
        avifImageDestroy(image);
        avifDecoderDestroy(decoder);
    }
}

BENCHMARK(readJpegXl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(libjxlFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(readAvif)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(libavifFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--time") {
        const auto [wall, thread] = timeInThisProcess(argv[2], argv[3]);
        std::printf("%.6f %.6f\n", wall, thread);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--load-radiance") {
        if (argv[2][0]) readRadianceImage(argv[2]);
        return 0;
    }
    if (argc >= 2 && std::string(argv[1]) == "--fresh") {
        freshProcessFigures(argv[0], argc > 2 ? std::atoi(argv[2]) : 15);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--write-inputs") {
        for (const auto& file : {inputs().realContent, inputs().runLength, inputs().flat, inputs().jpeg})
            fs::copy_file(file, fs::path(argv[2]) / fs::path(file).filename(),
                          fs::copy_options::overwrite_existing);
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--peak-memory") {
        const long baseline = runChild(argv[0], {"--load-radiance", ""}).peakKiB;
        const double image = double(width) * height * 4 / 1024;
        for (const auto& file : {inputs().realContent, inputs().runLength, inputs().flat}) {
            const long peak = runChild(argv[0], {"--load-radiance", file}).peakKiB;
            std::cout << fs::path(file).filename().string() << ": peak " << peak << " KiB, above start-up "
                      << peak - baseline << " KiB = W x H x 4 + " << (peak - baseline - image) << " KiB\n";
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    inputs(); // made before timing starts
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
