// Feeds arbitrary bytes to the live channel as one client's stream: packets cut, parsed and applied to
// the image they create. Any input must end in packets taken or refused with LivePacketError, never in
// a crash, a hang, a leak or undefined behaviour.
#include "LiveImage.h"
#include "LivePacket.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LivePacketStream stream;
    // In two pieces, as bytes arrive from a socket.
    stream.append(data, size / 2);
    std::unique_ptr<LiveImage> image;
    const auto takeAll = [&] {
        for (auto bytes = stream.takePacket(); !bytes.empty(); bytes = stream.takePacket()) {
            try {
                LivePacket packet = parseLivePacket(bytes.data(), bytes.size());
                if (const auto* created = std::get_if<LiveCreateImage>(&packet)) {
                    // Small images only: the size checks themselves are what the parser is fuzzed for.
                    if (std::int64_t(created->width) * created->height <= 1 << 16)
                        image = std::make_unique<LiveImage>(*created);
                } else if (const auto* update = std::get_if<LiveUpdateImage>(&packet)) {
                    if (image) image->apply(*update);
                }
            } catch (const LivePacketError&) {
            }
        }
    };
    try {
        takeAll();
        stream.append(data + size / 2, size - size / 2);
        takeAll();
    } catch (const LivePacketError&) {
    }
    return 0;
}
