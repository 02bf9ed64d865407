#include "TileSplit.h"

#include "FormatString.h"

#include <stdexcept>

namespace {

// Two square tiles of 8192 are cheaper to sample than one very wide texture on cards that take more.
constexpr int preferredTileSize = 8192;
constexpr int preferredSplitFrom = 10000;

} // namespace

TileSplit tileSplit(int width, int height, int maxTextureSize) {
    if (height > maxTextureSize || width > 2 * maxTextureSize)
        throw std::runtime_error(formatString("Maximum texture size of GPU is too small (%dx%d > %d)", width,
                                              height, maxTextureSize));
    int limit = maxTextureSize;
    if (width > preferredSplitFrom && height <= preferredTileSize && width <= 2 * preferredTileSize &&
        limit > preferredTileSize)
        limit = preferredTileSize;
    if (width <= limit) return {width, 1, 0};
    const int tileWidth = width - width / 2;
    return {tileWidth, 2, width - tileWidth};
}
