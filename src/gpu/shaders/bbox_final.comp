#version 430
// Bounding box, second stage (one workgroup): folds the per-block parts into
// the bounding square (min x, min y, side, 0). The side is never below
// 1.0e-6 and is widened by 1.0001 so that the largest coordinate stays
// inside the 65536-cell grid.

layout(local_size_x = 256) in;

layout(std140, binding = 0) uniform NP {
  uint n;
  uint stride;
  uint gx;
  uint nparts;
} p;

layout(std430, binding = 1) readonly buffer Parts { vec4 parts[]; };
layout(std430, binding = 2) buffer Bb { vec4 bb; };

shared vec2 lo[256];
shared vec2 hi[256];

void main() {
  uint lane = gl_LocalInvocationID.x;
  vec2 l = vec2(3.0e38);
  vec2 h = vec2(-3.0e38);
  for (uint k = lane; k < p.nparts; k += 256u) {
    vec4 part = parts[k];
    l = min(l, part.xy);
    h = max(h, part.zw);
  }
  lo[lane] = l;
  hi[lane] = h;
  barrier();
  for (uint s = 128u; s > 0u; s >>= 1u) {
    if (lane < s) {
      lo[lane] = min(lo[lane], lo[lane + s]);
      hi[lane] = max(hi[lane], hi[lane + s]);
    }
    barrier();
  }
  if (lane == 0u) {
    vec2 extent = hi[0] - lo[0];
    float side = max(max(extent.x, extent.y), 1.0e-6) * 1.0001;
    bb = vec4(lo[0], side, 0.0);
  }
}
