// Mass, centre of mass and width of the cells of one level, from their
// points (leaves) or their already aggregated children. A massless cell's
// centre is its middle.
layout(std430, binding = 1) readonly buffer CellB { uvec4 cell_b[]; };
layout(std430, binding = 2) buffer CellA { vec4 cell_a[]; };  // centre x, y, mass, width
layout(std430, binding = 3) readonly buffer SortedPositions { vec2 spos[]; };
layout(std430, binding = 4) readonly buffer SortedMass { float smass[]; };
layout(std430, binding = 5) readonly buffer Bb { vec4 bb; };
layout(std430, binding = 6) readonly buffer CellO { vec2 cell_o[]; };

void main() {
  uint i = invocation();
  if (i >= p.ncells) return;
  uint c = p.base + i;
  uvec4 cell = cell_b[c];
  float m = 0.0;
  vec2 s = vec2(0.0);
  if (cell.w == 0u) {
    for (uint j = cell.x; j < cell.x + cell.y; ++j) {
      m += smass[j];
      s += smass[j] * spos[j];
    }
  } else {
    for (uint ch = cell.z; ch < cell.z + cell.w; ++ch) {
      vec4 a = cell_a[ch];
      m += a.z;
      s += a.z * a.xy;
    }
  }
  float width = float(1u << (16u - p.level)) * bb.z / 65535.0;
  vec2 centre = m > 0.0 ? s / m : cell_o[c] + vec2(0.5 * width);
  cell_a[c] = vec4(centre, m, width);
}
