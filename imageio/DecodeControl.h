#pragma once

#include "ImageLayers.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>

// Thrown by a reader when its caller cancelled the decoding (DecodeControl::cancel was set).
class DecodeCancelled : public std::runtime_error {
public:
    DecodeCancelled() : std::runtime_error("decoding cancelled") {}
};

// What the caller of a reader may ask of it while it decodes, possibly on another thread. Every member
// is optional; a default DecodeControl asks nothing.
struct DecodeControl {
    // Called with the image's size once its header is read, before any pixel is decoded or any pixel
    // buffer allocated; throws to refuse the image (too large for the card, say).
    std::function<void(int width, int height)> checkSize;
    // Set by another thread to stop the decoding; readers look at it between rows or blocks.
    const std::atomic<bool>* cancel = nullptr;
    // Receives the share of the image decoded so far, from 0 to 1, on the decoding thread.
    std::function<void(double done)> progress;
    // Receives RGBE rows as soon as their pixels are final, from the decoding threads (two at once at
    // most): `rowCount` rows from row `firstRow`, whose first pixel is at `firstRowPixels`. Readers that
    // write RGBE rows in place call it, so that the caller can look at each row while it is in the cache.
    std::function<void(const std::uint8_t* firstRowPixels, int firstRow, int rowCount)> rgbeRowsDecoded;
    // The layer and view to decode, for readers of files with layers (see resolveLayerChoice); the
    // default asks for the file's own choice. Other readers ignore it.
    LayerChoice layer;
    // Asks a reader of an image with a gain map for its SDR base alone, the map neither decoded nor
    // applied.
    bool gainMapBaseOnly = false;

    // For readers: calls checkSize.
    void sizeKnown(int width, int height) const {
        if (checkSize) checkSize(width, height);
    }
    // For readers, between rows or blocks: throws DecodeCancelled when cancelled, else reports progress.
    void rowsDone(long long done, long long total) const {
        if (cancel && cancel->load(std::memory_order_relaxed)) throw DecodeCancelled();
        if (progress && total > 0) progress(static_cast<double>(done) / static_cast<double>(total));
    }
    // For readers of RGBE rows: calls rgbeRowsDecoded.
    void rgbeRowsReady(const std::uint8_t* firstRowPixels, int firstRow, int rowCount) const {
        if (rgbeRowsDecoded) rgbeRowsDecoded(firstRowPixels, firstRow, rowCount);
    }
};
