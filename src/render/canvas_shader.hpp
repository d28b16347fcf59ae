#pragma once
// The GLSL 4.30 text of the map canvas: every vertex and fragment entry point
// of its ten programs (nodes, halos, edges direct, accumulated or as crossing
// mask, arrowheads, aggregate connections, group density and the two
// full-screen composites).
//
// Fixed binding points: uniform block `G` at 0; storage buffers `pos` 0,
// `color_t` 1, `size_t` 2, `palette` 3, `inv_out` 4, `mark_of` 5, `node_ids`
// 6, `edge_ends` 7; textures `acc` on unit 0 and `cross_mask` on unit 1.
// Geometry comes from the vertex and instance index; only group instances and
// aggregate connections are vertex attributes.

#include <string>
#include <string_view>

namespace orbel::render {

std::string_view canvas_shader_text();

// The source one stage of one program compiles: the version line, the
// stage's define and the entry point's define, then the shader text.
std::string canvas_stage_source(std::string_view shader_text, bool vertex, std::string_view entry);

}  // namespace orbel::render
