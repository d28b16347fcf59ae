#version 430
// Moves every unfrozen node by `step` along its normalised force and sums
// the squared force norms of each block of 256 nodes.

layout(local_size_x = 256) in;

layout(std140, binding = 0) uniform IP {
  uint n;
  uint stride;
  uint gx;
  uint use_pins;
} p;

struct State {
  float step;
  float energy0;
  uint progress;
  uint iter;
  float cooling;
  float tol_step;
  uint converged;
  float energy;
};

layout(std430, binding = 1) readonly buffer Positions { vec2 positions[]; };
layout(std430, binding = 2) readonly buffer Force { vec2 force[]; };
layout(std430, binding = 3) readonly buffer Pinned { uint pinned[]; };
layout(std430, binding = 4) readonly buffer StateBuf { State state; };
layout(std430, binding = 5) buffer PositionsOut { vec2 positions_out[]; };
layout(std430, binding = 6) buffer EParts { float eparts[]; };

shared float energy[256];

void main() {
  uint lane = gl_LocalInvocationID.x;
  uint b = gl_WorkGroupID.x + gl_WorkGroupID.y * p.gx;
  uint v = b * 256u + lane;
  bool live = (b < (p.n >> 8u) + ((p.n & 255u) != 0u ? 1u : 0u)) && v < p.n;
  float e = 0.0;
  if (live) {
    vec2 f = force[v];
    float len = length(f);
    vec2 x = positions[v];
    bool frozen = state.converged != 0u || (p.use_pins != 0u && pinned[v] != 0u);
    if (!frozen && len > 0.0 && len < 3.0e38) x += (state.step / len) * f;
    positions_out[v] = x;
    e = len < 3.0e38 ? len * len : 0.0;
  }
  energy[lane] = e;
  barrier();
  for (uint h = 128u; h > 0u; h >>= 1u) {
    if (lane < h) energy[lane] += energy[lane + h];
    barrier();
  }
  if (lane == 0u && b < (p.n >> 8u) + ((p.n & 255u) != 0u ? 1u : 0u)) eparts[b] = energy[0];
}
