#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A RADIANCE resolution line: two axes, each a sign and X or Y, with a count. The first axis is the one
// scanlines step along, the second the one pixels of a scanline step along; "-Y H +X W" is the usual
// picture, H rows from the top, each W pixels from the left. Y points up, so -Y runs top to bottom.
struct RadianceResolution {
    std::int64_t scanlines = 0;      // how many scanlines: the rows as stored
    std::int64_t scanlinePixels = 0; // pixels per scanline: the columns as stored
    // The EXIF/TIFF orientation (1 to 8) that turns the stored rows into the picture.
    int orientation = 1;
};

// Matches the whole line against "[-+][XY] (\d+) [-+][XY] (\d+).*" with one X and one Y axis, where '.'
// matches anything but CR and LF; counts of more than ten digits fail. Matched by hand: std::regex
// recurses per character, so a long line could exhaust the stack.
std::optional<RadianceResolution> parseRadianceResolution(const std::string& line);
