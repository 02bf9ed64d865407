// The live channel's packets: each type and version as clients write them, and what breaks the protocol.
#include "FloatToRgbe.h"
#include "LiveImage.h"
#include "LivePacket.h"
#include "LivePacketWriter.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Tests the live channel from bytes to pixels. Packets built with the writer are parsed into a
// variant, and std::get takes out the expected alternative, throwing if the parser chose another,
// so each call also checks the packet's type. Malformed packets must throw LivePacketError, both
// from the parser and from the stream that cuts incoming bytes into packets. The last tests pass
// parsed updates to a LiveImage and compare its RGBE bytes with a direct encoding of the whole
// colour.
LivePacket parse(const std::vector<std::uint8_t>& bytes) {
    return parseLivePacket(bytes.data(), bytes.size());
}

TEST(LivePacket, ReadsEveryTypeAndVersion) {
    {
        // Type 0 carries path and selector in one string, so the parser has to split
        // "/tmp/a.exr:albedo" at the colon.
        const auto open = std::get<LiveOpenImage>(parse(LivePacketWriter(0).flag(true).text("/tmp/a.exr:albedo").packet()));
        EXPECT_EQ(open.path, "/tmp/a.exr");
        EXPECT_EQ(open.channelSelector, "albedo");
        EXPECT_TRUE(open.grabFocus);
    }
    {
        // Type 7 sends the selector as a string of its own, so a colon in the path belongs to the
        // path and must survive.
        const auto open = std::get<LiveOpenImage>(parse(LivePacketWriter(7).flag(false).text("/tmp/b:c.hdr").text("").packet()));
        EXPECT_EQ(open.path, "/tmp/b:c.hdr");
        EXPECT_FALSE(open.grabFocus);
    }
    EXPECT_EQ(std::get<LiveReloadImage>(parse(LivePacketWriter(1).flag(true).text("x").packet())).name, "x");
    EXPECT_EQ(std::get<LiveCloseImage>(parse(LivePacketWriter(2).text("y").packet())).name, "y");
    EXPECT_EQ(std::get<LiveVectorGraphics>(
                  parse(LivePacketWriter(8).flag(false).text("z").flag(true).int32(1).raw({0}).packet()))
                  .name,
              "z");
    {
        const auto created = std::get<LiveCreateImage>(parse(createImagePacket("render", 64, 32, {"R", "G", "B"}, true)));
        EXPECT_EQ(created.name, "render");
        EXPECT_EQ(created.width, 64);
        EXPECT_EQ(created.height, 32);
        EXPECT_EQ(created.channelNames, (std::vector<std::string>{"R", "G", "B"}));
        EXPECT_TRUE(created.grabFocus);
        // Without the focus flag, as early clients sent it.
        const auto early = std::get<LiveCreateImage>(
            parse(LivePacketWriter(4).text("old").int32(8).int32(4).int32(1).text("Y").packet()));
        // The name comes straight after the type here, so a parser expecting a flag first would
        // take a letter of "old" for it.
        EXPECT_EQ(early.name, "old");
        EXPECT_EQ(early.width, 8);
        EXPECT_FALSE(early.grabFocus);
    }
    // The same 2 x 1 rectangle of R and G in each update version: pixel 0 is (1, 2), pixel 1 is (3, 4).
    const std::vector<std::vector<std::uint8_t>> updates = {
        updatePlanarPacket("i", {"R", "G"}, 5, 6, 2, 1, {1, 3, 2, 4}),
        updateInterleavedPacket("i", {"R", "G"}, 5, 6, 2, 1, {1, 2, 3, 4}),
    };
    // The planar packet lists all of R, then all of G (1, 3, 2, 4); the interleaved one goes pixel
    // by pixel (1, 2, 3, 4). Both must read the same through value(channel, pixel).
    for (const auto& bytes : updates) {
        const auto update = std::get<LiveUpdateImage>(parse(bytes));
        EXPECT_EQ(update.rect.x, 5);
        EXPECT_EQ(update.rect.y, 6);
        EXPECT_EQ(update.value(0, 0), 1);
        EXPECT_EQ(update.value(1, 0), 2);
        EXPECT_EQ(update.value(0, 1), 3);
        EXPECT_EQ(update.value(1, 1), 4);
    }
    // The rectangle is one pixel wide and two high, so pixel 1 is the one in the second row, with
    // value 8.
    const auto single = std::get<LiveUpdateImage>(parse(updateOneChannelPacket("i", "B", 0, 0, 1, 2, {7, 8})));
    EXPECT_EQ(single.channelNames, std::vector<std::string>{"B"});
    EXPECT_EQ(single.value(0, 1), 8);
}

TEST(LivePacket, RefusesWhatBreaksTheProtocol) {
    // The start shared by types 3 to 6 here: focus flag, then image name. Each case appends its
    // own fields.
    const auto header = [](std::uint8_t type) { return LivePacketWriter(type).flag(false).text("i"); };
    const std::vector<float> four(4, 1.0f);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> wrongLength = LivePacketWriter(2).text("i").packet();
    // Raises the low byte of the length, which then claims one byte more than the packet has.
    wrongLength[0] += 1;
    // The layout cases come down to arithmetic on the last value read, at offset + (pixels - 1) *
    // stride. With 2 x 2 pixels, offset 0 and stride 2 that is index 6, but only four floats
    // follow. With offset 1 and stride 2^62 it is 1 + 3 * 2^62, more than a signed 64-bit integer
    // holds, so the bounds check must not rely on a wrapped result. "Values missing" needs 16
    // floats for 4 x 4 and has four.
    const std::vector<Case> cases = {
        {"too short", {5, 0, 0, 0}},
        {"length field not the size", wrongLength},
        {"unknown type", LivePacketWriter(42).packet()},
        {"string without its end", LivePacketWriter(2).raw({'a', 'b'}).packet()},
        {"no channel count", header(5).packet()},
        {"no channels", header(5).int32(0).int32(0).int32(0).int32(1).int32(1).packet()},
        {"too many channels", header(5).int32(1 << 20).packet()},
        {"negative width", header(4).int32(-4).int32(4).int32(1).text("R").packet()},
        {"size past the file limit", header(4).int32(1 << 30).int32(1 << 30).int32(1).text("R").packet()},
        {"negative start", header(3).text("R").int32(-1).int32(0).int32(2).int32(2).floats(four).packet()},
        {"values missing", header(3).text("R").int32(0).int32(0).int32(4).int32(4).floats(four).packet()},
        {"stride past the values",
         header(6).int32(1).text("R").int32(0).int32(0).int32(2).int32(2).int64(0).int64(2).floats(four).packet()},
        {"negative offset",
         header(6).int32(1).text("R").int32(0).int32(0).int32(1).int32(1).int64(-1).int64(1).floats(four).packet()},
        {"offset and stride that overflow",
         header(6).int32(1).text("R").int32(0).int32(0).int32(2).int32(2).int64(1).int64(std::int64_t(1) << 62).floats(four).packet()},
        {"name too long", LivePacketWriter(2).text(std::string(5000, 'n')).packet()},
    };
    for (const Case& c : cases)
        EXPECT_THROW(parseLivePacket(c.bytes.data(), c.bytes.size()), LivePacketError) << c.what;
}

TEST(LivePacket, StreamCutsPacketsWhereverTheBytesBreak) {
    const auto first = createImagePacket("a", 4, 2, {"R"});
    const auto second = updateOneChannelPacket("a", "R", 0, 0, 2, 1, {1, 2});
    std::vector<std::uint8_t> both = first;
    both.insert(both.end(), second.begin(), second.end());
    // Pieces of 1 and 3 split even the four-byte length field; the last size delivers both packets
    // in a single append.
    for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(7), both.size()}) {
        LivePacketStream stream;
        std::vector<std::vector<std::uint8_t>> taken;
        for (std::size_t at = 0; at < both.size(); at += piece) {
            stream.append(both.data() + at, std::min(piece, both.size() - at));
            // An empty result means that no whole packet is waiting yet. The loop is needed
            // because one append can complete several packets; taking just one would leave the
            // second behind when everything arrives at once.
            for (auto packet = stream.takePacket(); !packet.empty(); packet = stream.takePacket())
                taken.push_back(packet);
        }
        EXPECT_EQ(taken, (std::vector<std::vector<std::uint8_t>>{first, second})) << "pieces of " << piece;
        EXPECT_EQ(stream.pendingBytes(), 0u);
    }
    // A length that promises gigabytes is refused on its four bytes, before anything is held for it.
    LivePacketStream huge;
    // Low byte first, the length reads 0xFFFFFFF0, or 4294967280 bytes.
    const std::uint8_t claim[] = {0xF0, 0xFF, 0xFF, 0xFF, 3};
    huge.append(claim, sizeof claim);
    EXPECT_THROW(huge.takePacket(), LivePacketError);
    LivePacketStream tiny;
    // A length of 4 covers just the length field and leaves no room for the type byte. It must
    // throw, since an empty result would mean waiting for more bytes.
    const std::uint8_t four[] = {4, 0, 0, 0};
    tiny.append(four, sizeof four);
    EXPECT_THROW(tiny.takePacket(), LivePacketError);
}

TEST(LiveImage, ShowsTheRightChannels) {
    struct Case {
        std::vector<std::string> created;
        std::array<std::string, 3> shown;
    };
    // Plain r, g, b win over a layer even when listed later, and come back in colour order
    // whatever the order of creation. A is passed over for Y, and unrecognised names fall back to
    // the first three channels.
    const std::vector<Case> cases = {
        {{"R", "G", "B"}, {"R", "G", "B"}},
        {{"albedo.R", "albedo.G", "albedo.B", "b", "g", "r"}, {"r", "g", "b"}},
        // The first channel's layer, here without R, G or B: its only channel as grey.
        {{"normal.X", "albedo.R", "albedo.G", "albedo.B"}, {"normal.X", "normal.X", "normal.X"}},
        {{"A", "Y"}, {"Y", "Y", "Y"}},
        {{"depth"}, {"depth", "depth", "depth"}},
        {{"channel 0", "channel 1", "channel 2", "channel 3"}, {"channel 0", "channel 1", "channel 2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shownChannelsOf(c.created), c.shown) << c.created.front();
}

TEST(LiveImage, UpdatesWriteTheRgbePixelsOfTheirRectangle) {
    LiveCreateImage created;
    created.name = "i";
    created.width = 4;
    created.height = 2;
    created.channelNames = {"R", "G", "B", "A"};
    LiveImage image(created);
    // pbrt sends one channel at a time: the pixel's colour builds up.
    for (const auto& [channel, value] : std::vector<std::pair<std::string, float>>{{"R", 2}, {"G", 0.5f}, {"A", 9}, {"B", 0.25f}}) {
        const auto update = std::get<LiveUpdateImage>(parse(updateOneChannelPacket("i", channel, 1, 1, 2, 1, {value, value})));
        // The returned rectangle tells what changed on screen. A is not among the shown channels,
        // so its update gives width 0.
        const PixelRect rect = image.apply(update);
        EXPECT_EQ(rect.width, channel == "A" ? 0 : 2) << channel;
    }
    // Kept for the comparison after the refused update too, so apply must not move the pixel
    // storage.
    const std::uint8_t* pixels = image.pixels().pixels.data();
    // The four bytes share one exponent, so the three separate updates must end in the same bytes
    // as encoding the full colour at once.
    const auto expected = floatToRgbe(2, 0.5f, 0.25f);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y) {
            const bool inside = y == 1 && (x == 1 || x == 2);
            // Four bytes a pixel, row by row: x = 1, y = 1 starts at byte (1 * 4 + 1) * 4 = 20.
            const std::uint8_t* pixel = pixels + (y * 4 + x) * 4;
            EXPECT_EQ(std::vector<std::uint8_t>(pixel, pixel + 4),
                      inside ? std::vector<std::uint8_t>(expected.begin(), expected.end()) : std::vector<std::uint8_t>(4, 0))
                << x << "," << y;
        }
    // A rectangle leaving the image is refused and writes nothing.
    const auto outside = std::get<LiveUpdateImage>(parse(updateOneChannelPacket("i", "R", 3, 1, 2, 1, {1, 1})));
    // Columns 3 and 4 are asked for, but the last column is 3.
    EXPECT_THROW(image.apply(outside), LivePacketError);
    const LoadedImage copy = image.snapshot();
    // 32 bytes are the whole image: 4 x 2 pixels of four bytes.
    EXPECT_EQ(std::memcmp(copy.image.pixels.data(), pixels, 32), 0);
}

} // namespace
