/*
 * Turns a placement and an image size into what the sphere shader needs: the full sphere's size in
 * pixels, a rotation, the cube faces and the first view direction. sphereView fills the structure,
 * then sphereDefines picks the shader's layout and setSphereUniforms sets the values for it. Both
 * must get the same view, and both do nothing when placed is false. Matrices stay row by row in
 * doubles until columnMajor converts them at the end.
 */
#include "SphereView.h"

#include "PixelSphere.h"
#include "Shader.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using Matrix = std::array<double, 9>; // row by row


// Applied to a column vector, the product does b first and then a, so the chains below read from
// right to left.
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix product{};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            for (int k = 0; k < 3; ++k)
                product[row * 3 + column] += a[row * 3 + k] * b[k * 3 + column];
    return product;
}

// For a rotation the transpose is also the inverse, which is how the pose is undone below.
Matrix transposed(const Matrix& m) {
    return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
}

// Leaving the row order as it is would hand over the transpose, a turn the opposite way.
std::array<float, 9> columnMajor(const Matrix& m) {
    std::array<float, 9> values{};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            values[column * 3 + row] = static_cast<float>(m[row * 3 + column]);
    return values;
}

// The frame of the pose angles: x right, y up, z forward (longitude 0). The viewer program's world
// is this one turned half a turn about y.
const Matrix programToAngles = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
// OpenEXR's environment maps look at +z with longitude growing towards -x.
const Matrix anglesToOpenExr = {-1, 0, 0, 0, 1, 0, 0, 0, 1};
const Matrix identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// World (program frame) to the image's own frame in the angles frame.
Matrix worldToImageAngles(const SpherePose& pose) {
    return multiply(transposed(poseOrientation(pose)), programToAngles);
}

} // namespace

std::array<float, 9> poseRotation(const SpherePose& pose) {
    // programToAngles is its own inverse, so the same matrix also leads from the angles frame back
    // to the program's.
    return columnMajor(multiply(programToAngles, worldToImageAngles(pose)));
}

SphereView sphereView(const SpherePlacement& placement, int width, int height) {
    SphereView view;
    view.placement = placement;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const SpherePose& pose = placement.pose;
    // Tests whether the angles are given, not their values: a heading of 0 counts as posed.
    const bool posed = pose.heading || pose.pitch || pose.roll;
    // The program places the pixels where the statistics, the readout and the error figures find them.
    const PixelSphere pixels(width, height, placement);
    view.sphereWidth = static_cast<float>(pixels.pixelsAround());
    view.sphereHeight = view.sphereWidth / 2;
    Matrix toLayout = programToAngles;
    switch (placement.layout) {
    case SphereLayout::Equirectangular:
    case SphereLayout::Flat:
        // The height the full sphere would have: an image 1000 pixels high with an area.height of
        // 0.5 belongs to a sphere 2000 high. Flat shares this but is not placed.
        view.sphereHeight = static_cast<float>(h / placement.area.height);
        view.placed = placement.layout == SphereLayout::Equirectangular &&
                      (!placement.area.coversWholeSphere() || posed);
        break;
    case SphereLayout::CubeMap:
    case SphereLayout::Cross:
        view.faceSize = pixels.faces().faceSize;
        view.faces = pixels.faces().faces;
        view.edgeCentred = pixels.faces().edgeCentred;
        // The two face layouts differ in the frame their directions are given in, so only this
        // matrix tells them apart here.
        toLayout = placement.layout == SphereLayout::CubeMap ? anglesToOpenExr : identity;
        view.placed = true;
        break;
    case SphereLayout::Angular:
        toLayout = identity;
        view.placed = true;
        break;
    }
    // True for each equirectangular image, even one that covers the whole sphere; its covered size
    // is then the image's own.
    const bool partial = placement.layout == SphereLayout::Equirectangular;
    view.coveredWidth = partial ? w : view.sphereWidth;
    view.coveredHeight = partial ? h : view.sphereHeight;
    // toLayout is relative to the angles frame: the program's world goes there first.
    view.rotation =
        columnMajor(multiply(multiply(toLayout, transposed(poseOrientation(pose))), programToAngles));

    // A new image first looks at the given initial view, else at the middle of what it covers.
    if (partial) {
        // The area is in fractions of the sphere: left 0.25 and width 0.25 have their middle at
        // 0.375, longitude -45, and without a heading the yaw is 45. Yaw runs against longitude,
        // hence the minus sign.
        const double longitude = (placement.area.left + placement.area.width / 2 - 0.5) * 360;
        view.initialYaw = static_cast<float>(-(longitude + pose.heading.value_or(0)));
        // Top 0 and height 0.5 have their middle at 0.25, which gives a pitch of 45.
        view.initialPitch = static_cast<float>(90 - (placement.area.top + placement.area.height / 2) * 180);
    } else {
        view.initialYaw = static_cast<float>(-pose.heading.value_or(0));
    }
    // A given initial heading replaces the yaw from above, pose heading included.
    if (pose.initialHeading) view.initialYaw = static_cast<float>(-*pose.initialHeading);
    if (pose.initialPitch) view.initialPitch = static_cast<float>(*pose.initialPitch);
    // Brings the yaw into -180 to 180 degrees: -270 becomes 90.
    view.initialYaw = static_cast<float>(std::remainder(view.initialYaw, 360.0f));
    if (pose.initialFieldOfView) view.initialFieldOfView = static_cast<float>(*pose.initialFieldOfView);
    return view;
}

std::string sphereDefines(const SphereView& view) {
    if (!view.placed) return "";
    // A face size above 0 marks both the cube map and the cross, which share layout 1.
    // setSphereUniforms makes the same test, so the two must change together.
    const int layout = view.faceSize > 0 ? 1 : view.placement.layout == SphereLayout::Angular ? 2 : 0;
    return "#define SPHERE_LAYOUT " + std::to_string(layout) + "\n";
}

void setSphereUniforms(Shader& shader, const SphereView& view) {
    if (!view.placed) return;
    shader.setUniformMatrix3("sphereRotation", view.rotation.data());
    if (view.faceSize > 0) {
        shader.setUniform("faceSize", view.faceSize);
        shader.setUniform("faceEdgeCentred", view.edgeCentred ? 1.0f : 0.0f);
        // Array uniforms are set one element at a time under names such as "faceCentre[0]".
        for (int i = 0; i < 6; ++i) {
            const CubeFace& f = view.faces[std::size_t(i)];
            const std::string index = "[" + std::to_string(i) + "]";
            shader.setUniform("faceCentre" + index, f.centre[0], f.centre[1], f.centre[2]);
            shader.setUniform("faceRight" + index, f.right[0], f.right[1], f.right[2]);
            shader.setUniform("faceDown" + index, f.down[0], f.down[1], f.down[2]);
            shader.setUniform("faceCell" + index, f.cell[0], f.cell[1]);
        }
    } else if (view.placement.layout == SphereLayout::Equirectangular) {
        // Only the equirectangular layout needs the area; the angular one gets the rotation alone.
        const SphereArea& area = view.placement.area;
        shader.setUniform("sphereArea", static_cast<float>(area.left), static_cast<float>(area.top),
                          static_cast<float>(area.width), static_cast<float>(area.height));
    }
}
