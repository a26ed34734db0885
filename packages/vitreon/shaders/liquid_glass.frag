#version 440
// The lens: bends the blurred backdrop near the rounded edge, tints it, adds
// a rim highlight that follows the pointer, and a soft press. Inputs: the
// input size at float indices 0-1, then the draw's slots 0..36 at indices
// 2..38 (u0..u9 as vec4s; slots 0-4, 9, 22 and 36 in physical pixels).
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 u0; vec4 u1; vec4 u2; vec4 u3; vec4 u4;
    vec4 u5; vec4 u6; vec4 u7; vec4 u8; vec4 u9;
};
layout(binding = 1) uniform sampler2D backdrop;

float f(int k) {
    // Float index k lives in u{k/4}[k%4].
    int v = k / 4;
    int c = k - v * 4;
    vec4 q = v == 0 ? u0 : v == 1 ? u1 : v == 2 ? u2 : v == 3 ? u3 : v == 4 ? u4
           : v == 5 ? u5 : v == 6 ? u6 : v == 7 ? u7 : v == 8 ? u8 : u9;
    return c == 0 ? q.x : c == 1 ? q.y : c == 2 ? q.z : q.w;
}
float slot(int k) { return f(k + 2); }

// Signed distance to the rounded rectangle of half size b and radius r.
float roundedBox(vec2 p, vec2 b, float r) {
    vec2 q = abs(p) - b + vec2(r);
    return min(max(q.x, q.y), 0.0) + length(max(q, 0.0)) - r;
}

void main() {
    vec2 size = vec2(slot(0), slot(1));
    float radius = slot(2);
    float band = max(slot(3), 1.0);
    float depth = slot(4);
    float highlight = slot(8);
    float rimWidth = max(slot(9), 0.5);
    vec2 pointer = vec2(slot(10), slot(11));
    vec4 tint = vec4(slot(12), slot(13), slot(14), slot(15));
    float lensOpacity = slot(17);
    float pressDepth = slot(20);
    float rimOpacity = slot(23);
    float sheen = slot(24);
    float lensDepth = slot(36);

    vec2 p = qt_TexCoord0 * size - size * 0.5;
    float d = roundedBox(p, size * 0.5, min(radius, min(size.x, size.y) * 0.5));
    // 0 deep inside, 1 at the edge: how far into the bending band we are.
    float edge = clamp(1.0 + d / band, 0.0, 1.0);
    vec2 toCentre = -normalize(p + vec2(1e-4));
    float bend = edge * edge * (depth + lensDepth) * (1.0 + pressDepth);
    vec2 uv = qt_TexCoord0 + toCentre * bend / size;
    // A slight magnification towards the middle, deeper while pressed.
    uv = mix(uv, vec2(0.5), pressDepth * 0.05);
    vec3 seen = texture(backdrop, clamp(uv, vec2(0.0), vec2(1.0))).rgb;

    // The tint lies over the bent backdrop; the lens opacity sets how much
    // light the glass itself adds (rim and sheen).
    vec3 color = mix(seen, tint.rgb, clamp(tint.a, 0.0, 1.0));
    float glassLight = 0.4 + 0.6 * clamp(lensOpacity, 0.0, 1.0);
    // Rim: a thin bright line inside the edge, strongest towards the pointer.
    float rim = smoothstep(-rimWidth * 1.5, 0.0, d) * (1.0 - smoothstep(-0.5, 0.5, d));
    float towardPointer = 1.0 - clamp(length(qt_TexCoord0 - pointer), 0.0, 1.0);
    color += rim * (rimOpacity + highlight * (0.5 + towardPointer)) * 0.6 * glassLight;
    // Vertical sheen, brighter at top and bottom.
    float y = qt_TexCoord0.y;
    color += vec3(sheen * 0.03 * glassLight) * (1.0 - smoothstep(0.0, 0.35, y) + smoothstep(0.65, 1.0, y));
    float inside = 1.0 - smoothstep(-0.75, 0.75, d);
    fragColor = vec4(color, 1.0) * inside * qt_Opacity;
}
