// Hands each fragment its pixel position: the quad's texture coordinates equal its vertex positions,
// with the origin at the top-left corner and y growing downwards.
varying vec2 screenPosition;

void main() {
    screenPosition = gl_MultiTexCoord0.xy;
    gl_Position = ftransform();
}
