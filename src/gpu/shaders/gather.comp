#version 430
// Positions and masses in Morton order: slot k takes those of node order[k].

layout(local_size_x = 256) in;

layout(std140, binding = 0) uniform NP {
  uint n;
  uint stride;
  uint gx;
  uint nparts;
} p;

layout(std430, binding = 1) readonly buffer Positions { vec2 positions[]; };
layout(std430, binding = 2) readonly buffer Mass { float mass[]; };
layout(std430, binding = 3) readonly buffer Order { uint order[]; };
layout(std430, binding = 4) buffer SortedPositions { vec2 spos[]; };
layout(std430, binding = 5) buffer SortedMass { float smass[]; };

void main() {
  uint k = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * p.stride;
  if (k >= p.n) return;
  uint i = order[k];
  spos[k] = positions[i];
  smass[k] = mass[i];
}
