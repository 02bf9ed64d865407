// Writes the seed files of the JPEG XL, AVIF, HEIF and WebP fuzz targets with the formats' own
// encoders, one folder per format under the folder given: 8-bit sRGB with and without alpha, and for
// the formats that hold more, PQ and HLG at 10 to 16 bits with BT.2020 primaries.
#include "LibraryEncoderFixtures.h"

#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

fixtures::Signals ramp(int channels) {
    fixtures::Signals signals{8, 6, channels, {}};
    for (int i = 0; i < 8 * 6 * channels; ++i)
        signals.values.push_back(double(i % 17) / 16);
    return signals;
}

void write(const std::filesystem::path& folder, const char* name, const std::string& bytes) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: library_seeds FOLDER\n";
        return 2;
    }
    using namespace fixtures;
    const std::filesystem::path root = argv[1];
    const Signals rgb = ramp(3), rgba = ramp(4);
    write(root / "jxl", "srgb.jxl", encodeJpegXl(rgb, {}));
    write(root / "jxl", "alpha.jxl", encodeJpegXl(rgba, {}));
    write(root / "jxl", "pq16.jxl", encodeJpegXl(rgb, {16, JXL_PRIMARIES_2100, JXL_TRANSFER_FUNCTION_PQ}));
    write(root / "jxl", "float.jxl",
          encodeJpegXl(rgb, {32, JXL_PRIMARIES_SRGB, JXL_TRANSFER_FUNCTION_LINEAR}));
    write(root / "avif", "srgb.avif", encodeAvif(rgb, {}));
    write(root / "avif", "alpha.avif", encodeAvif(rgba, {}));
    write(root / "avif", "pq10.avif", encodeAvif(rgb, {10, 9, 16}));
    write(root / "avif", "hlg12.avif", encodeAvif(rgb, {12, 9, 18}));
    write(root / "heic", "srgb.heic", encodeHeic(rgb, {}));
    write(root / "heic", "alpha.heic", encodeHeic(rgba, {}));
    write(root / "heic", "pq10.heic", encodeHeic(rgb, {10, 9, 16}));
    write(root / "webp", "rgb.webp", encodeWebp(rgb));
    write(root / "webp", "alpha.webp", encodeWebp(rgba));
    return 0;
}
