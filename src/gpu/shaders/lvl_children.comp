// Completes the cells of this level: a splitting cell records its first
// child and child count (its children cover its points, in order); any
// other cell becomes a leaf.
layout(std430, binding = 1) buffer CellB { uvec4 cell_b[]; };
layout(std430, binding = 2) readonly buffer CellOfNext { uint cell_of_next[]; };

void main() {
  uint i = invocation();
  if (i >= p.ncells) return;
  uint c = p.base + i;
  uvec4 cell = cell_b[c];
  if (splits(cell.y)) {
    uint first = cell_of_next[cell.x];
    uint last = cell_of_next[cell.x + cell.y - 1u];
    cell_b[c] = uvec4(cell.x, cell.y, first, last - first + 1u);
  } else {
    cell_b[c] = uvec4(cell.x, cell.y, 0u, 0u);
  }
}
