// The bloom passes of the offline renderer, standing alone.
// Binding points: uniform block 0 = B; texture unit 0 = the source
// (texelFetch). Output 0 = the level's target.

layout(std140, binding = 0) uniform B {
  vec2 dir;      // (0, 0) down-sampling, (1, 0) or (0, 1) blurring
  float sigma;   // texels of the level
  float factor;  // down-sampling factor
} b;

layout(binding = 0) uniform sampler2D t_src;

#ifdef ENTRY_full_vs
void main() {
  uint i = uint(gl_VertexID);
  vec2 p = vec2(float((i << 1u) & 2u), float(i & 2u));
  gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
}
#endif

#ifdef ENTRY_down_fs
layout(location = 0) out vec4 o_level;
// Box average of the factor × factor source texels.
void main() {
  int f = int(b.factor);
  ivec2 p = ivec2(gl_FragCoord.xy);
  ivec2 last = textureSize(t_src, 0) - 1;
  vec3 s = vec3(0.0);
  for (int j = 0; j < f; ++j)
    for (int i = 0; i < f; ++i) s += texelFetch(t_src, min(p * f + ivec2(i, j), last), 0).rgb;
  o_level = vec4(s / float(f * f), 1.0);
}
#endif

#ifdef ENTRY_blur_fs
layout(location = 0) out vec4 o_level;
// One direction of a Gaussian of `sigma` texels, radius ceil(3 sigma).
void main() {
  int r = int(ceil(3.0 * b.sigma));
  ivec2 p = ivec2(gl_FragCoord.xy);
  ivec2 dir = ivec2(b.dir);
  ivec2 last = textureSize(t_src, 0) - 1;
  vec3 s = vec3(0.0);
  float total = 0.0;
  for (int k = -r; k <= r; ++k) {
    float w = exp(-0.5 * float(k * k) / (b.sigma * b.sigma));
    s += w * texelFetch(t_src, clamp(p + dir * k, ivec2(0), last), 0).rgb;
    total += w;
  }
  o_level = vec4(s / total, 1.0);
}
#endif
