#version 440
// Keeps the part of the source inside a rounded rectangle (`mask`: size and
// corner radius in pixels), with an anti-aliased edge.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 mask;
};
layout(binding = 1) uniform sampler2D source;

float roundedBox(vec2 p, vec2 b, float r) {
    vec2 q = abs(p) - b + vec2(r);
    return min(max(q.x, q.y), 0.0) + length(max(q, 0.0)) - r;
}

void main() {
    vec2 size = mask.xy;
    vec2 p = qt_TexCoord0 * size - size * 0.5;
    float d = roundedBox(p, size * 0.5, min(mask.z, min(size.x, size.y) * 0.5));
    float coverage = 1.0 - smoothstep(-0.75, 0.75, d);
    fragColor = texture(source, qt_TexCoord0) * coverage * qt_Opacity;
}
