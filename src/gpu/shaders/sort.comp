#version 430
// Radix sort, digit counting: the count of each 4-bit digit of the keys in
// one block of 128 pairs, stored digit-major (digit d of block b at
// d * nblocks + b) so that an exclusive scan of the whole histogram gives the
// first output slot of every (digit, block).

layout(local_size_x = 128) in;

layout(std140, binding = 0) uniform RP {
  uint n;
  uint gx;
  uint shift;
  uint nblocks;
} p;

layout(std430, binding = 1) readonly buffer KeysIn { uint keys_in[]; };
layout(std430, binding = 2) buffer Hist { uint hist[]; };

shared uint counts[16];

void main() {
  uint lane = gl_LocalInvocationID.x;
  uint b = gl_WorkGroupID.x + gl_WorkGroupID.y * p.gx;
  if (lane < 16u) counts[lane] = 0u;
  barrier();
  if (b < p.nblocks) {
    uint i = b * 128u + lane;
    if (i < p.n) atomicAdd(counts[(keys_in[i] >> p.shift) & 15u], 1u);
  }
  barrier();
  if (lane < 16u && b < p.nblocks) hist[lane * p.nblocks + b] = counts[lane];
}
