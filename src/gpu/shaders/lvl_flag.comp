// Flags the first point of every child of the cells of this level that
// split; the scanned flags number the next level's cells.
layout(std430, binding = 1) readonly buffer Codes { uint codes[]; };
layout(std430, binding = 2) readonly buffer CellOf { uint cell_of[]; };
layout(std430, binding = 3) readonly buffer CellB { uvec4 cell_b[]; };
layout(std430, binding = 4) buffer Flags { uint flags[]; };

void main() {
  uint k = invocation();
  if (k >= p.n) return;
  uint c = cell_of[k];
  uint flag = 0u;
  if (c != NONE) {
    uvec4 cell = cell_b[c];
    if (splits(cell.y)) {
      bool start = k == cell.x || prefix(codes[k], p.level + 1u) != prefix(codes[k - 1u], p.level + 1u);
      flag = start ? 1u : 0u;
    }
  }
  flags[k] = flag;
}
