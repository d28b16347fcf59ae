#version 430
// One dispatch of a SNAP-tFDP or graph-NE epoch over the permutation indices
// [i0, i1) of one part of the entries. Each invocation takes `per`
// consecutive indices with its own sampler; the permutation is an affine map
// modulo mask + 1 with cycle walking, so every entry of the part is visited
// once per epoch without a stored permutation.
//
// Positions are f32 bit patterns in 32-bit words (x of node i at 2i, y at
// 2i + 1). GLSL 4.30 has no atomic load: stores are atomic exchanges and
// loads plain reads of a coherent buffer. An aligned word is read whole, so
// no coordinate is ever torn; updates lost between invocations are what the
// method tolerates.

layout(local_size_x = 256) in;

layout(std140, binding = 0) uniform P {
  uint n;
  uint i0;
  uint i1;
  uint per;
  uint stride;
  uint mul;
  uint add;
  uint mask;
  uint k;
  uint seed;
  uint cnt;
  uint ne;
  float step;
  float alpha;
  float beta;  // graph-NE: mean entries per node
  float rho;   // exaggeration of this epoch
} p;

// (u << 32) | v as little-endian words: x = v, y = u.
layout(std430, binding = 1) readonly buffer Entries { uvec2 entries[]; };
layout(std430, binding = 2) coherent buffer Positions { uint pos[]; };
layout(std430, binding = 3) readonly buffer InverseDegrees { float inv_deg[]; };

uint pcg(uint v) {
  uint s = v * 747796405u + 2891336453u;
  uint w = ((s >> ((s >> 28u) + 4u)) ^ s) * 277803737u;
  return (w >> 22u) ^ w;
}

vec2 load_pos(uint i) { return vec2(uintBitsToFloat(pos[2u * i]), uintBitsToFloat(pos[2u * i + 1u])); }

void store_pos(uint i, vec2 v) {
  atomicExchange(pos[2u * i], floatBitsToUint(v.x));
  atomicExchange(pos[2u * i + 1u], floatBitsToUint(v.y));
}

// graph-NE's limit on one update: at most half the pair distance and at
// most 4 steps of displacement.
float clip_update(float l, float len) {
  float c = min(l, 0.5);
  if (c * len > 4.0 * p.step) return 4.0 * p.step / len;
  return c;
}

void main() {
  uint t = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * p.stride;
  uint span = p.i1 - p.i0;
  // t * per < span, written so that a large t cannot wrap around.
  if (t >= (span + p.per - 1u) / p.per) return;
  uint a = p.i0 + t * p.per;
  uint b = min(a + p.per, p.i1);
  uint rs = pcg(p.seed ^ pcg(a));
  for (uint i = a; i < b; ++i) {
    uint x = (p.mul * i + p.add) & p.mask;
    while (x >= p.cnt) x = (p.mul * x + p.add) & p.mask;
    uvec2 e = entries[x];
    uint u = e.y;
    uint v = e.x;
    vec2 pu = load_pos(u);
    vec2 pv = load_pos(v);
    vec2 d = pv - pu;
    float q1 = 1.0 / (1.0 + dot(d, d));
    float l;
    float rep;
    if (p.ne != 0u) {
      float w = 0.5 * (inv_deg[u] + inv_deg[v]) * p.beta;
      l = clip_update(p.step * p.alpha * p.rho * w * q1, length(d));
      rep = p.beta * inv_deg[u];
    } else {
      l = p.step * p.alpha * (1.0 + p.beta * q1);
      rep = 1.0;
    }
    pu += l * d;
    store_pos(v, pv - l * d);
    for (uint j = 0u; j < p.k; ++j) {
      rs = pcg(rs);
      uint s = rs % (p.n - 1u);
      if (s >= u) s += 1u;
      vec2 ps = load_pos(s);
      vec2 ds = ps - pu;
      float q = 1.0 + dot(ds, ds);
      float lr = -p.step * rep / (q * q);
      if (p.ne != 0u) lr = -clip_update(-lr, length(ds));
      pu += lr * ds;
      store_pos(s, ps - lr * ds);
    }
    store_pos(u, pu);
  }
}
