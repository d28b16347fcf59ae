// The root cell over all points, at the corner of the bounding square.
layout(std430, binding = 1) buffer CellOf { uint cell_of[]; };
layout(std430, binding = 2) buffer CellB { uvec4 cell_b[]; };
layout(std430, binding = 3) buffer CellO { vec2 cell_o[]; };
layout(std430, binding = 4) readonly buffer Bb { vec4 bb; };

void main() {
  uint k = invocation();
  if (k == 0u) {
    cell_b[0] = uvec4(0u, p.n, 0u, 0u);
    cell_o[0] = bb.xy;
  }
  if (k < p.n) cell_of[k] = 0u;
}
