// The last point of every next-level cell writes the cell's point count.
layout(std430, binding = 1) readonly buffer CellOfNext { uint cell_of_next[]; };
layout(std430, binding = 2) buffer CellB { uvec4 cell_b[]; };

void main() {
  uint k = invocation();
  if (k >= p.n) return;
  uint c = cell_of_next[k];
  if (c == NONE) return;
  if (k + 1u == p.n || cell_of_next[k + 1u] != c) cell_b[c].y = k + 1u - cell_b[c].x;
}
