#version 430
// Barnes-Hut repulsion for one chunk of query points in Morton order: a
// walk of the tree with a 64-entry stack; a cell is taken whole only when
// the query lies outside it and it is small against the distance. The
// result replaces the force slot of the node's own index.

layout(local_size_x = 128) in;

layout(std140, binding = 0) uniform FP {
  uint n;
  uint stride;
  uint k0;      // first query point
  uint kcount;  // query points
  float theta2;
  float eps2;
  float kr;
  uint pad;
} p;

layout(std430, binding = 1) readonly buffer SortedPositions { vec2 spos[]; };
layout(std430, binding = 2) readonly buffer SortedMass { float smass[]; };
layout(std430, binding = 3) readonly buffer Order { uint order[]; };
layout(std430, binding = 4) readonly buffer CellA { vec4 cell_a[]; };
layout(std430, binding = 5) readonly buffer CellB { uvec4 cell_b[]; };
layout(std430, binding = 6) readonly buffer CellO { vec2 cell_o[]; };
layout(std430, binding = 7) buffer Force { vec2 force[]; };

void main() {
  uint t = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * p.stride;
  if (t >= p.kcount) return;
  uint k = p.k0 + t;
  if (k >= p.n) return;
  vec2 q = spos[k];
  float mq = smass[k];
  vec2 sum = vec2(0.0);
  uint stack[64];
  uint top = 0u;
  stack[top++] = 0u;
  while (top > 0u) {
    uint c = stack[--top];
    vec4 a = cell_a[c];
    if (a.z == 0.0) continue;
    vec2 d = q - a.xy;
    float d2 = dot(d, d);
    vec2 o = cell_o[c];
    bool outside = q.x < o.x || q.y < o.y || q.x > o.x + a.w || q.y > o.y + a.w;
    if (outside && a.w * a.w < p.theta2 * d2) {
      sum += (mq * a.z / (d2 + p.eps2)) * d;
      continue;
    }
    uvec4 b = cell_b[c];
    if (b.w == 0u) {
      for (uint j = b.x; j < b.x + b.y; ++j) {
        if (j == k) continue;
        vec2 dj = q - spos[j];
        sum += (mq * smass[j] / (dot(dj, dj) + p.eps2)) * dj;
      }
    } else {
      for (uint ch = b.z; ch < b.z + b.w; ++ch) {
        if (top < 64u) stack[top++] = ch;
      }
    }
  }
  force[order[k]] = p.kr * sum;
}
