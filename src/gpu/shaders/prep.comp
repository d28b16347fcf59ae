#version 430
// Bounding box, first stage: the min and max of x and y over each block of
// 256 points, reduced in workgroup memory.

layout(local_size_x = 256) in;

layout(std140, binding = 0) uniform NP {
  uint n;
  uint stride;
  uint gx;
  uint nparts;
} p;

layout(std430, binding = 1) readonly buffer Positions { vec2 positions[]; };
layout(std430, binding = 2) buffer Parts { vec4 parts[]; };  // min x, min y, max x, max y

shared vec2 lo[256];
shared vec2 hi[256];

void main() {
  uint lane = gl_LocalInvocationID.x;
  uint b = gl_WorkGroupID.x + gl_WorkGroupID.y * p.gx;
  uint i = b * 256u + lane;
  bool live = b < p.nparts && i < p.n;
  vec2 x = live ? positions[i] : vec2(0.0);
  lo[lane] = live ? x : vec2(3.0e38);
  hi[lane] = live ? x : vec2(-3.0e38);
  barrier();
  for (uint h = 128u; h > 0u; h >>= 1u) {
    if (lane < h) {
      lo[lane] = min(lo[lane], lo[lane + h]);
      hi[lane] = max(hi[lane], hi[lane + h]);
    }
    barrier();
  }
  if (lane == 0u && b < p.nparts) parts[b] = vec4(lo[0], hi[0]);
}
