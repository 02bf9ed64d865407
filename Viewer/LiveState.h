#pragma once

#include "LiveChannel.h"
#include "LiveImage.h"
#include "Texture.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <vector>

class QTimer;

// One image of the live channel on its way to the card. While updates come, they go to a texture of
// level 0 only, a frame's worth at a time; once they stop, the figures are computed from a copy of the
// pixels in the background and a texture with every level and the sphere statistics replaces it.
struct LiveEntry {
    explicit LiveEntry(const LiveCreateImage& created) : image(created) {}

    LiveImage image;
    // The rectangles changed since the last frame.
    std::vector<PixelRect> changed;
    // The list's texture for this image is the one of level 0 only, that changes go to.
    bool levelZeroOnCard = false;
    // Updates taken, and how many of them the texture with the figures shows.
    std::uint64_t updates = 0;
    std::uint64_t settledUpdates = 0;
    std::chrono::steady_clock::time_point lastUpdate;
    // The copy of the pixels with its statistics being computed, for updatesInSnapshot updates.
    std::future<std::shared_ptr<const LoadedImage>> snapshot;
    std::uint64_t updatesInSnapshot = 0;
    // The texture with the figures, uploaded in slices; the upload (declared last, destroyed first)
    // refers to both.
    std::shared_ptr<const LoadedImage> settledImage;
    std::unique_ptr<Texture> settledTexture;
    std::unique_ptr<TextureUpload> settledUpload;
};

struct LiveState {
    std::unique_ptr<LiveChannel> channel;
    std::map<QString, std::unique_ptr<LiveEntry>> images;
    // Runs advanceLive while there is work for it; the widget is its parent.
    QTimer* timer = nullptr;
    bool vectorGraphicsSaid = false;
};
