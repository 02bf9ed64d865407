#pragma once

#include "DecodedImage.h"
#include "ImageLoad.h"
#include "LivePacket.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

// An image made over the live channel: its size and channels as created, its colour kept in floats
// (an update may bring one channel at a time) and as RGBE pixels, the layout every HDR image is shown
// in. Pixels never sent are black.
class LiveImage {
public:
    // Throws LivePacketError for a size the file readers would refuse, std::bad_alloc when the memory
    // is not there.
    explicit LiveImage(const LiveCreateImage& created);

    // Writes the update's values of the channels shown into the pixels and returns the rectangle
    // written (empty when none of its channels is shown). Throws LivePacketError for a rectangle that
    // leaves the image.
    PixelRect apply(const LiveUpdateImage& update);

    int width() const { return rgbe.width; }
    int height() const { return rgbe.height; }
    const DecodedImage& pixels() const { return rgbe; }
    // The created channels shown as red, green and blue (one name three times for a grey image).
    const std::array<std::string, 3>& shownChannels() const { return shown; }
    // A copy of the pixels, as a load from a file gives them but for the statistics
    // (addExposureStatistics, on any thread).
    LoadedImage snapshot() const;

private:
    std::array<std::string, 3> shown;
    PixelBuffer colour; // three floats a pixel
    DecodedImage rgbe;
};

// Sets the exposure statistics and the largest value of a snapshot's pixels.
void addExposureStatistics(LoadedImage& loaded);

// Which of the created channels are shown as red, green and blue: R, G and B (of any case) of the first
// layer ("" before "albedo.R"), else a single Y, L or only channel as grey, else the layer's first three.
std::array<std::string, 3> shownChannelsOf(const std::vector<std::string>& channelNames);
