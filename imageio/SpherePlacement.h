#pragma once

#include <array>
#include <optional>
#include <string>

// How an image's pixels map onto the sphere of directions.
enum class SphereLayout {
    Equirectangular, // longitude across, latitude down (possibly only part of the sphere: see SphereArea)
    CubeMap,         // OpenEXR's cube map: six square faces stacked top to bottom
    Cross,           // a cube unfolded as a horizontal (4:3) or vertical (3:4) cross
    Angular,         // a light probe: the distance from the centre is proportional to the angle from forward
    Flat,            // a plain picture, not on the sphere
};

// The part of a full equirectangular panorama an image covers, as fractions of the full panorama's
// width and height: columns left to left + width (wrapping past 1 around the 360 degree seam), rows top
// to top + height. The whole sphere is {0, 0, 1, 1}.
struct SphereArea {
    double left = 0;
    double top = 0;
    double width = 1;
    double height = 1;

    bool coversWholeSphere() const { return left == 0 && top == 0 && width == 1 && height == 1; }
    bool operator==(const SphereArea& other) const {
        return left == other.left && top == other.top && width == other.width && height == other.height;
    }
};

// Angles in degrees. The pose is the camera's orientation when the image was taken: compass heading
// of the image centre, its elevation above the horizon, and the roll about it (positive turns the
// horizon anticlockwise in the image). The initial view is where a viewer first looks.
struct SpherePose {
    std::optional<double> heading, pitch, roll;
    std::optional<double> initialHeading, initialPitch, initialFieldOfView;

    bool any() const {
        return heading || pitch || roll || initialHeading || initialPitch || initialFieldOfView;
    }
};

// The camera's orientation for a pose (missing angles are 0), row by row, in the frame of the pose's
// angles (x right, y up, z forward): heading about up, then pitch about right, then roll about forward,
// each in the camera's own frame. It takes a direction of the image's own frame to the world's.
std::array<double, 9> poseOrientation(const SpherePose& pose);

// Where a decoded image lies on the sphere, as its file says.
struct SpherePlacement {
    SphereLayout layout = SphereLayout::Equirectangular;
    SphereArea area;
    SpherePose pose;
};

// The layout's name as the command line and the overlay use it: equirect, cube, cross, angular, flat.
std::string layoutName(SphereLayout layout);
// The layout of a name from layoutName; empty for any other.
std::optional<SphereLayout> layoutFromName(const std::string& name);
