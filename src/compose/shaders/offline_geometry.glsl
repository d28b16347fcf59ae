// Edge ribbons and node discs of the offline renderer, after the prelude.
// Binding points: uniform block 0 = G; storage blocks 1 = edges, 2 = nodes
// (std430, read in both stages). No vertex buffers: vertices come from
// gl_VertexID and gl_InstanceID.
// Edge pass outputs: 0 = "acc" (Σ w·rgb, Σ w) × acc_scale, 1 = "emit".
// Node pass outputs: 0 = "nodes" (premultiplied), 1 = "emit".

struct Edge {
  vec2 p0;
  vec2 c1;
  vec2 c2;
  vec2 p1;
  uint col0;  // RGBA8 sRGB, red in the low byte
  uint col1;
  float half_w;
  float weight;
  uint seed;
  uint flags;  // bit 0: carries pulses
};

struct Node {
  vec2 p;
  float r;
  uint color;
  uint seed;
  uint pad;
};

layout(std430, binding = 1) readonly buffer Edges { Edge edges[]; };
layout(std430, binding = 2) readonly buffer Nodes { Node nodes[]; };

#ifdef STAGE_VERTEX
#define VARYING out
#else
#define VARYING in
#endif

vec4 unpack_colour(uint c) {
  vec4 v = unpackUnorm4x8(c);
  return vec4(srgb_to_linear(v.rgb), v.a);
}

vec4 pixel_to_clip(vec2 p) { return vec4(p.x / g.size.x * 2.0 - 1.0, 1.0 - p.y / g.size.y * 2.0, 0.0, 1.0); }

vec2 curve_point(Edge e, float t) {
  float u = 1.0 - t;
  return u * u * u * e.p0 + 3.0 * u * u * t * e.c1 + 3.0 * u * t * t * e.c2 + t * t * t * e.p1;
}

vec2 curve_derivative(Edge e, float t) {
  float u = 1.0 - t;
  return 3.0 * u * u * (e.c1 - e.p0) + 6.0 * u * t * (e.c2 - e.c1) + 3.0 * t * t * (e.p1 - e.c2);
}

// Five-point Gauss–Legendre quadrature of |derivative| over [0, t].
float arc_length(Edge e, float t) {
  const float xs[5] = float[5](0.0, -0.5384693, 0.5384693, -0.9061798, 0.9061798);
  const float ws[5] = float[5](0.5688889, 0.4786287, 0.4786287, 0.2369269, 0.2369269);
  float s = 0.0;
  for (int i = 0; i < 5; ++i) s += ws[i] * length(curve_derivative(e, 0.5 * t * (xs[i] + 1.0)));
  return 0.5 * t * s;
}

bool lit_edge(uint flags) { return g.pulses > 0.0 && (flags & 1u) != 0u; }

#if defined(ENTRY_edge_vs) || defined(ENTRY_edge_fs)
VARYING float v_across;  // signed distance from the centre line, pixels
VARYING float v_hw;
VARYING float v_weight;
VARYING vec3 v_colour;
VARYING float v_arc;
flat VARYING uint v_seed;
flat VARYING uint v_flags;
#endif

#ifdef ENTRY_edge_vs
void main() {
  Edge e = edges[gl_InstanceID];
  float t = float(gl_VertexID / 2) / g.segments;
  float side = (gl_VertexID % 2 == 0) ? -1.0 : 1.0;
  vec2 d = curve_derivative(e, t);
  if (dot(d, d) < 1e-8) d = e.p1 - e.p0;
  if (dot(d, d) < 1e-8) d = vec2(1.0, 0.0);
  vec2 n = normalize(vec2(-d.y, d.x));
  float hw = max(e.half_w, g.min_half);
  bool lit = lit_edge(e.flags);
  float ext = hw + 1.0;
  if (lit) ext = max(ext, hw + 2.0 * g.pulse_width);
  gl_Position = pixel_to_clip(curve_point(e, t) + n * side * ext);
  v_across = side * ext;
  v_hw = hw;
  // A stroke thinner than the minimum is drawn at the minimum with less ink.
  v_weight = e.weight * e.half_w / hw;
  vec3 a = unpack_colour(e.col0).rgb;
  vec3 b = unpack_colour(e.col1).rgb;
  v_colour = mix(a, mix(a, b, t), g.gradient);
  v_arc = lit ? arc_length(e, t) : 0.0;
  v_seed = e.seed;
  v_flags = e.flags;
}
#endif

#ifdef ENTRY_edge_fs
layout(location = 0) out vec4 o_acc;
layout(location = 1) out vec4 o_emit;
void main() {
  float cov = clamp(v_hw - abs(v_across) + 0.5, 0.0, 1.0);
  float w = cov * v_weight;
  o_acc = vec4(v_colour * w, w) * g.acc_scale;
  o_emit = vec4(0.0);
  if (lit_edge(v_flags)) {
    float sp = g.pulse_spacing;
    float pw = g.pulse_width;
    float x = v_arc - g.pulse_speed * g.time - hashf(v_seed) * sp;
    float m = x - sp * floor(x / sp);
    float head = exp(-0.5 * (m / pw) * (m / pw));
    float tail = exp(-(sp - m) / (5.0 * pw));
    float s = v_across / (0.45 * pw + v_hw);
    float p = max(head, 0.6 * tail) * exp(-0.5 * s * s);
    vec3 c = mix(v_colour, vec3(1.0), 0.35);
    float e = p * g.pulses * 2.0;
    o_emit = vec4(c * e, e);
  }
  if (cov <= 0.0 && o_emit.a <= 1e-5) discard;
}
#endif

#if defined(ENTRY_node_vs) || defined(ENTRY_node_fs)
VARYING vec2 v_uv;  // from the centre, pixels
VARYING vec4 v_col;
VARYING float v_r;
VARYING float v_glow;
#endif

#ifdef ENTRY_node_vs
void main() {
  const vec2 corners[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, -1.0), vec2(1.0, 1.0),
                                  vec2(-1.0, 1.0));
  Node nd = nodes[gl_InstanceID];
  vec2 corner = corners[gl_VertexID];
  float tw = 0.0;
  if (g.twinkle > 0.0) {
    float rate = g.twinkle_rate * (0.6 + 0.8 * hashf(nd.seed ^ 0x9e3779b9u));
    float x = fract(g.time * rate + hashf(nd.seed));
    float d = (x - 0.5) / 0.035;
    tw = g.twinkle * exp(-d * d);
  }
  float glow = g.node_glow + 2.0 * tw;
  // A node narrower than about a pixel is drawn that wide with its area's
  // share of the ink.
  float r = max(nd.r, g.min_half * 1.4);
  float ext = glow > 0.0 ? 3.0 * r + 1.0 : r + 1.0;
  gl_Position = pixel_to_clip(nd.p + corner * ext);
  v_uv = corner * ext;
  vec4 c = unpack_colour(nd.color);
  float share = nd.r / r;
  c.a *= share * share;
  v_col = c;
  v_r = r;
  v_glow = glow;
}
#endif

#ifdef ENTRY_node_fs
layout(location = 0) out vec4 o_layer;
layout(location = 1) out vec4 o_emit;
void main() {
  float d = length(v_uv);
  float a = clamp(v_r - d + 0.5, 0.0, 1.0) * v_col.a;
  vec2 q = v_uv / max(v_r, 1e-3);
  float z = sqrt(max(0.0, 1.0 - dot(q, q)));
  vec3 n = vec3(q, z);
  vec3 l = normalize(vec3(-0.45, -0.55, 0.7));  // upper left, towards the viewer
  float lambert = max(0.0, dot(n, l));
  float specular = pow(max(0.0, dot(reflect(-l, n), vec3(0.0, 0.0, 1.0))), 24.0);
  float k = g.node_shading * smoothstep(2.0, 6.0, v_r);
  float shade = mix(1.0, 0.45 + 0.75 * lambert, k);
  vec3 rgb = v_col.rgb * shade + specular * 0.35 * k;
  o_layer = vec4(rgb * a, a);
  o_emit = vec4(0.0);
  if (v_glow > 0.0) {
    float dout = max(d - v_r, 0.0);
    float s = 0.8 * max(v_r, 1.5);
    float halo = exp(-0.5 * (dout / s) * (dout / s)) * (1.0 - a);
    float e = v_glow * (0.12 * a + 0.45 * halo);
    o_emit = vec4(v_col.rgb * e, e);
  }
  if (a <= 0.0 && o_emit.a <= 1e-6) discard;
}
#endif
