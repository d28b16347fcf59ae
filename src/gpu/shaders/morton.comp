#version 430
// Morton key of every point on the 65536 x 65536 grid over the bounding
// square (x bits on even, y bits on odd positions), and its index as the
// value to sort along.

layout(local_size_x = 256) in;

layout(std140, binding = 0) uniform NP {
  uint n;
  uint stride;
  uint gx;
  uint nparts;
} p;

layout(std430, binding = 1) readonly buffer Positions { vec2 positions[]; };
layout(std430, binding = 2) readonly buffer Bb { vec4 bb; };
layout(std430, binding = 3) buffer Keys { uint keys[]; };
layout(std430, binding = 4) buffer Vals { uint vals[]; };

uint spread(uint v) {
  v &= 0xFFFFu;
  v = (v | (v << 8u)) & 0x00FF00FFu;
  v = (v | (v << 4u)) & 0x0F0F0F0Fu;
  v = (v | (v << 2u)) & 0x33333333u;
  v = (v | (v << 1u)) & 0x55555555u;
  return v;
}

// GLSL leaves the conversion of NaN or infinity to an integer undefined, so
// a non-finite offset goes to cell 0.
uint grid(float offset) {
  if (isnan(offset) || isinf(offset)) return 0u;
  return uint(min(floor(max(offset, 0.0)), 65535.0));
}

void main() {
  uint i = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * p.stride;
  if (i >= p.n) return;
  vec4 box = bb;
  float s = 65535.0 / box.z;
  vec2 x = positions[i];
  keys[i] = spread(grid((x.x - box.x) * s)) | (spread(grid((x.y - box.y) * s)) << 1u);
  vals[i] = i;
}
