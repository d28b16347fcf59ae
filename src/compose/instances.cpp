#include "compose/instances.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "compose/detail/pieces.hpp"
#include "core/prefetch.hpp"
#include "store/dataset.hpp"

namespace orbel::compose {

namespace {

constexpr std::size_t kGrain = 1 << 14;

struct P2 {
  double x, y;
};

P2 to_tile(FrameInputs const& f, std::array<float, 2> p) {
  return {(p[0] - f.cx) * f.k + f.ax, f.ay - (p[1] - f.cy) * f.k};
}

std::array<float, 2> f32(P2 p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }

bool is_number(P2 p) { return !std::isnan(p.x) && !std::isnan(p.y); }

// The curvature of a laned edge: nearly straight edges spread over the whole
// group, each direction to its own side; curved ones already bow apart by
// direction and spread among their own direction only.
double lane_curvature(double c, LaneInfo const& lane, bool descending) {
  double n, o;
  if (std::abs(c) < 0.08) {
    n = lane.group;
    o = lane.index - (n - 1) / 2;
    if (descending) o = -o;
  } else {
    n = lane.lane_count;
    o = lane.lane - (n - 1) / 2;
  }
  const double spacing = n >= 2 ? std::min(0.6 / (n - 1), 0.16) : 0.16;
  return c + o * spacing;
}

// How many elements ahead a batch starts the random reads of an element.
constexpr std::size_t kPrefetchAhead = 16;

// The instances of ids in their order, built in parallel; each element's
// random reads start kPrefetchAhead elements early.
template <class T, class Build, class Prefetch>
void build_batch(std::span<const std::uint32_t> ids, std::vector<T>& out, Build const& build,
                 Prefetch const& prefetch) {
  detail::keep_in_pieces(ids.size(), kGrain, out, [&](std::size_t a, std::size_t b, T* dst) {
    std::size_t w = 0;
    for (std::size_t i = a; i < b; ++i) {
      prefetch(ids[std::min(i + kPrefetchAhead, b - 1)]);
      if (auto r = build(ids[i])) dst[w++] = *r;
    }
    return w;
  });
}

}  // namespace

std::optional<Edge> build_edge_instance(PreparedScene const& scene, FrameInputs const& frame, std::uint32_t e) {
  // The view's drawing order of the ends: undirected, the curve runs from
  // the end shown first, so its bend side, colour gradient and pulses do
  // not follow the file's column order.
  std::uint32_t a = 0, b = 0;
  if (!scene.drawing.edge_ends(e, a, b)) return std::nullopt;
  LaneInfo const* const lane = scene.lane_of(e);
  const std::uint64_t key = scene.drawing.edge_key(e, a, b, lane ? lane->index : 0);
  // Sampling keys on the edge alone, so the same edges survive in every frame and tile.
  if (frame.edge_stride > 1 && frame_hash(key) % frame.edge_stride != 0) return std::nullopt;
  auto const& pos = *scene.positions;
  if (a >= pos.size() || b >= pos.size() || a >= scene.node_colors.size() || b >= scene.node_colors.size() ||
      a >= scene.node_sizes.size())
    return std::nullopt;
  const std::uint64_t h = frame_hash(key ^ frame.frame_seed);
  const bool pulses = frame.pulses && (h >> 32) < frame.pulse_threshold;

  const P2 p0 = to_tile(frame, pos[a]);
  if (!is_number(p0)) return std::nullopt;
  P2 c1, c2, p1;
  if (a == b) {
    // A teardrop standing straight up on screen (y grows downward).
    const double r = std::fmax(2.4 * scene.node_sizes[a] * frame.radius_scale, frame.loop_min);
    const double reach = 1.4 * r;
    const double theta = -std::numbers::pi / 2;
    c1 = {p0.x + reach * std::cos(theta - 0.5), p0.y + reach * std::sin(theta - 0.5)};
    c2 = {p0.x + reach * std::cos(theta + 0.5), p0.y + reach * std::sin(theta + 0.5)};
    p1 = p0;
  } else {
    p1 = to_tile(frame, pos[b]);
    if (!is_number(p1)) return std::nullopt;
    const P2 d{p1.x - p0.x, p1.y - p0.y};
    if (d.x * d.x + d.y * d.y < 0.0625) return std::nullopt;
    double c = frame.curvature;
    if (lane) c = lane_curvature(c, *lane, a > b);
    // The quadratic control point bows c chord lengths to one side; the
    // cubic form of that quadratic curve puts its controls 2/3 of the way.
    const P2 m{(p0.x + p1.x) / 2 - c * d.y, (p0.y + p1.y) / 2 + c * d.x};
    c1 = {p0.x + 2.0 / 3 * (m.x - p0.x), p0.y + 2.0 / 3 * (m.y - p0.y)};
    c2 = {p1.x + 2.0 / 3 * (m.x - p1.x), p1.y + 2.0 / 3 * (m.y - p1.y)};
  }

  // Cull on the control polygon's box, coordinates that are not numbers left out.
  double margin = frame.half_width + 2.0;
  if (pulses) margin += 2 * frame.pulse_width;
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (P2 const& q : {p0, c1, c2, p1}) {
    if (!std::isnan(q.x)) x0 = std::min(x0, q.x), x1 = std::max(x1, q.x);
    if (!std::isnan(q.y)) y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
  }
  if (!(x1 + margin >= 0 && y1 + margin >= 0 && x0 - margin <= frame.iw && y0 - margin <= frame.ih))
    return std::nullopt;

  const std::uint32_t col0 = scene.edge_color.value_or(scene.node_colors[a]);
  const std::uint32_t col1 = scene.edge_color.value_or(scene.node_colors[b]);
  float weight = scene.marked(a) || scene.marked(b) ? frame.weight_base : frame.weight_base * scene.unmarked_fade;
  if (scene.drawing.edge_norm() != render::EdgeNorm::None) {
    double const length = a == b ? 0.0 : std::hypot(p1.x - p0.x, p1.y - p0.y) / std::max(frame.output_px, 1.0);
    weight *= scene.drawing.ink(a, b, length);
  }
  return Edge{f32(p0), f32(c1), f32(c2), f32(p1), col0, col1, frame.half_width, weight,
              static_cast<std::uint32_t>(h), pulses ? kEdgePulses : 0u};
}

std::optional<Node> build_node_instance(PreparedScene const& scene, FrameInputs const& frame, std::uint32_t v) {
  auto const& pos = *scene.positions;
  if (v >= pos.size() || v >= scene.node_sizes.size() || v >= scene.node_colors.size()) return std::nullopt;
  const P2 p = to_tile(frame, pos[v]);
  const double r = scene.node_sizes[v] * frame.radius_scale;
  const double m = frame.node_glow ? 3 * r + 1 : r + 1;
  // Comparisons with NaN fail, so a position that is not a number is culled.
  if (!(p.x + m >= 0 && p.y + m >= 0 && p.x - m <= frame.iw && p.y - m <= frame.ih)) return std::nullopt;
  const auto seed = static_cast<std::uint32_t>(frame_hash(scene.drawing.node_key(v) ^ frame.frame_seed ^ 0x5eed));
  return Node{f32(p), static_cast<float>(r), scene.node_colors[v], seed, 0};
}

void build_edge_batch(PreparedScene const& scene, FrameInputs const& frame, std::span<const std::uint32_t> ids,
                      std::vector<Edge>& out) {
  const auto src = scene.dataset->src(), dst = scene.dataset->dst();
  auto const& pos = *scene.positions;
  auto build = [&](std::uint32_t e) { return build_edge_instance(scene, frame, e); };
  if (src.empty() || dst.empty() || pos.empty()) return build_batch(ids, out, build, [](std::uint32_t) {});
  const std::size_t last_edge = std::min(src.size(), dst.size()) - 1, last_node = pos.size() - 1;
  build_batch(ids, out, build, [&](std::uint32_t e) {
    scene.lanes.prefetch(e);
    const std::size_t i = std::min<std::size_t>(e, last_edge);
    core::prefetch_line(&pos[std::min<std::size_t>(src[i], last_node)]);
    core::prefetch_line(&pos[std::min<std::size_t>(dst[i], last_node)]);
  });
}

void build_node_batch(PreparedScene const& scene, FrameInputs const& frame, std::span<const std::uint32_t> ids,
                      std::vector<Node>& out) {
  auto const& pos = *scene.positions;
  auto build = [&](std::uint32_t v) { return build_node_instance(scene, frame, v); };
  if (pos.empty()) return build_batch(ids, out, build, [](std::uint32_t) {});
  const std::size_t last = pos.size() - 1;
  build_batch(ids, out, build, [&](std::uint32_t v) { core::prefetch_line(&pos[std::min<std::size_t>(v, last)]); });
}

}  // namespace orbel::compose
