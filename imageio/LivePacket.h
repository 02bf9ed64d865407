#pragma once

// The packets of the live image channel, the protocol the flat HDR viewers document and renderers
// (pbrt-v4's --display-server, Mitsuba, the Python clients) speak over TCP. Each packet is
// [uint32 total length, itself included][uint8 type][payload], little endian; strings end with a NUL
// byte, booleans take one byte, floats are IEEE single precision. Bytes in, packets out: no Qt, no
// sockets, so that the parser can be fuzzed.

#include "DecodedImage.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

// A packet that cannot be taken: its bytes break the protocol or its sizes are out of bounds.
class LivePacketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class LivePacketType : std::uint8_t {
    openImage = 0,     // grab focus, "path" or "path:channel selector"
    reloadImage = 1,   // grab focus, name
    closeImage = 2,    // name
    updateImage = 3,   // grab focus, name, one channel, x, y, width, height, floats
    createImage = 4,   // grab focus, name, width, height, channel count, channel names
    updateImageV2 = 5, // grab focus, name, channel count, names, x, y, width, height, floats channel by channel
    updateImageV3 = 6, // as v2 with a 64-bit offset and stride per channel into the floats
    openImageV2 = 7,   // grab focus, path, channel selector
    vectorGraphics = 8,
};

// Open a file by its path, as the command line would.
struct LiveOpenImage {
    std::string path;
    std::string channelSelector;
    bool grabFocus = false;
};
struct LiveReloadImage {
    std::string name;
    bool grabFocus = false;
};
struct LiveCloseImage {
    std::string name;
};
struct LiveCreateImage {
    std::string name;
    bool grabFocus = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::string> channelNames;
};
// A rectangle of values for some channels: pixel i of the rectangle (row by row) of channel c is
// values[offsets[c] + i * strides[c]].
struct LiveUpdateImage {
    std::string name;
    bool grabFocus = false;
    std::vector<std::string> channelNames;
    PixelRect rect;
    std::vector<std::int64_t> offsets;
    std::vector<std::int64_t> strides;
    std::vector<float> values;

    float value(std::size_t channel, std::size_t pixel) const {
        return values[static_cast<std::size_t>(offsets[channel]) + pixel * static_cast<std::size_t>(strides[channel])];
    }
};
// Drawing commands over an image: accepted and not shown.
struct LiveVectorGraphics {
    std::string name;
};

using LivePacket = std::variant<LiveOpenImage, LiveReloadImage, LiveCloseImage, LiveCreateImage, LiveUpdateImage,
                                LiveVectorGraphics>;

// Bounds checked before anything is allocated for a packet.
struct LivePacketLimits {
    // A whole 8192 x 4096 RGB image in one update, and its header.
    static constexpr std::uint32_t maxPacketBytes = (std::uint32_t(3) << 27) + (1 << 20);
    static constexpr std::int32_t maxChannels = 1024;
    static constexpr std::size_t maxNameBytes = 4096;
};

// Refuses the sizes a file reader refuses (LivePacketError).
void checkLiveImageSize(const std::string& name, std::int64_t width, std::int64_t height);

// Reads one whole packet (the length field included). Throws LivePacketError for anything that breaks
// the protocol: a length that does not match, a string without its end, a count or size out of bounds,
// values that do not fit the bytes sent, an unknown type.
LivePacket parseLivePacket(const std::uint8_t* bytes, std::size_t size);

// The bytes of one connection, cut into packets as they arrive. Holds no more than what was sent: a
// length field that promises much costs nothing until the bytes come.
class LivePacketStream {
public:
    void append(const std::uint8_t* bytes, std::size_t count);
    // The next whole packet, length field included, or an empty vector while it has not all arrived.
    // Throws LivePacketError when the length field cannot be right (below 5 bytes or above
    // maxPacketBytes): the connection cannot be followed after that.
    std::vector<std::uint8_t> takePacket();
    // Bytes received and not yet taken as a packet.
    std::size_t pendingBytes() const { return buffer.size() - start; }

private:
    std::vector<std::uint8_t> buffer;
    std::size_t start = 0;
};
