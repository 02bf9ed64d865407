#pragma once

// A panorama put straight on the card for picture tests (no file), and the view of it at a given
// horizontal field of view.

#include "Texture.h"
#include "ViewerWidget.h"

#include <memory>
#include <vector>

// Makes width x height RGBE texels (four bytes each, rows from the top) the widget's only image.
inline void showRgbePanorama(ViewerWidget& widget, int width, int height, const std::vector<unsigned char>& texels,
                             double luminanceMean) {
    widget.makeCurrent();
    auto texture = std::make_unique<Texture>();
    texture->upload(width, height, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    texture->luminanceMean = luminanceMean;
    widget.textures.clear();
    widget.fileNames.clear();
    widget.textures.push_back(std::move(texture));
    widget.fileNames << "/pano/test.hdr";
}

// Looks at longitude -yaw, latitude pitch in a sphere view with fieldOfView degrees across the window.
inline void lookAt(ViewerWidget& widget, int projection, float yaw, float pitch, float fieldOfView) {
    widget.projection = projection;
    widget.yaw = yaw;
    widget.pitch = pitch;
    widget.zoom = static_cast<float>(widget.viewportWidth) * 360 /
                  (static_cast<float>(widget.textures.front()->width) * fieldOfView);
}
