// Writes seeds of the JPEG fuzz target that carry a gain map, made with libjpeg to the published
// layout: the map found by an MPF index, by a container directory, with per-channel values, and a map
// a quarter of the base's size, so that the fuzzer reaches the gain-map route.
#include "GainMapFixtures.h"

#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

fixtures::GainMapJpeg seedFile(int mapChannels, int scale) {
    fixtures::GainMapJpeg f;
    f.width = 16;
    f.height = 8;
    for (int i = 0; i < f.width * f.height * 3; ++i)
        f.base.push_back(std::uint8_t(i * 7));
    f.mapWidth = f.width / scale;
    f.mapHeight = f.height / scale;
    f.mapChannels = mapChannels;
    for (int i = 0; i < f.mapWidth * f.mapHeight * mapChannels; ++i)
        f.map.push_back(std::uint8_t(i * 29));
    f.quality = 80;
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: gain_map_seeds FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::filesystem::create_directories(folder);
    fixtures::GainMapJpeg mpf = seedFile(1, 1);
    fixtures::GainMapJpeg container = seedFile(3, 2);
    container.index = fixtures::SecondaryImageIndex::containerDirectory;
    fixtures::GainMapJpeg perChannel = seedFile(3, 4);
    perChannel.values.perChannel = true;
    perChannel.values.gamma = {1, 2, 0.5};
    fixtures::GainMapJpeg inBase = seedFile(1, 2);
    inBase.valuesInBaseXmp = true;
    const std::pair<const char*, const fixtures::GainMapJpeg*> seeds[] = {
        {"gain_map_mpf.jpg", &mpf},
        {"gain_map_container.jpg", &container},
        {"gain_map_per_channel.jpg", &perChannel},
        {"gain_map_values_in_base.jpg", &inBase}};
    for (const auto& [name, file] : seeds) {
        const std::string bytes = fixtures::gainMapJpeg(*file).file();
        std::ofstream(folder / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    return 0;
}
