#pragma once

// Packets of the live image channel as a renderer writes them, from the protocol's description: each
// [uint32 total length][uint8 type][payload], little endian, strings ending with a NUL byte, booleans
// in one byte. Written here on their own, not with the viewer's parser.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class LivePacketWriter {
public:
    explicit LivePacketWriter(std::uint8_t type) : bytes(4, 0) { bytes.push_back(type); }

    LivePacketWriter& flag(bool value) {
        bytes.push_back(value ? 1 : 0);
        return *this;
    }
    LivePacketWriter& text(const std::string& value) {
        bytes.insert(bytes.end(), value.begin(), value.end());
        bytes.push_back(0);
        return *this;
    }
    LivePacketWriter& int32(std::int32_t value) { return little(static_cast<std::uint64_t>(static_cast<std::uint32_t>(value)), 4); }
    LivePacketWriter& int64(std::int64_t value) { return little(static_cast<std::uint64_t>(value), 8); }
    LivePacketWriter& floats(const std::vector<float>& values) {
        for (const float value : values) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &value, 4);
            little(bits, 4);
        }
        return *this;
    }
    LivePacketWriter& raw(const std::vector<std::uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    // The packet with its length field filled in.
    std::vector<std::uint8_t> packet() const {
        std::vector<std::uint8_t> whole = bytes;
        const auto size = static_cast<std::uint32_t>(whole.size());
        for (int i = 0; i < 4; ++i)
            whole[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
        return whole;
    }

private:
    LivePacketWriter& little(std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    std::vector<std::uint8_t> bytes;
};

inline std::vector<std::uint8_t> createImagePacket(const std::string& name, int width, int height,
                                                   const std::vector<std::string>& channels, bool grabFocus = true) {
    LivePacketWriter writer(4);
    writer.flag(grabFocus).text(name).int32(width).int32(height).int32(static_cast<std::int32_t>(channels.size()));
    for (const std::string& channel : channels)
        writer.text(channel);
    return writer.packet();
}

// Version 2: the values of each channel in turn, rows of the rectangle top to bottom.
inline std::vector<std::uint8_t> updatePlanarPacket(const std::string& name, const std::vector<std::string>& channels,
                                                    int x, int y, int width, int height,
                                                    const std::vector<float>& values) {
    LivePacketWriter writer(5);
    writer.flag(false).text(name).int32(static_cast<std::int32_t>(channels.size()));
    for (const std::string& channel : channels)
        writer.text(channel);
    writer.int32(x).int32(y).int32(width).int32(height).floats(values);
    return writer.packet();
}

// Version 3: interleaved values, channel c of pixel i at i * channels + c.
inline std::vector<std::uint8_t> updateInterleavedPacket(const std::string& name,
                                                         const std::vector<std::string>& channels, int x, int y,
                                                         int width, int height, const std::vector<float>& values) {
    LivePacketWriter writer(6);
    const auto count = static_cast<std::int32_t>(channels.size());
    writer.flag(false).text(name).int32(count);
    for (const std::string& channel : channels)
        writer.text(channel);
    writer.int32(x).int32(y).int32(width).int32(height);
    for (std::int32_t c = 0; c < count; ++c)
        writer.int64(c);
    for (std::int32_t c = 0; c < count; ++c)
        writer.int64(count);
    writer.floats(values);
    return writer.packet();
}

// Version 1 (pbrt's): one channel.
inline std::vector<std::uint8_t> updateOneChannelPacket(const std::string& name, const std::string& channel, int x,
                                                        int y, int width, int height, const std::vector<float>& values) {
    return LivePacketWriter(3).flag(false).text(name).text(channel).int32(x).int32(y).int32(width).int32(height)
        .floats(values).packet();
}
