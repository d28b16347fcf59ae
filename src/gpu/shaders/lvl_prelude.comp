#version 430
// Shared head of the quadtree level kernels: the level record, the tree
// constants and the Morton helpers. A kernel's text is this prelude, a
// newline and its body.

layout(local_size_x = 256) in;

layout(std140, binding = 0) uniform LP {
  uint n;       // points
  uint stride;  // invocations per grid row
  uint level;
  uint base;    // first cell of this level
  uint nbase;   // first cell of the next level
  uint ncells;  // cells of this level
  uint leaf;    // largest point count that is not split
  uint gx;
} p;

const uint NONE = 0xFFFFFFFFu;  // a point that stays in its leaf
const uint MAXD = 16u;          // cells of this level are never split

// The top 2 l bits of a code: two points share a level-l cell exactly when
// these are equal.
uint prefix(uint code, uint l) { return l == 0u ? 0u : code >> (32u - 2u * l); }

// Inverse of the Morton spread: the even bits gathered into the low 16.
uint compact(uint v) {
  v &= 0x55555555u;
  v = (v | (v >> 1u)) & 0x33333333u;
  v = (v | (v >> 2u)) & 0x0F0F0F0Fu;
  v = (v | (v >> 4u)) & 0x00FF00FFu;
  v = (v | (v >> 8u)) & 0x0000FFFFu;
  return v;
}

uint invocation() { return gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * p.stride; }

// Whether a cell of this level with `count` points is split.
bool splits(uint count) { return count > p.leaf && p.level < MAXD; }
