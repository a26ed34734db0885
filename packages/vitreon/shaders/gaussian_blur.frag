#version 440
// One pass of a separable Gaussian blur. `direction` is one texel of the
// source along the pass's axis, `sigma` the deviation in texels (taps out to
// 3 sigma, two taps per linear-filtered read). `sourceWindow` maps the
// output's coordinates into the source (offset xy, scale zw); `mask` is the
// output's size and corner radius in pixels, its rounded rectangle the only
// area drawn (a negative radius draws everything).
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 direction;
    float sigma;
    vec4 sourceWindow;
    vec4 mask;
};
layout(binding = 1) uniform sampler2D source;

float roundedBox(vec2 p, vec2 b, float r) {
    vec2 q = abs(p) - b + vec2(r);
    return min(max(q.x, q.y), 0.0) + length(max(q, 0.0)) - r;
}

void main() {
    vec2 uv = sourceWindow.xy + qt_TexCoord0 * sourceWindow.zw;
    float s = max(sigma, 0.5);
    float reach = ceil(s * 3.0);
    float twoSigma2 = 2.0 * s * s;
    vec4 sum = texture(source, uv);
    float total = 1.0;
    for (int i = 0; i < 48; ++i) {
        float a = float(2 * i + 1);
        if (a > reach) break;
        float b = a + 1.0;
        float wa = exp(-(a * a) / twoSigma2);
        float wb = exp(-(b * b) / twoSigma2);
        float w = wa + wb;
        float offset = (a * wa + b * wb) / w;
        sum += texture(source, uv + direction * offset) * w;
        sum += texture(source, uv - direction * offset) * w;
        total += 2.0 * w;
    }
    float coverage = 1.0;
    if (mask.z >= 0.0) {
        vec2 size = mask.xy;
        vec2 p = qt_TexCoord0 * size - size * 0.5;
        float d = roundedBox(p, size * 0.5, min(mask.z, min(size.x, size.y) * 0.5));
        coverage = 1.0 - smoothstep(-0.75, 0.75, d);
    }
    fragColor = sum / total * coverage * qt_Opacity;
}
