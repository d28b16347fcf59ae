// The finishing passes of the offline renderer, after the prelude.
// Binding points: uniform block 0 = G.
// finish_fs: texture units 0 = "acc", 1 = "nodes", 2 = "emit" (texelFetch);
//   outputs 0 = "base", 1 = "glow" at output resolution.
// final_fs: units 0 = "base", 1 = "glow" (texelFetch), 2-4 = bloom levels
//   0-2 through the linear sampler; output 0 = "final" (RGBA8, sRGB encoded
//   here).
// Every target of a tile is flipped alike in GL's bottom-up framebuffer, so
// texel coordinates between them need no change; only the dither, which
// needs the output image position, counts rows from the top.

#ifdef ENTRY_finish_fs
layout(binding = 0) uniform sampler2D t_acc;
layout(binding = 1) uniform sampler2D t_nodes;
layout(binding = 2) uniform sampler2D t_emit;
layout(location = 0) out vec4 o_base;
layout(location = 1) out vec4 o_glow;
void main() {
  int ss = int(g.ss);
  ivec2 p = ivec2(gl_FragCoord.xy);
  float a1 = min(g.edge_opacity, 0.999);
  vec3 base = vec3(0.0);
  vec3 light = vec3(0.0);
  // Each supersample is composited before averaging: the composite is not
  // linear in the accumulated values.
  for (int j = 0; j < ss; ++j) {
    for (int i = 0; i < ss; ++i) {
      ivec2 q = p * ss + ivec2(i, j);
      vec4 s = texelFetch(t_acc, q, 0);
      float w = s.a / g.acc_scale;
      vec3 c = g.bg.rgb;
      if (w > 1e-6) {
        vec3 rgb = max(s.rgb / s.a, vec3(0.0));
        // Each doubling of the overlapping weight adds one layer of opacity.
        float alpha = 1.0 - pow(1.0 - a1, log2(1.0 + min(w, 1e9)));
        c = mix(c, rgb, alpha);
        light += rgb * alpha * (1.0 - 0.65 * alpha * alpha) * g.edge_glow;
      }
      vec4 n = texelFetch(t_nodes, q, 0);
      c = c * (1.0 - n.a) + n.rgb;
      base += c;
      vec4 e = texelFetch(t_emit, q, 0);
      if (e.a > 1e-6) light += (e.rgb / e.a) * (1.0 - exp(-e.a));
    }
  }
  float inv = 1.0 / float(ss * ss);
  o_base = vec4(base * inv, 1.0);
  o_glow = vec4(light * inv, 1.0);
}
#endif

#ifdef ENTRY_final_fs
layout(binding = 0) uniform sampler2D t_base;
layout(binding = 1) uniform sampler2D t_glow;
layout(binding = 2) uniform sampler2D t_bloom0;
layout(binding = 3) uniform sampler2D t_bloom1;
layout(binding = 4) uniform sampler2D t_bloom2;
layout(location = 0) out vec4 o_final;

// Hue-preserving roll-off above a knee of 0.8; very bright light turns white.
vec3 tonemap(vec3 c) {
  float m = max(c.r, max(c.g, c.b));
  if (m <= 0.8) return c;
  float mm = 0.8 + 0.2 * (1.0 - exp(-(m - 0.8) / 0.2));
  vec3 s = c * mm / m;
  float white = clamp((m - 1.0) / 4.0, 0.0, 1.0) * 0.7;
  return mix(s, vec3(mm), white);
}

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec3 base = texelFetch(t_base, p, 0).rgb;
  vec3 light = texelFetch(t_glow, p, 0).rgb;
  vec2 size = vec2(textureSize(t_base, 0));
  if (g.bloom > 0.0) {
    vec2 uv = gl_FragCoord.xy / size;
    vec3 b = 0.5 * textureLod(t_bloom0, uv, 0.0).rgb + 0.3 * textureLod(t_bloom1, uv, 0.0).rgb +
             0.2 * textureLod(t_bloom2, uv, 0.0).rgb;
    light += b * g.bloom;
  }
  // Screen the light over the base.
  vec3 lb = min(base, vec3(1.0));
  vec3 c = tonemap((base + light * (1.0 - lb)) * g.exposure);
  // ±1 LSB triangular dither fixed by the output pixel and the seed.
  ivec2 ip = ivec2(floor(vec2(gl_FragCoord.x, size.y - gl_FragCoord.y) + g.origin));
  uint h = hash((uint(ip.x) * 73856093u) ^ (uint(ip.y) * 19349663u) ^ g.seed);
  float dn = (hashf(h) + hashf(h ^ 0x68bc21ebu) - 1.0) / 255.0;
  o_final = vec4(clamp(linear_to_srgb(max(c, vec3(0.0))) + dn, 0.0, 1.0), 1.0);
}
#endif
