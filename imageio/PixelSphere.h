#pragma once

#include "CubeFaces.h"
#include "SpherePlacement.h"

#include <optional>
#include <utility>
#include <vector>

// A direction in the panorama's own frame: x towards longitude 90 (right of the centre), y up, z towards
// longitude 0 (the centre column of a whole equirectangular image, the front face of a cross, the centre
// of an angular map). Not necessarily of unit length.
struct SphereDirection {
    double x = 0, y = 0, z = 1;
};

// What one pixel covers: its solid angle (sr) and the weight cos(theta) d(omega) of its part in the
// upper hemisphere (the illuminance it gives an upward plane per unit of luminance).
struct PixelWeight {
    double solidAngle = 0;
    double upward = 0;
};

// Where the pixels of an image of a given size and placement lie on the sphere of directions, as the
// view shows them: equirectangular (the whole sphere, or the part a placement gives), the faces of a cube
// map or cross, or an angular map. A flat picture, and an equirectangular image that is not 2:1 and
// covers the whole sphere, are not on the sphere: each pixel weighs 4 pi / pixels alike and the
// directions are those of an equirectangular map of the whole image (they only tell what lies near).
class PixelSphere {
public:
    PixelSphere(int width, int height, const SpherePlacement& placement);

    bool onSphere() const { return sphere; }
    // Whether the pixels of a row all weigh alike (equirectangular and flat images).
    bool rowsUniform() const {
        return layout == SphereLayout::Equirectangular || layout == SphereLayout::Flat;
    }
    // 0 for pixels no direction falls in (beside a cross's faces, outside an angular map's disc).
    PixelWeight weight(int x, int y) const;
    // The weights of the pixels of row y (width of them), as weight(x, y) gives them but sharing the
    // work between neighbouring pixels.
    void rowWeights(int y, std::vector<PixelWeight>& weights) const;
    // The sphere no pixel covers: the rest of a partial panorama (shown black).
    double uncoveredSolidAngle() const { return uncovered; }
    // The width in this image's pixels of the whole sphere as an equirectangular map at the image's
    // resolution (what the view measures zoom in, and what tells the finer of two images).
    double pixelsAround() const;
    // The faces of a cube layout (none for the others), as the view's program places them.
    const CubeFaces& faces() const { return cube; }
    // The direction through image position (column, row), in pixels; none beside the faces or the disc.
    std::optional<SphereDirection> direction(double column, double row) const;
    // The image position (pixels, fractional) a direction falls on; none where no pixel covers it.
    std::optional<std::pair<double, double>> positionOf(const SphereDirection& d) const;
    // The pixel one step (dx, dy) from pixel (x, y) on the sphere: across face edges and, on a panorama
    // that spans 360 degrees, the seam. None off the image or the sphere.
    std::optional<std::pair<int, int>> neighbour(int x, int y, int dx, int dy) const;

private:
    // The face of a cube layout a pixel lies in, or -1.
    int faceAt(double column, double row) const;
    PixelWeight cubePixelWeight(int x, int y) const;
    // The part of a face's cell from columns left to right and rows top to bottom (pixels from the
    // cell's corner).
    PixelWeight cubeWeight(int face, double left, double right, double top, double bottom) const;
    PixelWeight angularWeight(int x, int y) const;

    int width, height;
    SphereLayout layout;
    SphereArea area;
    bool sphere;
    CubeFaces cube;
    double uncovered = 0;
};

// Whether the pixels of two placements weigh alike: the same layout and covered area (the pose turns the
// sphere but weighs nothing).
bool sameWeights(const SpherePlacement& a, const SpherePlacement& b);
