#version 430
// Radix sort, stable scatter of one block of 128 pairs. Each lane's rank
// among the lanes of its digit comes from a scan of one-hot counters packed
// 8 bits per digit (16 digits in a uvec4); a block has at most 128 pairs, so
// no counter overflows.

layout(local_size_x = 128) in;

layout(std140, binding = 0) uniform RP {
  uint n;
  uint gx;
  uint shift;
  uint nblocks;
} p;

layout(std430, binding = 1) readonly buffer KeysIn { uint keys_in[]; };
layout(std430, binding = 2) readonly buffer ValsIn { uint vals_in[]; };
layout(std430, binding = 3) readonly buffer Hist { uint hist[]; };
layout(std430, binding = 4) buffer KeysOut { uint keys_out[]; };
layout(std430, binding = 5) buffer ValsOut { uint vals_out[]; };

shared uvec4 ranks[128];

void main() {
  uint lane = gl_LocalInvocationID.x;
  uint b = gl_WorkGroupID.x + gl_WorkGroupID.y * p.gx;
  bool live = b < p.nblocks && b * 128u + lane < p.n;
  uint i = b * 128u + lane;
  uint key = 0u;
  uint val = 0u;
  uint d = 16u;  // no digit
  if (live) {
    key = keys_in[i];
    val = vals_in[i];
    d = (key >> p.shift) & 15u;
  }
  uvec4 own = uvec4(0u);
  if (d < 16u) own[d >> 2u] = 1u << ((d & 3u) * 8u);
  ranks[lane] = own;
  barrier();
  for (uint offset = 1u; offset < 128u; offset <<= 1u) {
    uvec4 add = lane >= offset ? ranks[lane - offset] : uvec4(0u);
    barrier();
    ranks[lane] += add;
    barrier();
  }
  if (d < 16u) {
    uint incl = (ranks[lane][d >> 2u] >> ((d & 3u) * 8u)) & 255u;
    uint slot = hist[d * p.nblocks + b] + incl - 1u;
    keys_out[slot] = key;
    vals_out[slot] = val;
  }
}
