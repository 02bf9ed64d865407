// Hands each fragment its pixel position: the quad's texture coordinates equal its vertex positions,
// with the origin at the top-left corner and y growing downwards. The rectilinear view's ray is affine
// in the position, so it is computed at the corners only and interpolated.
varying vec2 screenPosition;
varying vec3 viewRay;

uniform vec2 inSize;
uniform vec2 outSize;
uniform mat3 yaw_pitch_mat;
uniform float zoom;

void main() {
    screenPosition = gl_MultiTexCoord0.xy;
    viewRay = yaw_pitch_mat * rectilinearRay(screenPosition, outSize, viewFieldOfView(1, inSize, outSize, zoom));
    gl_Position = ftransform();
}
