#pragma once

// How an image of a given size is laid out on a graphics card: as one tile, or as a left and a right
// tile of equal size (texture arrays need their layers equal). Knows no GL, so that a loader can check
// the size a file's header announces before decoding anything.
struct TileSplit {
    // Width of every tile; the tiles are as high as the image.
    int tileWidth = 0;
    // 1 or 2.
    int tileCount = 0;
    // The first image column of the right tile (0 with one tile). Its tile ends at the image's last
    // column, so for an odd width it is tileWidth - 1: that middle column is held by both tiles.
    int rightTileStart = 0;

    bool operator==(const TileSplit& other) const {
        return tileWidth == other.tileWidth && tileCount == other.tileCount &&
               rightTileStart == other.rightTileStart;
    }
};

// The tiles of a width x height image on a card whose textures may be at most maxTextureSize on a
// side (GL_MAX_TEXTURE_SIZE). A wide image of at most 8192 rows that two tiles of 8192 columns hold is
// split at 8192 even where the card takes more. Throws std::runtime_error "Maximum texture size of GPU
// is too small (WxH > maxTextureSize)" for an image higher than the card allows or wider than two
// tiles.
TileSplit tileSplit(int width, int height, int maxTextureSize);
