#version 430
// Exclusive prefix sum of u32 values in blocks of 256, in two entry points
// built from this one text: "scan_local" scans each block and writes its
// total, "scan_add" adds the scanned block totals back. The entry point is
// chosen by the ENTRY_* macro defined when the kernel is made.

layout(local_size_x = 256) in;

layout(std140, binding = 0) uniform P {
  uint n;
  uint gx;
  uint a;  // reserved
  uint b;  // reserved
} p;

layout(std430, binding = 1) buffer Data { uint data[]; };
layout(std430, binding = 2) buffer Sums { uint sums[]; };

shared uint lane_sum[256];

// ceil(n / 256) without wrapping for n near 2^32.
uint block_count() { return (p.n >> 8u) + ((p.n & 255u) != 0u ? 1u : 0u); }

void scan_local() {
  uint lane = gl_LocalInvocationID.x;
  uint b = gl_WorkGroupID.x + gl_WorkGroupID.y * p.gx;
  uint i = b * 256u + lane;
  uint own = i < p.n ? data[i] : 0u;
  lane_sum[lane] = own;
  barrier();
  // Inclusive Hillis-Steele scan.
  for (uint offset = 1u; offset < 256u; offset <<= 1u) {
    uint add = lane >= offset ? lane_sum[lane - offset] : 0u;
    barrier();
    lane_sum[lane] += add;
    barrier();
  }
  if (i < p.n) data[i] = lane_sum[lane] - own;
  if (lane == 255u && b < block_count()) sums[b] = lane_sum[255];
}

void scan_add() {
  uint b = gl_WorkGroupID.x + gl_WorkGroupID.y * p.gx;
  uint i = b * 256u + gl_LocalInvocationID.x;
  if (b < block_count() && i < p.n) data[i] += sums[b];
}

void main() {
#if defined(ENTRY_scan_add)
  scan_add();
#else
  scan_local();
#endif
}
