// Edge choice of a visible packet: count first (whole-subtree counts), gather
// only when the count can fit, bound the ink by keeping the shortest edges,
// or walk the cached aggregate's links heaviest first until the ink or the
// connection budget runs out.

#include "render/packet_edges.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/numeric.hpp"
#include "core/pool.hpp"
#include "render/edge_aggregate.hpp"
#include "render/palette.hpp"

namespace orbel::render {

namespace {

// Items per parallel chunk in the loops below; each iteration writes only its own slot, so the
// chunks need no locking.
constexpr std::size_t kGrain = 8192;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr std::uint64_t kGatherFactor = 8;  // above 8 x the limit, gathering is not even tried

// On-screen length of p..q: min(world length x zoom, diag); NaN counts as diag.
double screen_length(Point p, Point q, double zoom, double diag) {
  double const dx = static_cast<double>(q[0]) - p[0], dy = static_cast<double>(q[1]) - p[1];
  double const len = std::sqrt(dx * dx + dy * dy) * zoom;
  return len < diag ? len : diag;
}

// An index past the mask's length counts as not contained. The mask must not be null, so callers
// test the handle first.
bool in_mask(MaskHandle const& mask, std::uint64_t i) {
  return i < mask->len && analysis::bitset_contains(*mask, i);
}

// Borrowed views of the scene and the request, valid for one choose_packet_edges call. The spans
// stay empty when the scene has no positions or dataset, and masks may be null. diag and
// fill_bound are in pixels.
struct EdgeContext {
  std::span<const Point> positions;
  std::span<const std::uint32_t> src, dst;
  DisplayMasks const* masks;
  double zoom, diag, fill_bound;
};

// Filters the gathered edges, measures them, drops the longest if their total length exceeds the
// ink bound, and stores the rest as ids or, with a baseline, as coloured segments.
void draw_original_edges(EdgeContext const& ctx, std::vector<std::uint32_t> gathered, DrawableNodes const& drawable,
                         VisiblePacket& packet) {
  // Ends outside the positions are never drawable: the node test alone does
  // not know how many nodes there are.
  std::size_t const n = ctx.positions.size();
  MaskHandle const selection = ctx.masks ? ctx.masks->edge_selection : nullptr;
  MaskHandle const baseline = ctx.masks ? ctx.masks->baseline : nullptr;
  auto edge_is_drawable = [&](std::uint32_t e) {
    if (e >= ctx.src.size() || e >= ctx.dst.size()) return false;
    std::uint32_t const s = ctx.src[e], t = ctx.dst[e];
    if (s >= n || t >= n || !drawable(s) || !drawable(t)) return false;
    // Without a selection each drawable edge passes. With one, an edge needs to be in the
    // selection or in the baseline, so that comparison mode can also show edges found only in the
    // baseline.
    return !selection || in_mask(selection, e) || (baseline && in_mask(baseline, e));
  };
  std::erase_if(gathered, [&](std::uint32_t e) { return !edge_is_drawable(e); });

  std::vector<double> length(gathered.size());
  core::parallel_for(0, gathered.size(), kGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k)
      length[k] = screen_length(ctx.positions[ctx.src[gathered[k]]], ctx.positions[ctx.dst[gathered[k]]], ctx.zoom,
                                ctx.diag);
  });
  double const sum = std::accumulate(length.begin(), length.end(), 0.0);  // in list order: the same on every run
  std::vector<std::uint32_t> edges;
  // With lengths 50, 10 and 30 and a bound of 45, the sum of 90 is too much: 10 and 30 are kept,
  // 50 would bring the total to 90 and is omitted. The reported length is then the bound, 45, not
  // the 40 kept.
  if (sum > ctx.fill_bound) {
    std::vector<std::uint32_t> rank(gathered.size());
    std::iota(rank.begin(), rank.end(), 0u);
    // A stable sort keeps edges of equal length in gathered order, so ties at the cut are settled
    // the same way each time.
    std::stable_sort(rank.begin(), rank.end(), [&](std::uint32_t a, std::uint32_t b) { return length[a] < length[b]; });
    double running = 0;
    for (std::uint32_t k : rank) {
      // Stopping here loses nothing: the edges still to come are at least as long as this one.
      if (running + length[k] > ctx.fill_bound) break;
      running += length[k];
      edges.push_back(gathered[k]);
    }
    packet.stats.edges_omitted_density = gathered.size() - edges.size();
    packet.stats.edge_px_length = ctx.fill_bound;
  } else {
    edges = std::move(gathered);
    packet.stats.edge_px_length = sum;
  }

  packet.stats.edges_drawn = edges.size();
  packet.edges = {EdgeRepresentation::Kind::Original, 0};
  if (!baseline) {
    packet.edge_ids = std::move(edges);
    return;
  }
  // Comparison mode: +1 only in the current selection, -1 only in the baseline.
  packet.aggs.resize(edges.size());
  core::parallel_for(0, edges.size(), kGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      std::uint32_t const e = edges[k];
      bool const current = !selection || in_mask(selection, e);
      bool const base = in_mask(baseline, e);
      // The filter above guarantees that at least one of the two flags is set, so 0 means the edge
      // is in both.
      float const t = current == base ? 0.0f : (current ? 1.0f : -1.0f);
      std::uint32_t const color = diverging_color(t);
      Point const a = ctx.positions[ctx.src[e]], b = ctx.positions[ctx.dst[e]];
      packet.aggs[k] = {a[0], a[1], b[0], b[1], 1.0f, color, color};
    }
  });
}

// Draws links between cell centroids from a cached aggregate. It leaves the packet's edge
// representation untouched when there is no aggregate to draw.
void draw_aggregated_edges(Scene const& scene, StyleMapping const& mapping, PacketRequest const& request,
                           EdgeContext const& ctx, Rect const& region, VisiblePacket& packet) {
  SpatialIndex const& index = *scene.spatial;
  // On-screen side of the root cell, from which the depth is derived; an empty index gives 0.
  float const root_px = index.cells.empty() ? 0.0f : index.cells[0].side * static_cast<float>(request.zoom);
  std::uint8_t const wanted = wanted_aggregate_depth(root_px, request.previous_edges);
  packet.stats.agg_depth_wanted = wanted;
  EdgeAggregateHandle const aggregate = nearest_edge_aggregate(scene, wanted, ctx.masks);
  if (!aggregate) {
    packet.stats.agg_edges_pending = true;
    return;
  }
  // An aggregate of another depth is still drawn, but flagged so that the caller knows the wanted
  // one is not there yet.
  packet.stats.agg_edges_pending = aggregate->depth != wanted;

  std::size_t const cells = index.cells.size();
  // An unknown cell gives a NaN point, whose links screen_length counts at the full diagonal.
  auto mean = [&](std::uint32_t cell) { return cell < cells ? index.cells[cell].mean : Point{kNan, kNan}; };
  std::vector<GroupLink> const& links = aggregate->links;
  // Bytes rather than bool, because vector<bool> packs its flags into shared words and parallel
  // writes to neighbours would race.
  std::vector<std::uint8_t> in_view(links.size());
  core::parallel_for(0, links.size(), kGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) in_view[k] = segment_meets_rect(mean(links[k].from), mean(links[k].to), region);
  });

  std::uint64_t represented = 0, shown = 0;
  double running = 0;
  // A zero budget starts out full: links in view are counted but none is drawn.
  bool full = request.agg_budget == 0;
  auto color_of = [&](std::uint32_t cell) { return cell < mapping.cell_colors.size() ? mapping.cell_colors[cell] : 0u; };
  for (std::size_t k = 0; k < links.size(); ++k) {
    if (!in_view[k]) continue;
    GroupLink const& link = links[k];
    ++shown;
    represented += link.count;
    // Counting goes on after the budget is spent, so edges_represented and agg_edges_omitted cover
    // all links in view.
    if (full) continue;
    Point const a = mean(link.from), b = mean(link.to);
    double const len = screen_length(a, b, ctx.zoom, ctx.diag);
    // The first link that does not fit ends the drawing, even if a later one would. With a bound
    // of 100 and lengths 60, 50 and 10, only the first is drawn and two are omitted.
    if (running + len > ctx.fill_bound) {
      full = true;
      continue;
    }
    AggregateConnection c{a[0], a[1], b[0], b[1], static_cast<float>(link.count), color_of(link.from), color_of(link.to)};
    if (aggregate->pairs) {
      // pairs runs parallel to links, so k indexes both. A link with 3 baseline and 1 current
      // edges gives (1 - 3) / 4 = -0.5, halfway to the negative colour; dividing by 1 when both
      // are 0 gives the middle grey instead of NaN.
      LinkPair const p = (*aggregate->pairs)[k];
      double const base = p.baseline, current = p.current;
      double const both = base + current;
      c.color_a = c.color_b = diverging_color(static_cast<float>((current - base) / (both == 0 ? 1.0 : both)));
    }
    packet.aggs.push_back(c);
    running += len;
    full = packet.aggs.size() >= request.agg_budget;
  }
  packet.stats.edges_represented = represented;
  packet.stats.internal_edges = aggregate->internal_total;
  // Relies on packet.aggs having been empty on entry.
  packet.stats.agg_edges_omitted = shown - packet.aggs.size();
  packet.stats.edge_px_length = running;
  packet.edges = {EdgeRepresentation::Kind::Aggregated, aggregate->depth};
}

}  // namespace

// With a budget of 1000, original edges stay until the region holds more than 1250, but return
// only at 1000 or fewer.
std::uint64_t original_edge_limit(std::uint64_t edge_budget, EdgeRepresentation previous) {
  double const factor = previous.kind == EdgeRepresentation::Kind::Original ? 1.25 : 1.0;
  return core::saturating_cast<std::uint64_t>(static_cast<double>(edge_budget) * factor);
}

// A root of 3072 pixels gives log2(3072 / 12) = 8. Once depth 8 is in use it is kept for roots of
// about 1807 to 5222 pixels, although a fresh choice at 5222 would round 8.77 up to 9.
std::uint8_t wanted_aggregate_depth(float root_px, EdgeRepresentation previous) {
  if (previous.kind == EdgeRepresentation::Kind::Aggregated && previous.depth <= kMaxDepth) {
    float const cell_px = root_px / std::exp2(static_cast<float>(previous.depth));
    if (cell_px >= kAggregateCellPx / kAggregateDepthBand && cell_px <= kAggregateCellPx * kAggregateDepthBand)
      return previous.depth;
  }
  int const depth = core::saturating_round<int>(std::log2(static_cast<double>(root_px) / kAggregateCellPx));
  return static_cast<std::uint8_t>(std::clamp(depth, 1, static_cast<int>(kMaxDepth)));
}

void choose_packet_edges(Scene const& scene, StyleMapping const& mapping, PacketRequest const& request,
                         Rect const& region, DrawableNodes const& drawable, VisiblePacket& packet) {
  EdgeContext ctx;
  if (scene.positions) ctx.positions = *scene.positions;
  if (scene.dataset) {
    ctx.src = scene.dataset->src();
    ctx.dst = scene.dataset->dst();
  }
  ctx.masks = request.display_masks.get();
  double const w = request.viewport[0], h = request.viewport[1];
  ctx.zoom = request.zoom;
  ctx.diag = std::sqrt(w * w + h * h);
  // Total line length allowed, in pixels: a 1200 x 900 canvas with edge_fill 1 gets 1080000 / 3 =
  // 360000.
  ctx.fill_bound = w * h * request.edge_fill / 3.0;

  SpatialIndex const& index = *scene.spatial;
  std::uint64_t const limit = original_edge_limit(request.edge_budget, request.previous_edges);
  std::uint64_t const total = count_visible_edges(index, region);
  // The cheap count only rules out hopeless cases: with a limit of 1000, gathering is tried for
  // counts up to 8000. The multiplication saturates, so a huge budget cannot wrap round to a small
  // threshold.
  if (total <= core::saturating_mul(limit, kGatherFactor)) {
    std::vector<std::uint32_t> gathered;
    // When the gathering reports failure, its partial list is dropped and the aggregates are used
    // instead.
    if (collect_visible_edges(index, region, ctx.positions, ctx.src, ctx.dst, limit, gathered)) {
      draw_original_edges(ctx, std::move(gathered), drawable, packet);
      return;
    }
  }
  // The region holds more edges than the original-edge limit allows.
  packet.stats.edge_budget_hit = true;
  draw_aggregated_edges(scene, mapping, request, ctx, region, packet);
}

}  // namespace orbel::render
