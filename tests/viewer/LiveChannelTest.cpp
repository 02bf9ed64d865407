// The live channel on the real widget: clients written here from the protocol's description connect
// over TCP, and what they send is read back through the viewer shader.
#include "FloatToRgbe.h"
#include "LiveChannel.h"
#include "LivePacketWriter.h"
#include "LiveState.h"
#include "LoadingWait.h"
#include "ModalBoxWatcher.h"
#include "Texture.h"
#include "ViewerWidget.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

// The value a test render has at each pixel: every tile differs from its neighbours.
std::array<float, 3> renderValue(int x, int y) {
    return {0.25f + static_cast<float>(x) / 512, 0.1f + static_cast<float>(y) / 1024,
            static_cast<float>((x / 64 + y / 64) % 5) * 0.5f + 0.05f};
}

std::vector<float> interleavedTile(int x0, int y0, int size) {
    std::vector<float> values;
    for (int y = y0; y < y0 + size; ++y)
        for (int x = x0; x < x0 + size; ++x)
            for (const float value : renderValue(x, y))
                values.push_back(value);
    return values;
}

class LiveChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        widget.resize(400, 300);
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        ModalBoxWatcher::instance().take();
        // A port of the system's choosing: parallel runs never meet.
        ASSERT_TRUE(widget.startLiveChannel("127.0.0.1:0"));
        port = widget.liveChannel()->port();
    }
    void TearDown() override { EXPECT_TRUE(ModalBoxWatcher::instance().take().empty()); }

    std::unique_ptr<QTcpSocket> connectClient() {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(socket->waitForConnected(30000));
        return socket;
    }
    static void send(QTcpSocket& socket, const std::vector<std::uint8_t>& bytes) {
        socket.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    // Until every byte written has left the client.
    testing::AssertionResult flushed(QTcpSocket& socket) {
        return waitUntil([&] { return socket.bytesToWrite() == 0; }, "the client's bytes to be sent");
    }
    const LiveEntry* entry(const QString& name) const {
        const auto found = widget.live->images.find(name);
        return found == widget.live->images.end() ? nullptr : found->second.get();
    }
    // Until the image has taken `updates` updates and the frames have put them on the card; with
    // settled, until its figures are computed too.
    testing::AssertionResult arrived(const QString& name, std::uint64_t updates, bool settled) {
        return waitUntil(
            [&] {
                const LiveEntry* live = entry(name);
                return live && live->updates == updates && live->changed.empty() &&
                       (!settled || (live->settledUpdates == updates && !widget.images.statisticsPending()));
            },
            "the live image's updates to arrive");
    }
    // Samples the shown image through the viewer shader at a grid of pointer positions and compares each
    // texel named with the RGBE encoding of what the render sent there; returns the texels compared.
    int expectRenderUnderPointer(const std::function<std::array<float, 3>(int, int)>& sent) {
        int compared = 0;
        for (int py = 30; py < 300; py += 60)
            for (int px = 25; px < 400; px += 50) {
                widget.pointerPos = QPointF(px, py);
                const std::optional<TexelSample> sample = widget.sampleUnderPointer();
                if (!sample || !sample->inside) continue;
                const std::array<float, 3> value = sent(sample->x, sample->y);
                const std::array<std::uint8_t, 4> expected = floatToRgbe(value[0], value[1], value[2]);
                EXPECT_EQ(sample->bytes, (std::array<unsigned char, 4>{expected[0], expected[1], expected[2], expected[3]}))
                    << "texel " << sample->x << "," << sample->y;
                ++compared;
            }
        return compared;
    }

    ViewerWidget widget;
    quint16 port = 0;
};

TEST_F(LiveChannelTest, RenderStreamedInTilesArrivesOnTheSphere) {
    auto client = connectClient();
    send(*client, createImagePacket("render", 2048, 1024, {"R", "G", "B"}));
    // Shown black at once, then tile by tile: the upper half first.
    ASSERT_TRUE(flushed(*client));
    ASSERT_TRUE(waitUntil([&] { return widget.hasImage(); }, "the created image to show"));
    int tiles = 0;
    const auto sendRows = [&](int firstRow, int endRow) {
        for (int y = firstRow; y < endRow; y += 64)
            for (int x = 0; x < 2048; x += 64, ++tiles)
                send(*client, updateInterleavedPacket("render", {"R", "G", "B"}, x, y, 64, 64, interleavedTile(x, y, 64)));
    };
    sendRows(0, 512);
    ASSERT_TRUE(flushed(*client));
    // The creation counts as one update.
    ASSERT_TRUE(arrived("render", static_cast<std::uint64_t>(tiles) + 1, false));
    const auto upperHalf = [](int x, int y) { return y < 512 ? renderValue(x, y) : std::array<float, 3>{0, 0, 0}; };
    EXPECT_GE(expectRenderUnderPointer(upperHalf), 20);
    sendRows(512, 1024);
    ASSERT_TRUE(flushed(*client));
    ASSERT_TRUE(arrived("render", static_cast<std::uint64_t>(tiles) + 1, false));
    ASSERT_EQ(widget.fileNames, QStringList{"render"});
    ASSERT_TRUE(widget.hasImage());
    EXPECT_EQ(widget.currentTexture().width, 2048);
    EXPECT_EQ(widget.currentTexture().height, 1024);
    // A 2:1 image is a panorama: the sphere view.
    EXPECT_EQ(widget.projection, 1);
    EXPECT_EQ(widget.liveChannel()->acceptedBytes(), qint64(2048) * 1024 * 3 * 4);
    EXPECT_GE(expectRenderUnderPointer(renderValue), 20);
    // Once the updates stop, the image gets its light figures like a file's.
    ASSERT_TRUE(arrived("render", static_cast<std::uint64_t>(tiles) + 1, true));
    ASSERT_NE(widget.currentTexture().sphere, nullptr);
    EXPECT_TRUE(widget.currentTexture().sphere->finished());
    EXPECT_GT(widget.currentTexture().luminanceMean, 0);
    EXPECT_GE(expectRenderUnderPointer(renderValue), 20);
    // More passes of the render go on after the figures.
    send(*client, updateOneChannelPacket("render", "B", 0, 0, 2048, 1, std::vector<float>(2048, 8.0f)));
    ASSERT_TRUE(flushed(*client));
    ASSERT_TRUE(arrived("render", static_cast<std::uint64_t>(tiles) + 2, false));
    EXPECT_EQ(widget.currentTexture().levels, 1);
}

// Hostile or broken clients beside a well-behaved one, which loses nothing.
TEST_F(LiveChannelTest, HostileClientsCostTheOthersNothing) {
    auto good = connectClient();
    send(*good, createImagePacket("good", 256, 128, {"R", "G", "B"}));
    const auto tile = [&](int x, int y) {
        send(*good, updatePlanarPacket("good", {"R", "G", "B"}, x, y, 64, 64, [&] {
                 std::vector<float> planar;
                 for (int c = 0; c < 3; ++c)
                     for (int row = y; row < y + 64; ++row)
                         for (int column = x; column < x + 64; ++column)
                             planar.push_back(renderValue(column, row)[static_cast<std::size_t>(c)]);
                 return planar;
             }()));
    };
    struct Hostile {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool disconnectsItself; // else the viewer drops it
    };
    const std::vector<std::uint8_t> wholeUpdate = updatePlanarPacket("good", {"R"}, 0, 0, 64, 64, std::vector<float>(4096, 100.0f));
    const std::vector<Hostile> hostiles = {
        {"text where packets belong", {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '1', '\r', '\n', '\r', '\n'}, false},
        {"a length of 2 GiB", {0x00, 0x00, 0x00, 0x80, 4, 1}, false},
        {"a length below a packet's", {3, 0, 0, 0, 4}, false},
        {"an update of the good image cut off", std::vector<std::uint8_t>(wholeUpdate.begin(), wholeUpdate.begin() + 5000), true},
        {"a packet stopping in its header", std::vector<std::uint8_t>(wholeUpdate.begin(), wholeUpdate.begin() + 3), true},
    };
    // The good image's eight tiles, sent between the others' doings.
    std::vector<std::pair<int, int>> tiles;
    for (int y = 0; y < 128; y += 64)
        for (int x = 0; x < 256; x += 64) tiles.emplace_back(x, y);
    std::size_t nextTile = 0;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (const Hostile& hostile : hostiles) {
        sockets.push_back(connectClient());
        send(*sockets.back(), hostile.bytes);
        tile(tiles[nextTile].first, tiles[nextTile].second);
        ++nextTile;
        ASSERT_TRUE(flushed(*sockets.back())) << hostile.what;
        if (hostile.disconnectsItself) sockets.back()->disconnectFromHost();
    }
    // Packets that break no framing but ask for what cannot be: refused one by one, the client stays.
    auto asking = connectClient();
    send(*asking, createImagePacket("huge", 1 << 20, 1 << 20, {"R"}));
    send(*asking, createImagePacket("beyond the card", 65536, 4, {"R"}));
    send(*asking, updateOneChannelPacket("nowhere", "R", 0, 0, 1, 1, {1}));
    send(*asking, updateOneChannelPacket("good", "R", 250, 0, 8, 1, std::vector<float>(8, 1.0f)));
    send(*asking, LivePacketWriter(8).flag(false).text("good").flag(false).int32(0).packet());
    for (; nextTile < tiles.size(); ++nextTile) tile(tiles[nextTile].first, tiles[nextTile].second);
    ASSERT_TRUE(flushed(*good));
    ASSERT_TRUE(flushed(*asking));
    ASSERT_TRUE(arrived("good", 1 + tiles.size(), false));
    for (std::size_t i = 0; i < hostiles.size(); ++i) {
        if (hostiles[i].disconnectsItself) continue;
        EXPECT_TRUE(waitUntil([&] { return sockets[i]->state() == QAbstractSocket::UnconnectedState; },
                              std::string("the viewer to drop the client sending ") + hostiles[i].what));
    }
    EXPECT_EQ(asking->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(widget.fileNames, QStringList{"good"});
    EXPECT_TRUE(waitUntil([&] { return widget.liveChannel()->clientCount() == 2; }, "the clients left to be the good two"));
    // The good image is whole and untouched by the cut-off update.
    widget.projection = 0;
    widget.setZoom(0);
    EXPECT_GE(expectRenderUnderPointer(renderValue), 10);
    // The asking client is still served.
    send(*asking, createImagePacket("second", 64, 32, {"Y"}, false));
    ASSERT_TRUE(flushed(*asking));
    EXPECT_TRUE(waitUntil([&] { return widget.fileNames.size() == 2; }, "the second image"));
    EXPECT_EQ(widget.currentIndex, 0) << "created without the focus, it is not shown";
}

TEST_F(LiveChannelTest, OpenCloseAndAPortInUse) {
    ViewerWidget second;
    const QString taken = QStringLiteral("127.0.0.1:%1").arg(port);
    EXPECT_FALSE(second.startLiveChannel(taken)) << "the port is the first viewer's";
    EXPECT_EQ(second.liveChannel(), nullptr);

    auto client = connectClient();
    send(*client, createImagePacket("a", 64, 32, {"R", "G", "B"}));
    send(*client, createImagePacket("b", 64, 32, {"R", "G", "B"}));
    send(*client, LivePacketWriter(2).text("a").packet());
    ASSERT_TRUE(flushed(*client));
    EXPECT_TRUE(waitUntil([&] { return widget.fileNames == QStringList{"b"} && entry("a") == nullptr; }, "a closed"));
    EXPECT_TRUE(waitUntil([&] { return widget.hasImage(); }, "b shown"));
}

} // namespace
