// Feeds arbitrary APP1 segments to the XMP collector and what it assembles to the GPano reader: any input
// must end in a reading, never in a crash, a hang, a leak, undefined behaviour or an allocation beyond
// the input's size. The input is a series of segments, each a big-endian 16-bit length and that many
// bytes, after two bytes that give the image's width and height.
#include "GPanoXmp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int width = 1 + data[0], height = 1 + data[1];
    JpegXmpCollector collector(size);
    for (std::size_t at = 2; at + 2 <= size;) {
        const std::size_t length = std::size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        const std::size_t taken = length < size - at ? length : size - at;
        collector.addSegment(data + at, taken);
        at += taken;
    }
    std::size_t assembled = 0;
    const std::vector<std::string> packets = collector.packets();
    for (const std::string& packet : packets)
        assembled += packet.size();
    if (assembled > size) __builtin_trap();
    const GPanoReading reading = readGPano(packets, width, height);
    if (reading.placement) {
        const SphereArea& area = reading.placement->area;
        if (!(area.width > 0 && area.width <= 1 && area.height > 0 && area.height <= 1)) __builtin_trap();
    }
    return 0;
}
