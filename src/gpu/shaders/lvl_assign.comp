// Moves every point of a splitting cell into its child: the child's index
// from the scanned flags, and for the child's first point its first-point
// field and its origin snapped to the grid. Points of cells that do not
// split leave the tree (NONE).
layout(std430, binding = 1) readonly buffer Codes { uint codes[]; };
layout(std430, binding = 2) readonly buffer CellOf { uint cell_of[]; };
layout(std430, binding = 3) buffer CellB { uvec4 cell_b[]; };
layout(std430, binding = 4) readonly buffer Scan { uint scan[]; };
layout(std430, binding = 5) buffer CellOfNext { uint cell_of_next[]; };
layout(std430, binding = 6) buffer CellO { vec2 cell_o[]; };
layout(std430, binding = 7) readonly buffer Bb { vec4 bb; };

void main() {
  uint k = invocation();
  if (k >= p.n) return;
  uint c = cell_of[k];
  uint next = NONE;
  if (c != NONE) {
    uvec4 cell = cell_b[c];
    if (splits(cell.y)) {
      uint code = codes[k];
      bool start = k == cell.x || prefix(code, p.level + 1u) != prefix(codes[k - 1u], p.level + 1u);
      next = p.nbase + scan[k] + (start ? 1u : 0u) - 1u;
      if (start) {
        cell_b[next] = uvec4(k, 0u, 0u, 0u);
        uint sh = 16u - (p.level + 1u);
        uint ox = (compact(code) >> sh) << sh;
        uint oy = (compact(code >> 1u) >> sh) << sh;
        vec4 box = bb;
        cell_o[next] = box.xy + vec2(float(ox), float(oy)) * box.z / 65535.0;
      }
    }
  }
  cell_of_next[k] = next;
}
