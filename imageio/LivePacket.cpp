#include "LivePacket.h"

#include "FormatString.h"
#include "LibraryReaderSupport.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint32_t littleEndian32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Reads the fields of one packet in order; every read checks the bytes left first.
class PacketReader {
public:
    PacketReader(const std::uint8_t* bytes, std::size_t size) : data(bytes), end(size) {}

    std::size_t left() const { return end - at; }

    void need(std::size_t count, const char* what) const {
        if (left() < count) throw LivePacketError(formatString("the packet ends inside its %s", what));
    }
    std::uint8_t byte(const char* what) {
        need(1, what);
        return data[at++];
    }
    bool boolean(const char* what) { return byte(what) != 0; }
    std::int32_t int32(const char* what) {
        need(4, what);
        const std::uint32_t value = littleEndian32(data + at);
        at += 4;
        return static_cast<std::int32_t>(value);
    }
    std::int64_t int64(const char* what) {
        need(8, what);
        std::uint64_t value = 0;
        for (int i = 7; i >= 0; --i)
            value = value << 8 | data[at + static_cast<std::size_t>(i)];
        at += 8;
        return static_cast<std::int64_t>(value);
    }
    std::string text(const char* what) {
        const void* nul = std::memchr(data + at, 0, left());
        if (!nul) throw LivePacketError(formatString("the %s has no end", what));
        const std::size_t length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - (data + at));
        if (length > LivePacketLimits::maxNameBytes)
            throw LivePacketError(formatString("the %s is %d bytes long (at most %d)", what, length,
                                               LivePacketLimits::maxNameBytes));
        std::string value(reinterpret_cast<const char*>(data + at), length);
        at += length + 1;
        return value;
    }
    std::vector<std::string> texts(std::int32_t count, const char* what) {
        std::vector<std::string> values;
        for (std::int32_t i = 0; i < count; ++i)
            values.push_back(text(what));
        return values;
    }
    // count floats, little endian as the machine's own.
    std::vector<float> floats(std::size_t count) {
        if (left() / sizeof(float) < count)
            throw LivePacketError(formatString("the packet holds %d values where %d are needed",
                                               left() / sizeof(float), count));
        std::vector<float> values(count);
        std::memcpy(values.data(), data + at, count * sizeof(float));
        at += count * sizeof(float);
        return values;
    }

private:
    const std::uint8_t* data;
    std::size_t at = 5; // past the length and the type
    std::size_t end;
};

std::int32_t channelCount(PacketReader& reader) {
    const std::int32_t count = reader.int32("channel count");
    if (count < 1 || count > LivePacketLimits::maxChannels)
        throw LivePacketError(
            formatString("the channel count is %d (from 1 to %d)", count, LivePacketLimits::maxChannels));
    return count;
}

LiveOpenImage readOpenImage(PacketReader& reader, bool separateSelector) {
    LiveOpenImage packet;
    packet.grabFocus = reader.boolean("focus flag");
    packet.path = reader.text("path");
    if (separateSelector) {
        packet.channelSelector = reader.text("channel selector");
    } else if (const std::size_t colon = packet.path.find_last_of(':'); colon != std::string::npos) {
        // The first version put the channel selector after the path's last colon.
        packet.channelSelector = packet.path.substr(colon + 1);
        packet.path.resize(colon);
    }
    return packet;
}

LiveCreateImage readCreateImage(PacketReader& reader) {
    LiveCreateImage packet;
    // Early clients sent no focus flag: a name begins with a printable byte, never 0 or 1.
    const std::uint8_t first = reader.byte("focus flag");
    if (first <= 1) {
        packet.grabFocus = first == 1;
        packet.name = reader.text("image name");
    } else {
        packet.name = std::string(1, static_cast<char>(first)) + reader.text("image name");
    }
    packet.width = reader.int32("width");
    packet.height = reader.int32("height");
    checkLiveImageSize(packet.name, packet.width, packet.height);
    packet.channelNames = reader.texts(channelCount(reader), "channel name");
    return packet;
}

LiveUpdateImage readUpdateImage(PacketReader& reader, LivePacketType type) {
    LiveUpdateImage packet;
    packet.grabFocus = reader.boolean("focus flag");
    packet.name = reader.text("image name");
    const std::int32_t channels = type == LivePacketType::updateImage ? 1 : channelCount(reader);
    packet.channelNames = reader.texts(channels, "channel name");
    packet.rect.x = reader.int32("x");
    packet.rect.y = reader.int32("y");
    packet.rect.width = reader.int32("width");
    packet.rect.height = reader.int32("height");
    if (packet.rect.x < 0 || packet.rect.y < 0)
        throw LivePacketError(formatString("the rectangle starts at %d, %d", packet.rect.x, packet.rect.y));
    checkLiveImageSize(packet.name, packet.rect.width, packet.rect.height);
    const auto pixels = static_cast<std::int64_t>(packet.rect.width) * packet.rect.height;
    if (type == LivePacketType::updateImageV3) {
        for (std::int32_t c = 0; c < channels; ++c)
            packet.offsets.push_back(reader.int64("channel offsets"));
        for (std::int32_t c = 0; c < channels; ++c)
            packet.strides.push_back(reader.int64("channel strides"));
    } else {
        // Planar: each channel's values follow the previous one's.
        for (std::int32_t c = 0; c < channels; ++c) {
            packet.offsets.push_back(pixels * c);
            packet.strides.push_back(1);
        }
    }
    // The values the offsets and strides reach, each bound checked against the bytes left so that no
    // product can overflow.
    const auto valuesLeft = static_cast<std::int64_t>(reader.left() / sizeof(float));
    std::int64_t needed = 0;
    for (std::int32_t c = 0; c < channels; ++c) {
        const std::int64_t offset = packet.offsets[static_cast<std::size_t>(c)];
        const std::int64_t stride = packet.strides[static_cast<std::size_t>(c)];
        if (offset < 0 || stride < 0 || offset >= valuesLeft || (stride > 0 && (pixels - 1) > (valuesLeft - 1 - offset) / stride))
            throw LivePacketError(formatString("channel '%s' (offset %d, stride %d) reaches past the %d values sent",
                                               packet.channelNames[static_cast<std::size_t>(c)], offset, stride,
                                               valuesLeft));
        needed = std::max(needed, offset + (pixels - 1) * stride + 1);
    }
    packet.values = reader.floats(static_cast<std::size_t>(needed));
    return packet;
}

} // namespace

void checkLiveImageSize(const std::string& name, std::int64_t width, std::int64_t height) {
    try {
        checkImageSize("live", name, width, height);
    } catch (const std::runtime_error& error) {
        throw LivePacketError(error.what());
    }
}

LivePacket parseLivePacket(const std::uint8_t* bytes, std::size_t size) {
    if (size < 5) throw LivePacketError(formatString("a packet of %d bytes (at least 5)", size));
    if (littleEndian32(bytes) != size)
        throw LivePacketError(formatString("the packet says %d bytes and has %d", littleEndian32(bytes), size));
    PacketReader reader(bytes, size);
    const auto type = static_cast<LivePacketType>(bytes[4]);
    switch (type) {
    case LivePacketType::openImage:
        return readOpenImage(reader, false);
    case LivePacketType::openImageV2:
        return readOpenImage(reader, true);
    case LivePacketType::reloadImage: {
        LiveReloadImage packet;
        packet.grabFocus = reader.boolean("focus flag");
        packet.name = reader.text("image name");
        return packet;
    }
    case LivePacketType::closeImage:
        return LiveCloseImage{reader.text("image name")};
    case LivePacketType::createImage:
        return readCreateImage(reader);
    case LivePacketType::updateImage:
    case LivePacketType::updateImageV2:
    case LivePacketType::updateImageV3:
        return readUpdateImage(reader, type);
    case LivePacketType::vectorGraphics: {
        reader.boolean("focus flag");
        return LiveVectorGraphics{reader.text("image name")};
    }
    }
    throw LivePacketError(formatString("unknown packet type %d", static_cast<int>(bytes[4])));
}

void LivePacketStream::append(const std::uint8_t* bytes, std::size_t count) {
    // What was taken is dropped before the buffer grows, so it holds one packet and a bit at most.
    if (start > 0 && start >= buffer.size() / 2) {
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(start));
        start = 0;
    }
    buffer.insert(buffer.end(), bytes, bytes + count);
}

std::vector<std::uint8_t> LivePacketStream::takePacket() {
    if (pendingBytes() < 4) return {};
    const std::uint32_t length = littleEndian32(buffer.data() + start);
    if (length < 5 || length > LivePacketLimits::maxPacketBytes)
        throw LivePacketError(formatString("a packet length of %d bytes (from 5 to %d)", length,
                                           LivePacketLimits::maxPacketBytes));
    if (pendingBytes() < length) return {};
    const auto first = buffer.begin() + static_cast<std::ptrdiff_t>(start);
    std::vector<std::uint8_t> packet(first, first + length);
    start += length;
    if (start == buffer.size()) {
        buffer.clear();
        start = 0;
    }
    return packet;
}
