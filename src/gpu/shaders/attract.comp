#version 430
// Spring attraction over the rows of one row tile and gravity towards the
// origin, added to the force. Rows longer than `split` are hubs: their
// attraction comes from the segment and hub passes.

layout(local_size_x = 256) in;

layout(std140, binding = 0) uniform AP {
  uint n;
  uint stride;
  uint r0;
  uint r1;
  uint ebase;  // first entry of the bound window
  uint split;
  float ka;
  float kg;
} p;

layout(std430, binding = 1) readonly buffer Positions { vec2 positions[]; };
layout(std430, binding = 2) readonly buffer Mass { float mass[]; };
layout(std430, binding = 3) readonly buffer Off { uint off[]; };
layout(std430, binding = 4) readonly buffer Nbr { uint nbr[]; };  // window
layout(std430, binding = 5) readonly buffer W { float w[]; };     // window
layout(std430, binding = 6) buffer Force { vec2 force[]; };

void main() {
  uint i = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * p.stride;
  if (i >= p.r1 - p.r0) return;
  uint v = p.r0 + i;
  vec2 x = positions[v];
  uint e0 = off[v];
  uint e1 = off[v + 1u];
  vec2 a = vec2(0.0);
  if (e1 - e0 <= p.split) {
    for (uint e = e0; e < e1; ++e) a += w[e - p.ebase] * (positions[nbr[e - p.ebase]] - x);
  }
  force[v] += p.ka * a - (p.kg * mass[v]) * x;
}
