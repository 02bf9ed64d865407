#include "Texture.h"

#include "ExponentStatistics.h"
#include "ImageLoad.h"

#include <chrono>
#include <cmath>
#include <iostream>

// Delegating to the empty constructor makes this object complete before the pipeline starts, so a
// failure part-way through an upload still runs the destructor, which deletes the tiles made so far.
Texture::Texture(const std::string& fileName) : Texture() {
    const int maximum = maxTextureSize();
    DecodeControl control;
    control.checkSize = [maximum](int w, int h) { checkTextureSize(w, h, maximum); };
    // The decoded image is freed when this returns or a step throws.
    const auto loaded = std::make_shared<const LoadedImage>(loadImageFile(fileName, control));
    if (loaded->isHDR) reportLoad(*loaded, std::cerr);
    const auto start = std::chrono::steady_clock::now();
    // Nothing is drawn meanwhile: the storage is made here.
    const std::unique_ptr<TextureUpload> upload =
        startUpload(*this, loaded, maximum, TextureUpload::Storage::OnCallingThread);
    while (upload->step()) {
    }
    if (loaded->isHDR) {
        glFinish();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        reportUpload(seconds, width, height, std::cerr);
    }
}

std::unique_ptr<TextureUpload> startUpload(Texture& texture, const std::shared_ptr<const LoadedImage>& shared,
                                           int maximum, TextureUpload::Storage storage,
                                           std::shared_future<void> statisticsStart) {
    const LoadedImage& loaded = *shared;
    const DecodedImage& image = loaded.image;
    const bool rgbe = image.layout == PixelLayout::RGBE;
    auto upload = std::make_unique<TextureUpload>(texture, image.width, image.height,
                                                  rgbe ? GL_RGBA8 : GL_RGB8, rgbe ? GL_RGBA : GL_RGB,
                                                  GL_UNSIGNED_BYTE, image.pixels.data(), maximum, storage);
    if (rgbe) applyLuminance(texture, loaded.statistics);
    // The worker holds the pixels through the loaded image that owns them: no copy.
    if (rgbe)
        texture.sphere = std::make_unique<SphereStatisticsWorker>(
            std::shared_ptr<const DecodedImage>(shared, &image), image.placement.value_or(SpherePlacement{}),
            std::move(statisticsStart));
    texture.largestValue = loaded.largestValue;
    texture.formatName = loaded.formatName;
    texture.fileStamp = loaded.fileStamp;
    texture.placement = image.placement.value_or(SpherePlacement{});
    texture.notes = image.notes;
    texture.damage = image.damage;
    texture.layers = image.layers;
    texture.shownLayer = image.shownLayer;
    texture.hasGainMap = image.hasGainMap;
    return upload;
}

int maxTextureSize() {
    GLint maximum = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maximum);
    return maximum;
}

void applyLuminance(Texture& texture, const ExponentStatistics& statistics) {
    // An image without lit pixels has no luminance to speak of: all three are 0, which the overlay and
    // the readout name as such.
    if (statistics.count == 0) {
        texture.luminanceMean = texture.luminanceMin = texture.luminanceMax = 0;
        return;
    }
    texture.luminanceMean = std::pow(2.0, statistics.mean);
    texture.luminanceMin = std::pow(2.0, static_cast<double>(statistics.minimum));
    texture.luminanceMax = std::pow(2.0, static_cast<double>(statistics.maximum));
}
