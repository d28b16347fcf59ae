/*
 * Holds the GLSL text of the canvas programs and assembles from it the source of one shader stage.
 * Node, halo, edge and arrow vertex stages fetch positions, sizes, colours and marks from storage
 * buffers through the instance index, while groups and aggregates arrive as vertex attributes. The
 * edge and group accumulation stages write colour times weight with the weight in alpha, divided
 * by a scale; the composite stages multiply alpha by that same scale and divide colour by alpha to
 * recover the mean, so both sides must change together. The block `G` must keep the field order
 * and offsets of `CanvasUniforms`, which fills it.
 */
#include "render/canvas_shader.hpp"

#include <fmt/format.h>

namespace orbel::render {

namespace {

// One text for every entry point. Each program compiles it twice, once per
// stage, with STAGE_VERTEX or STAGE_FRAGMENT and ENTRY_<name> of the stage's
// entry point defined in front of it; the entry's `main` and the inter-stage
// variables of its family are selected by those names.
constexpr std::string_view kCanvasShader = R"GLSL(
// ---- camera and style of one layer (std140, 144 bytes) ----------------------
layout(std140, binding = 0) uniform G {
  vec2 center;        // camera centre, high part
  float zoom;         // pixels per world unit
  float dim;
  vec2 viewport;      // pixels
  float node_px;
  float size_min;
  float size_max;
  float edge_px;
  float edge_alpha;
  float arrows;
  vec4 halo;
  vec4 edge_color;
  vec2 vp_origin;     // viewport corner in GL's bottom-left frame of the target
  float edge_weight;
  float glow;
  float cover_ref;
  float edge_mode;    // bit flags held as a float: 1 taper, 2 by length, 4 by out-degree, 8 undirected
  vec2 center_lo;     // camera centre, low part
  float cross_dim;
  float edge_dim;
  float unmarked_dim;
  float pad0;
  vec4 edge_solid;
} g;

const vec4 NULL_COLOR = vec4(0.55, 0.55, 0.58, 0.8);
// Edge weight is stored divided by ACC_SCALE and group coverage by
// GROUP_SCALE, so that both stay inside the half-float range when summed.
const float ACC_SCALE = 1024.0;
const float GROUP_SCALE = 64.0;

vec4 dim_color(vec4 c, float k) {
  float grey = 0.55 * dot(c.rgb, vec3(0.2126, 0.7152, 0.0722));
  return vec4(mix(c.rgb, vec3(grey), k), c.a * (1.0 - 0.7 * k));
}

bool solid_edges() { return g.edge_solid.a > 0.0; }

#if defined(STAGE_VERTEX)
#define VARYING out
#else
#define VARYING in
#endif

#if defined(ENTRY_node_vs) || defined(ENTRY_halo_vs) || defined(ENTRY_node_fs) || defined(ENTRY_halo_fs)
VARYING vec2 v_uv;
VARYING vec4 v_color;
VARYING float v_radius;
#endif

#if defined(ENTRY_edge_vs) || defined(ENTRY_agg_vs) || defined(ENTRY_edge_fs) || defined(ENTRY_edge_acc_fs) || \
    defined(ENTRY_mask_fs)
VARYING float v_across;
VARYING float v_half_w;
VARYING vec4 v_color;
VARYING vec2 v_loop_uv;
flat VARYING uint v_kind;  // 0 line, 1 self-loop
VARYING float v_weight;
#endif

#if defined(ENTRY_arrow_vs) || defined(ENTRY_arrow_fs)
VARYING vec4 v_color;
#endif

#if defined(ENTRY_group_vs) || defined(ENTRY_group_acc_fs)
VARYING vec2 v_uv;
VARYING vec4 v_color;
VARYING float v_var;   // per-axis variance, square pixels
VARYING float v_peak;  // peak coverage of the kernel
#endif

#if defined(STAGE_VERTEX)
// ---- resident per-node columns and the draw list of one layer ---------------
layout(std430, binding = 0) readonly buffer PosColumn { vec2 pos[]; };
layout(std430, binding = 1) readonly buffer ColorColumn { float color_t[]; };
layout(std430, binding = 2) readonly buffer SizeColumn { float size_t[]; };
layout(std430, binding = 3) readonly buffer PaletteColumn { vec4 palette[]; };
layout(std430, binding = 4) readonly buffer InvOutColumn { float inv_out[]; };
layout(std430, binding = 5) readonly buffer MarkColumn { uint mark_of[]; };
layout(std430, binding = 6) readonly buffer NodeIds { uint node_ids[]; };
layout(std430, binding = 7) readonly buffer EdgeEnds { uvec2 edge_ends[]; };

const uint MARK_COLORS = 256u;
const uint MARK_PARAMS = 320u;
const vec4 DISCARDED = vec4(-4.0, -4.0, 0.0, 1.0);

vec2 corner(int i) {
  const vec2 c[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, -1.0), vec2(1.0, 1.0),
                            vec2(-1.0, 1.0));
  return c[i];
}

// By the bits, so that no compiler setting folds the test away.
bool is_nan(float x) { return (floatBitsToUint(x) & 0x7fffffffu) > 0x7f800000u; }

bool mode(uint bit) { return (uint(g.edge_mode) & bit) != 0u; }

uint mark(uint v) { return (mark_of[v >> 2u] >> (8u * (v & 3u))) & 255u; }

float edge_mark_weight(uint a, uint b) {
  if (g.unmarked_dim <= 0.0 || mark(a) > 0u || mark(b) > 0u) return 1.0;
  return 1.0 - 0.85 * g.unmarked_dim;
}

// Bit 8: the edge is undirected and takes the smaller share of its two ends.
float edge_norm(uint src, uint dst, float len_px) {
  float w = 1.0;
  if (mode(2u)) w *= min(1.0, 24.0 / max(len_px, 1.0));
  if (mode(4u)) w *= mode(8u) ? min(inv_out[src], inv_out[dst]) : inv_out[src];
  return w;
}

vec2 to_px(vec2 p) { return ((p - g.center) - g.center_lo) * g.zoom; }
vec4 px_to_clip(vec2 q) { return vec4(2.0 * q / g.viewport, 0.0, 1.0); }

vec4 mapped_color(uint v) {
  float t = color_t[v];
  if (is_nan(t)) return NULL_COLOR;
  uint i = uint(roundEven(clamp(t, 0.0, 1.0) * 255.0));
  return palette[min(i, 255u)];
}

vec4 node_color(uint v) {
  uint k = mark(v);
  if (k > 0u) {
    vec4 m = palette[MARK_COLORS - 1u + k];
    return m.a > 0.0 ? m : mapped_color(v);
  }
  vec4 c = mapped_color(v);
  return g.unmarked_dim > 0.0 ? dim_color(c, g.unmarked_dim) : c;
}

float node_diam(uint v) {
  float s = size_t[v];
  float d = g.node_px;
  if (!is_nan(s)) {
    float a = g.size_min * g.size_min;
    float b = g.size_max * g.size_max;
    d = sqrt(a + (b - a) * clamp(s, 0.0, 1.0));
  }
  uint k = mark(v);
  if (k > 0u) d *= palette[MARK_PARAMS - 1u + k].x;
  return d;
}
#endif

#if defined(STAGE_FRAGMENT)
layout(binding = 0) uniform sampler2D acc;
layout(binding = 1) uniform sampler2D cross_mask;
out vec4 frag;

#if defined(ENTRY_edge_fs) || defined(ENTRY_edge_acc_fs) || defined(ENTRY_mask_fs)
float edge_coverage() {
  if (v_kind == 1u) return clamp(v_half_w - abs(length(v_loop_uv) - v_across) + 0.5, 0.0, 1.0);
  return clamp(v_half_w - abs(v_across) + 0.5, 0.0, 1.0);
}
#endif

// The density texel under this fragment: the density targets are the size of
// the viewport and start at its corner.
ivec2 density_texel() { return ivec2(gl_FragCoord.xy - g.vp_origin); }
#endif

// ---- entry points -----------------------------------------------------------

#if defined(ENTRY_node_vs)
void main() {
  uint v = node_ids[gl_InstanceID];
  float r = 0.5 * node_diam(v) + 1.0;
  vec2 c = corner(gl_VertexID);
  gl_Position = px_to_clip(to_px(pos[v]) + c * r);
  v_uv = c * r;
  v_color = node_color(v);
  v_radius = r - 1.0;
}
#endif

#if defined(ENTRY_node_fs)
void main() {
  float d = length(v_uv);
  float a = clamp(v_radius - d + 0.5, 0.0, 1.0);
  if (a <= 0.0) discard;
  // A thin darker rim separates overlapping nodes; off below 2 px radius.
  float rim = smoothstep(v_radius - 1.6, v_radius - 0.4, d) * smoothstep(2.0, 4.0, v_radius);
  vec3 rgb = mix(v_color.rgb, 0.55 * v_color.rgb, 0.6 * rim);
  float alpha = a * v_color.a * g.dim;
  frag = vec4(rgb * alpha, alpha);
}
#endif

#if defined(ENTRY_halo_vs)
void main() {
  uint v = node_ids[gl_InstanceID];
  float r = 0.5 * node_diam(v) + 5.0;
  vec2 c = corner(gl_VertexID);
  gl_Position = px_to_clip(to_px(pos[v]) + c * r);
  v_uv = c * r;
  v_color = g.halo;
  v_radius = r;
}
#endif

#if defined(ENTRY_halo_fs)
void main() {
  float d = length(v_uv);
  float ring = clamp(1.6 - abs(d - (v_radius - 1.6)), 0.0, 1.0);
  if (ring <= 0.0) discard;
  frag = vec4(g.halo.rgb * ring, ring);
}
#endif

#if defined(ENTRY_edge_vs)
void main() {
  uvec2 ends = edge_ends[gl_InstanceID];
  uint a = ends.x;
  uint b = ends.y;
  vec2 pa = to_px(pos[a]);
  vec2 pb = to_px(pos[b]);
  vec2 c = corner(gl_VertexID);
  float t = 0.5 * (c.x + 1.0);
  vec4 ends_color = a == b ? node_color(a) : mix(node_color(a), node_color(b), t);
  v_color = solid_edges() ? vec4(g.edge_solid.rgb, 1.0) : vec4(mix(ends_color.rgb, g.edge_color.rgb, 0.3), 1.0);
  float half_w = 0.5 * g.edge_px;
  float weight = g.edge_weight * edge_mark_weight(a, b);
  v_kind = 0u;
  v_loop_uv = vec2(0.0);
  if (mode(1u) && a != b) {
    // A wedge from three widths at the source to a point at the target,
    // counted two-thirds so that it keeps the ink of a plain edge.
    half_w *= mix(3.0, 0.0, t);
    weight *= 2.0 / 3.0;
  }
  if (a == b) {
    float r = 0.5 * node_diam(a);
    float lr = max(3.0, 0.7 * r);
    vec2 centre = pa + vec2(0.0, r + 0.6 * lr);
    float ext = lr + half_w + 1.0;
    gl_Position = px_to_clip(centre + c * ext);
    v_loop_uv = c * ext;
    v_across = lr;
    v_kind = 1u;
    v_half_w = half_w;
    v_weight = weight;
    return;
  }
  vec2 d = pb - pa;
  float len = length(d);
  if (len < 0.5) {
    gl_Position = DISCARDED;
    v_across = 0.0;
    v_half_w = 0.0;
    v_weight = 0.0;
    return;
  }
  vec2 dir = d / len;
  weight *= edge_norm(a, b, len);
  vec2 end_px = g.arrows > 0.5 ? pb - dir * 0.5 * node_diam(b) : pb;
  vec2 n = vec2(-dir.y, dir.x);
  float w = half_w + 1.0;
  gl_Position = px_to_clip(mix(pa, end_px, t) + n * c.y * w);
  v_across = c.y * w;
  v_half_w = half_w;
  v_weight = weight;
}
#endif

#if defined(ENTRY_edge_fs)
void main() {
  float alpha = edge_coverage() * g.edge_alpha * g.dim;
  if (alpha <= 0.002) discard;
  frag = vec4(v_color.rgb * alpha, alpha);
}
#endif

#if defined(ENTRY_edge_acc_fs)
void main() {
  float w = edge_coverage() * v_weight / ACC_SCALE;
  if (w <= 0.0) discard;
  frag = vec4(v_color.rgb * w, w);
}
#endif

#if defined(ENTRY_mask_fs)
void main() {
  float c = edge_coverage();
  if (c <= 0.0) discard;
  frag = vec4(0.0, 0.0, 0.0, c);
}
#endif

#if defined(ENTRY_composite_vs)
void main() {
  vec2 p = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
}
#endif

#if defined(ENTRY_composite_fs)
void main() {
  ivec2 texel = density_texel();
  vec4 s = texelFetch(acc, texel, 0);
  float w = s.a * ACC_SCALE;
  if (w <= 0.001) discard;
  vec3 rgb = solid_edges() ? g.edge_solid.rgb : g.edge_color.rgb;
  // Past 60000 stored units the mean colour is no longer trustworthy.
  if (s.a < 60000.0) rgb = clamp(s.rgb / s.a, 0.0, 1.0);
  // One edge gives the user's opacity; each doubling adds one more layer.
  float alpha = (1.0 - pow(1.0 - min(g.edge_alpha, 0.999), log2(1.0 + min(w, 1e9)))) * g.edge_dim;
  float m = texelFetch(cross_mask, texel, 0).a;
  alpha *= 1.0 - g.cross_dim * clamp(m, 0.0, 1.0);
  frag = vec4(rgb * alpha, alpha);
}
#endif

#if defined(ENTRY_arrow_vs)
void main() {
  uvec2 ends = edge_ends[gl_InstanceID];
  uint a = ends.x;
  uint b = ends.y;
  vec2 pa = to_px(pos[a]);
  vec2 pb = to_px(pos[b]);
  vec3 rgb = solid_edges() ? g.edge_solid.rgb : mix(node_color(b).rgb, g.edge_color.rgb, 0.3);
  v_color = vec4(rgb, edge_mark_weight(a, b));
  float len = length(pb - pa);
  if (a == b || len < 18.0 || g.arrows < 0.5) {
    gl_Position = DISCARDED;
    return;
  }
  float size = clamp(0.25 * len, 0.0, 4.0 + 3.0 * g.edge_px);
  vec2 dir = (pb - pa) / len;
  vec2 tip = pb - dir * 0.5 * node_diam(b);
  vec2 n = vec2(-dir.y, dir.x);
  vec2 p = tip;
  if (gl_VertexID == 1) p = tip - dir * size + n * 0.5 * size;
  if (gl_VertexID == 2) p = tip - dir * size - n * 0.5 * size;
  gl_Position = px_to_clip(p);
}
#endif

#if defined(ENTRY_arrow_fs)
void main() {
  float alpha = min(1.0, 2.5 * g.edge_alpha) * g.dim * v_color.a;
  frag = vec4(v_color.rgb * alpha, alpha);
}
#endif

#if defined(ENTRY_group_vs)
layout(location = 0) in vec2 in_p;
layout(location = 1) in float in_spread;
layout(location = 2) in float in_count;
layout(location = 3) in vec4 in_color;
void main() {
  float r0 = 0.5 * g.node_px;
  float s = in_spread * g.zoom;
  // Members spread about the centroid plus each member's own disc.
  float var = 0.5 * s * s + 0.25 * r0 * r0;
  float ext = 3.0 * sqrt(var) + 1.0;
  vec2 c = corner(gl_VertexID);
  gl_Position = px_to_clip(to_px(in_p) + c * ext);
  v_uv = c * ext;
  v_color = in_color;
  v_var = var;
  // The kernel's total is count * pi * r0^2, the ink its nodes would put down.
  v_peak = in_count * r0 * r0 / (2.0 * var);
}
#endif

#if defined(ENTRY_group_acc_fs)
void main() {
  float cover = v_peak * exp(-dot(v_uv, v_uv) / (2.0 * v_var)) * v_color.a;
  if (cover <= 0.001) discard;
  float w = cover / GROUP_SCALE;
  frag = vec4(v_color.rgb * w, w);
}
#endif

#if defined(ENTRY_group_composite_fs)
void main() {
  vec4 s = texelFetch(acc, density_texel(), 0);
  float c = s.a * GROUP_SCALE;
  if (c <= 0.002) discard;
  vec3 rgb = clamp(s.rgb / s.a, 0.0, 1.0);
  float alpha = (1.0 - exp(-1.6 * c)) * g.dim;
  if (g.unmarked_dim > 0.0) {
    // Groups stand for unmarked nodes; marked ones are drawn on top.
    vec4 f = dim_color(vec4(rgb, 1.0), g.unmarked_dim);
    rgb = f.rgb;
    alpha *= f.a;
  }
  float k = clamp(log(1.0 + c) / log(1.0 + max(g.cover_ref, 1.0)), 0.0, 1.5);
  vec3 col = rgb * mix(1.0, 0.42 + 0.58 * min(k, 1.0), g.glow);
  float b = g.glow * smoothstep(0.7, 1.5, k);
  float m = max(max(rgb.r, rgb.g), max(rgb.b, 0.001));
  col = mix(col, rgb / m, b);
  col = mix(col, vec3(1.0), 0.45 * b * b);
  frag = vec4(col * alpha, alpha);
}
#endif

#if defined(ENTRY_agg_vs)
layout(location = 0) in vec2 in_a;
layout(location = 1) in vec2 in_b;
layout(location = 2) in float in_count;
layout(location = 3) in vec4 in_color_a;
layout(location = 4) in vec4 in_color_b;
void main() {
  vec2 pa = to_px(in_a);
  vec2 pb = to_px(in_b);
  vec2 c = corner(gl_VertexID);
  float t = 0.5 * (c.x + 1.0);
  vec4 ends_color = mix(in_color_a, in_color_b, t);
  v_color = solid_edges() ? vec4(g.edge_solid.rgb, 1.0) : vec4(mix(ends_color.rgb, g.edge_color.rgb, 0.3), 1.0);
  v_kind = 0u;
  v_loop_uv = vec2(0.0);
  float len = length(pb - pa);
  if (len < 0.5) {
    gl_Position = DISCARDED;
    v_across = 0.0;
    v_half_w = 0.0;
    v_weight = 0.0;
    return;
  }
  vec2 dir = (pb - pa) / len;
  vec2 n = vec2(-dir.y, dir.x);
  // Wider with the log of the edge count, tapered to 35% at the target.
  float width = g.edge_px * clamp(1.0 + 0.35 * log(in_count), 1.0, 4.0);
  float hw = 0.5 * width * mix(1.0, 0.35, t);
  float w = hw + 1.0;
  gl_Position = px_to_clip(mix(pa, pb, t) + n * c.y * w);
  v_across = c.y * w;
  v_half_w = hw;
  // Total ink equals `count` graph edges of the base width.
  float weight = in_count * g.edge_weight * g.edge_px / max(2.0 * hw, 0.001);
  if (g.unmarked_dim > 0.0) weight *= 1.0 - 0.85 * g.unmarked_dim;
  if (mode(2u)) weight *= min(1.0, 24.0 / max(len, 1.0));
  v_weight = weight;
}
#endif
)GLSL";

}  // namespace

// The view points at a string literal, so it stays valid for the whole run and callers need not
// copy it. The text does not compile by itself: it has no `#version`, and without an `ENTRY_`
// macro each `main` is skipped by the preprocessor. It has to pass through `canvas_stage_source`
// once per stage. `CanvasRenderer::create` takes it as the default for `shader_text`, and a
// replacement text has to follow the same macro scheme and leave out its own `#version`, since
// that directive is put in front of it.
std::string_view canvas_shader_text() { return kCanvasShader; }

std::string canvas_stage_source(std::string_view shader_text, bool vertex, std::string_view entry) {
  return fmt::format("#version 430 core\n#define {}\n#define ENTRY_{}\n#line 1\n{}",
                     vertex ? "STAGE_VERTEX" : "STAGE_FRAGMENT", entry, shader_text);
}

}  // namespace orbel::render
