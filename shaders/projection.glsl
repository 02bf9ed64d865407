// Where each screen position of a sphere view looks: read by the viewer program (through stdlib.frag)
// and compiled as C++ by the viewer itself (see Viewer/ViewProjection.cpp), so that both sides use the
// one mapping. It therefore keeps to what GLSL 1.10 and C++ read alike: float, int, vec2 to vec4 with
// their arithmetic, the member names x to w, and the built-in functions used below.
//
// Screen positions are in widget pixels with the origin at the top-left corner and y growing
// downwards; camera space has x right, y up and z forward. Every projection but the overview shows a
// horizontal field of view of outSize.x * 360 / (inSize.x * zoom) degrees across the window, at most
// widestFieldOfView; the radial ones are symmetric about the screen centre.
//   1  rectilinear: straight lines stay straight.
//   2  the whole-sphere overview (an equirectangular map; see viewer.frag).
//   3  stereographic: r = 2 f tan(theta / 2), conformal; looking straight down it gives the "little planet".
//   4  equisolid fisheye: r = 2 f sin(theta / 2), equal areas stay equal; at 360 degrees the circle's
//      edge is straight behind. Outside the circle nothing is shown.
//   5  Pannini (distance 1): the direction is put on a cylinder around the vertical axis, which is then
//      seen stereographically from the back of the cylinder, so verticals stay vertical and straight.
// theta is the angle from the view's centre, r the distance from the screen centre in pixels and f the
// focal length that puts half the field of view at the window's left and right edges.

// The widest horizontal field of view of a projection, in degrees.
float widestFieldOfView(int projection) {
    if (projection == 3) return 300.0;
    if (projection == 4) return 360.0;
    if (projection == 5) return 170.0;
    return 179.0;
}

// The horizontal field of view in radians.
float viewFieldOfView(int projection, vec2 inSize, vec2 outSize, float zoom) {
    return radians(clamp(outSize.x * 360.0 / (inSize.x * zoom), 0.001, widestFieldOfView(projection)));
}

// Camera-space direction through screen position p of the rectilinear view. Affine in p, so that it
// can be interpolated between the corners of the screen.
vec3 rectilinearRay(vec2 p, vec2 outSize, float fieldOfView) {
    float focalLength = 0.5 * outSize.x / tan(0.5 * fieldOfView);
    return vec3(p.x - 0.5 * outSize.x, 0.5 * outSize.y - p.y, focalLength);
}

// The overview's direction at screen position p: an equirectangular map of inSize * zoom pixels
// centred on the screen; w is 0 outside the map.
vec4 overviewRay(vec2 p, vec2 outSize, vec2 inSize, float zoom) {
    float longitude = (p.x - 0.5 * outSize.x) / zoom / inSize.x * 2.0 * PI;
    float latitude = -(p.y - 0.5 * outSize.y) / zoom / inSize.y * PI;
    float inside = abs(longitude) <= PI && abs(latitude) <= 0.5 * PI ? 1.0 : 0.0;
    return vec4(cos(latitude) * sin(longitude), sin(latitude), cos(latitude) * cos(longitude), inside);
}

// Camera-space direction (not of unit length) through screen position p of projection 1 to 5; w is 1
// where the projection shows the sphere and 0 where it shows nothing.
vec4 cameraRay(int projection, vec2 p, vec2 outSize, vec2 inSize, float zoom) {
    if (projection == 2) return overviewRay(p, outSize, inSize, zoom);
    float fieldOfView = viewFieldOfView(projection, inSize, outSize, zoom);
    if (projection == 1) return vec4(rectilinearRay(p, outSize, fieldOfView), 1.0);
    float u = p.x - 0.5 * outSize.x;
    float v = 0.5 * outSize.y - p.y;
    float quarterAngle = 0.25 * fieldOfView;
    if (projection == 5) {
        float f = 0.25 * outSize.x / tan(quarterAngle);
        float longitude = 2.0 * atan(u / (2.0 * f));
        // The cylinder's point at that longitude lies (1 + cos) / 2 times as far as the screen's.
        float scale = 0.5 * (1.0 + cos(longitude));
        return vec4(sin(longitude), v / f * scale, cos(longitude), 1.0);
    }
    float r = length(vec2(u, v));
    float theta;
    if (projection == 3) {
        theta = 2.0 * atan(r / (0.5 * outSize.x / tan(quarterAngle)));
    } else {
        float s = r / (0.5 * outSize.x) * sin(quarterAngle);
        if (s > 1.0) return vec4(0.0, 0.0, 1.0, 0.0);
        theta = 2.0 * asin(s);
    }
    vec2 across = r > 0.0 ? vec2(u, v) / r : vec2(0.0, 0.0);
    return vec4(sin(theta) * across.x, sin(theta) * across.y, cos(theta), 1.0);
}
