// A JPEG with a gain map drawn through the real widget: HDR values beyond 1.0 that the exposure brings
// into view, and G for the SDR base alone and back.
#include "ViewerTestWindow.h"

#include "GainMapFixtures.h"
#include "SrgbReference.h"
#include "Texture.h"

#include <cmath>

namespace {

using GainMapRendering = ViewerWindowTest;

bool hasNoteWith(const Texture& texture, const std::string& words) {
    for (const std::string& note : texture.notes)
        if (note.find(words) != std::string::npos) return true;
    return false;
}

// A grey base (code 128) whose left half the map leaves as it is and whose right half it raises by
// 3 stops, to about 1.73 in linear light.
fixtures::GainMapParts halvesFile() {
    fixtures::GainMapJpeg f;
    f.width = 128;
    f.height = 64;
    f.base.assign(std::size_t(f.width) * f.height * 3, 128);
    f.mapWidth = 32;
    f.mapHeight = 16;
    for (int y = 0; y < f.mapHeight; ++y)
        for (int x = 0; x < f.mapWidth; ++x)
            f.map.push_back(x < f.mapWidth / 2 ? 0 : 255);
    f.values.max = {3, 3, 3};
    f.values.capacityMax = 3;
    f.values.offsetSdr = f.values.offsetHdr = {0, 0, 0};
    return fixtures::gainMapJpeg(f);
}

// The green codes at a quarter and three quarters of the window's width, brighter first.
std::pair<int, int> halves(const QImage& frame) {
    const int left = qGreen(frame.pixel(frame.width() / 4, frame.height() / 2));
    const int right = qGreen(frame.pixel(frame.width() * 3 / 4, frame.height() / 2));
    return {std::max(left, right), std::min(left, right)};
}

double linear(int code) {
    return reference::srgbDecoded(code / 255.0);
}

TEST_F(GainMapRendering, DrawsTheHdrRenditionAndGShowsTheSdrBase) {
    fixtures::writeBytes(path("ultra.jpg"), halvesFile().file());
    ASSERT_TRUE(loadAndWait({path("ultra.jpg")}));
    const Texture* texture = viewer->images.shownTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->isHDR);
    EXPECT_TRUE(hasNoteWith(*texture, "gain map: HDR, headroom 3 stops"));

    // Lowered until the bright half no longer clips, the two halves are 3 stops apart in light.
    std::pair<int, int> hdr = halves(frame());
    for (int presses = 0; presses < 16 && hdr.first >= 250; ++presses) {
        QTest::keyClick(viewer.get(), ',');
        hdr = halves(frame());
    }
    ASSERT_LT(hdr.first, 250);
    ASSERT_GT(hdr.second, 10);
    EXPECT_NEAR(linear(hdr.first) / linear(hdr.second), 8.0, 1.0);

    QTest::keyClick(viewer.get(), 'G');
    ASSERT_TRUE(waitForLoading(*viewer));
    texture = viewer->images.shownTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_FALSE(texture->isHDR);
    EXPECT_TRUE(hasNoteWith(*texture, "SDR base shown"));
    const std::pair<int, int> sdr = halves(frame());
    EXPECT_NEAR(sdr.first, 128, 2);
    EXPECT_NEAR(sdr.second, 128, 2);

    QTest::keyClick(viewer.get(), 'G');
    ASSERT_TRUE(waitForLoading(*viewer));
    ASSERT_NE(viewer->images.shownTexture(), nullptr);
    EXPECT_TRUE(viewer->images.shownTexture()->isHDR);
    const std::pair<int, int> again = halves(frame());
    EXPECT_NEAR(again.first, hdr.first, 1);
    EXPECT_NEAR(again.second, hdr.second, 1);
}

TEST_F(GainMapRendering, GDoesNothingToAnImageWithoutAGainMap) {
    ASSERT_TRUE(loadAndWait({writeJpeg("plain.jpg", 64, 32)}));
    const int loads = viewer->images.startedLoads();
    QTest::keyClick(viewer.get(), 'G');
    ASSERT_TRUE(waitForLoading(*viewer));
    EXPECT_EQ(viewer->images.startedLoads(), loads);
    EXPECT_FALSE(viewer->images.shownAsGainMapBase());
}

} // namespace
