#version 430
// Partial attraction sums of the segments of one segment group.

layout(local_size_x = 256) in;

layout(std140, binding = 0) uniform SP {
  uint nseg;
  uint stride;
  uint ebase;     // first entry of the bound window
  uint seg_base;  // the group's first segment
} p;

layout(std430, binding = 1) readonly buffer Positions { vec2 positions[]; };
layout(std430, binding = 2) readonly buffer Segs { uvec4 segs[]; };  // row, first, end, 0
layout(std430, binding = 3) readonly buffer Nbr { uint nbr[]; };    // window
layout(std430, binding = 4) readonly buffer W { float w[]; };       // window
layout(std430, binding = 5) buffer Partial { vec2 partial[]; };

void main() {
  uint s = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * p.stride;
  if (s >= p.nseg) return;
  uvec4 g = segs[p.seg_base + s];
  vec2 x = positions[g.x];
  vec2 a = vec2(0.0);
  for (uint e = g.y; e < g.z; ++e) a += w[e - p.ebase] * (positions[nbr[e - p.ebase]] - x);
  partial[p.seg_base + s] = a;
}
