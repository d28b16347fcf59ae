// Shared by the geometry and finishing programs of the offline renderer.
// Binding points: uniform block 0 = G (per-tile values, std140, 112 bytes).
// Pixel positions are internal (supersampled) pixels of the tile, y downward.

layout(std140, binding = 0) uniform G {
  vec2 size;  // target size, internal pixels
  float segments;
  float time;  // seconds
  float edge_opacity;
  float gradient;
  float acc_scale;
  float min_half;
  float node_shading;
  float node_glow;
  float twinkle;
  float twinkle_rate;
  float pulses;
  float pulse_speed;
  float pulse_spacing;
  float pulse_width;
  uint seed;
  float edge_glow;
  float ss;
  float exposure;  // linear multiplier
  vec4 bg;         // linear, alpha 1
  float bloom;
  float pad;
  vec2 origin;  // output pixel of the target's top-left corner
} g;

uint hash(uint x) {
  uint h = x * 747796405u + 2891336453u;
  h = ((h >> ((h >> 28u) + 4u)) ^ h) * 277803737u;
  return (h >> 22u) ^ h;
}

// In [0, 1).
float hashf(uint x) { return float(hash(x) >> 8u) / 16777216.0; }

vec3 srgb_to_linear(vec3 c) {
  return mix(pow((c + 0.055) / 1.055, vec3(2.4)), c / 12.92, lessThanEqual(c, vec3(0.04045)));
}

vec3 linear_to_srgb(vec3 c) {
  return mix(1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, 12.92 * c, lessThanEqual(c, vec3(0.0031308)));
}

#ifdef ENTRY_full_vs
// One triangle covering the viewport.
void main() {
  uint i = uint(gl_VertexID);
  vec2 p = vec2(float((i << 1u) & 2u), float(i & 2u));
  gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
}
#endif
