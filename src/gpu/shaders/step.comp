#version 430
// The adaptive step (one workgroup): the energy of the iteration from the
// blocks' parts, then the step grows by 1 / cooling after five consecutive
// falls of the energy and shrinks by cooling after any rise. Nothing changes
// once converged.

layout(local_size_x = 256) in;

layout(std140, binding = 0) uniform IP {
  uint n;
  uint stride;
  uint gx;
  uint nparts;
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

layout(std430, binding = 1) readonly buffer EParts { float eparts[]; };
layout(std430, binding = 2) buffer StateBuf { State state; };

shared float total[256];

void main() {
  uint lane = gl_LocalInvocationID.x;
  float e = 0.0;
  for (uint k = lane; k < p.nparts; k += 256u) e += eparts[k];
  total[lane] = e;
  barrier();
  for (uint h = 128u; h > 0u; h >>= 1u) {
    if (lane < h) total[lane] += total[lane + h];
    barrier();
  }
  if (lane != 0u) return;
  State s = state;
  if (s.converged == 0u) {
    float energy = total[0];
    if (energy < s.energy0) {
      s.progress += 1u;
      if (s.progress >= 5u) {
        s.progress = 0u;
        s.step = s.step / s.cooling;
      }
    } else {
      s.progress = 0u;
      s.step = s.step * s.cooling;
    }
    s.energy0 = energy;
    s.energy = energy;
    s.iter += 1u;
    if (s.step < s.tol_step) s.converged = 1u;
  }
  state = s;
}
