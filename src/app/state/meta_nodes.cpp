/*
 * Turns the current node set into named meta-nodes, starts a job that counts the edges between
 * them, and paints them on the canvas as labelled discs with connecting lines. Adding a meta-node
 * appends it to the workspace's layers and restarts the count, which drops the old table, so the
 * discs appear without lines until a table for the same number of groups is there. Apart from
 * that, it builds running member counts along the scene's node order and keeps them in the
 * workspace until the scene generation or the node-set revision changes.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/state/meta_nodes.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "app/jobs/view_jobs.hpp"
#include "app/kit/facade.hpp"
#include "app/state/app_state.hpp"
#include "app/state/layers.hpp"
#include "core/pool.hpp"
#include "core/reads.hpp"
#include "store/dataset.hpp"

namespace orbel::app {
namespace {

// Entries counted as one piece at least.
constexpr std::size_t kMinEntriesPerPiece = 1 << 16;

// The modulo accepts an index of any size: meta-node 32 takes entry 0 again and shares its colour
// with meta-node 0.
ImU32 palette_colour(std::size_t i, std::uint8_t a) {
  std::uint32_t const rgb = kMetaNodePalette[i % kMetaNodePalette.size()];
  return premultiplied_at((rgb >> 16) & 0xffu, (rgb >> 8) & 0xffu, rgb & 0xffu, a);
}

// A zero vector gives (0, 0) instead of a division by zero; the arrow code tests for that result.
ImVec2 unit(ImVec2 v) {
  float const len = std::sqrt(v.x * v.x + v.y * v.y);
  return len > 0 ? ImVec2(v.x / len, v.y / len) : ImVec2(0, 0);
}

}  // namespace

// One pass sums x, y and x² + y², and the squared radius is the mean of the squares minus the
// squared mean. Members at (0, 0) and (2, 0) give sums 2, 0 and 4, so the centre is (1, 0) and the
// radius sqrt(4/2 - 1) = 1.
MetaNode build_meta_node(std::string name, std::vector<NodeSetStep> steps,
                         std::shared_ptr<analysis::BitSet const> members, render::Positions const* positions) {
  MetaNode node;
  node.name = std::move(name);
  node.steps = std::move(steps);
  if (members) {
    // Counts every member, including those the loop below leaves out for want of a finite
    // position.
    node.count = analysis::bitset_count(*members);
    if (positions) {
      double sx = 0, sy = 0, sq = 0;
      std::uint64_t placed = 0;
      auto const limit = std::min<std::uint64_t>(members->len, positions->size());
      for (std::size_t w = 0; w < members->words.size(); ++w) {
        // `bits & (bits - 1)` clears the lowest set bit, so the loop runs once per member: word 1
        // holding 0b101 yields nodes 64 and 66.
        for (std::uint64_t bits = members->words[w]; bits; bits &= bits - 1) {
          std::uint64_t const v = w * 64 + static_cast<std::uint64_t>(std::countr_zero(bits));
          // Bits come in ascending order, so the rest of this word lies past the limit too.
          if (v >= limit) break;
          auto const [x, y] = (*positions)[v];
          // A single NaN or infinity would spoil the sums for the whole set.
          if (!std::isfinite(x) || !std::isfinite(y)) continue;
          sx += x, sy += y, sq += double{x} * x + double{y} * y;
          ++placed;
        }
      }
      if (placed > 0) {
        double const n = static_cast<double>(placed);
        double const mx = sx / n, my = sy / n;
        node.centre = {static_cast<float>(mx), static_cast<float>(my)};
        // Rounding can push the difference slightly below zero when the members share one spot;
        // the clamp keeps the root from becoming NaN.
        node.radius = static_cast<float>(std::sqrt(std::max(sq / n - mx * mx - my * my, 0.0)));
      }
    }
  }
  node.members = std::move(members);
  return node;
}

// Both checks come before any change, so an error leaves the layers and edge counts as they were.
// The layer shares the set's bits by pointer; a later step puts a new set in the workspace and
// leaves these bits alone.
std::expected<void, std::string> add_node_set_layer(AppState& state, std::string name) {
  if (!state.workspace || !state.workspace->dataset) return std::unexpected("no dataset is open");
  Workspace& ws = *state.workspace;
  // A set emptied by its steps still exists; it makes no meta-node either.
  if (!ws.node_set || analysis::bitset_count(*ws.node_set) == 0)
    return std::unexpected("the node set is empty: build one first");
  render::Positions const* positions = ws.scene && ws.scene->positions ? ws.scene->positions.get() : nullptr;
  // A meta-node gathers the node set's members, drawn where they lie.
  core::note_reads(ws.origins.node_set);
  if (positions) core::note_reads(ws.origins.positions);
  ws.layers.push_back(build_meta_node(std::move(name), ws.node_set_steps, ws.node_set, positions));
  // Has to follow the push, because the job's groups are taken from the layers at this point.
  start_meta_edges_job(state);
  return {};
}

void start_meta_edges_job(AppState& state) {
  if (!state.workspace || !state.workspace->dataset) return;
  Workspace& ws = *state.workspace;
  // Raised before the early return below, so a count still running for the former layers carries
  // an outdated number even when no new job follows.
  ++ws.meta_edges_generation;
  ws.meta_edges.reset();
  if (ws.layers.size() < 2) return;
  std::vector<std::shared_ptr<analysis::BitSet const>> groups;
  for (std::size_t i = 0; i < std::min(ws.layers.size(), kMaxCountedGroups); ++i)
    groups.push_back(ws.layers[i].members);
  start_job(state.job_list, "meta-node edges",
            group_edges_job_body(ws.epoch, ws.dataset, std::move(groups), ws.meta_edges_generation));
}

// Lines are painted before the discs, which then cover their ends; arrow tips are therefore pulled
// back to the rim of the target disc.
void draw_meta_nodes(AppState& state, ImDrawList* list, ImRect canvas, float pixels_per_point) {
  if (!state.workspace || !state.workspace->dataset || !list) return;
  Workspace const& ws = *state.workspace;
  if (ws.layers.empty()) return;
  CanvasFrame const frame{canvas, state.canvas_size, pixels_per_point > 0 ? pixels_per_point : 1.0f, ws.camera};
  std::size_t const k = std::min(ws.layers.size(), kMaxCountedGroups);
  auto centre = [&](std::size_t i) { return world_to_screen(frame, ws.layers[i].centre); };
  auto radius = [&](std::size_t i) {
    // World radius times zoom is in pixels, and the division turns it into points. The floor of 10
    // keeps a disc visible when its radius is 0, as with a single member.
    return std::max(static_cast<float>(ws.layers[i].radius * ws.camera.zoom / frame.pixels_per_point), 10.0f);
  };
  list->PushClipRect(canvas.Min, canvas.Max, true);
  Painter const painter(list, ImRect(list->GetClipRectMin(), list->GetClipRectMax()));
  ImU32 const white = kit_rgba(255, 255, 255);

  // The table can lag behind the layers; this check keeps the k × k indexing in bounds.
  if (ws.meta_edges && ws.meta_edges->groups == k && ws.meta_edges->counts.size() == k * k) {
    auto const& counts = ws.meta_edges->counts;
    std::uint64_t const top = std::max<std::uint64_t>(1, *std::ranges::max_element(counts));
    ImU32 const colour = premultiplied_at(255, 255, 255, 170);
    for (std::size_t i = 0; i < k; ++i) {
      for (std::size_t j = i + 1; j < k; ++j) {
        std::uint64_t const a = counts[i * k + j], b = counts[j * k + i];
        if (a == 0 && b == 0) continue;
        std::size_t const from = a >= b ? i : j, to = a >= b ? j : i;
        ImVec2 const s = centre(from), t = centre(to);
        double const heaviest = static_cast<double>(std::max(a, b));
        // Widths run from 1 to 5 on a log scale: with a top count of 99, a connection of 9 gets 4
        // · ln 10 / ln 100 + 1 = 3.
        auto const width = static_cast<float>(4 * std::log1p(heaviest) / std::log1p(static_cast<double>(top)) + 1);
        painter.line(s, t, width, colour);
        double const total = static_cast<double>(a) + static_cast<double>(b);
        // The counts are unsigned, so the smaller is taken from the larger to avoid wrapping.
        double const diff = a > b ? static_cast<double>(a - b) : static_cast<double>(b - a);
        ImVec2 const u = unit(t - s);
        // An arrow needs a difference above a quarter of the total: 5 against 3 gives 2/8 and no
        // arrow, 6 against 3 gives 3/9 and one.
        if (diff / total > 0.25 && (u.x != 0 || u.y != 0)) {
          ImVec2 const tip = t - u * radius(to);
          ImVec2 const n(-u.y, u.x);
          ImVec2 const points[3] = {tip, tip - u * 10.0f + n * 5.0f, tip - u * 10.0f - n * 5.0f};
          painter.convex_filled(points, colour);
        }
        std::string const text = fmt::format("{} → · ← {}", a, b);
        ImVec2 const extent = measure_text(text, 11);
        painter.text((s + t) * 0.5f - extent * 0.5f, text, 11, white);
      }
    }
  }

  // Runs over all layers, also those beyond the counted groups, which get a disc but no lines.
  for (std::size_t i = 0; i < ws.layers.size(); ++i) {
    ImVec2 const c = centre(i);
    float const r = radius(i);
    painter.circle_filled(c, r, palette_colour(i, 46));
    painter.circle_stroke(c, r, 2, palette_colour(i, 255));
    std::string const text = fmt::format("{} · {}", ws.layers[i].name, ws.layers[i].count);
    ImVec2 const extent = measure_text(text, 13);
    ImVec2 const pos = c - extent * 0.5f;
    painter.rect_filled(ImRect(pos - ImVec2(3, 3), pos + extent + ImVec2(3, 3)), 4, palette_colour(i, 255));
    painter.text(pos, text, 13, kit_rgba(0, 0, 0));
  }
  list->PopClipRect();
}

// Entry i is the number of members among the first i nodes of `order`, so a range holds table[hi]
// - table[lo] members. Order 5, 2, 7 with the set {2, 7} gives 0, 0, 1, 2.
std::vector<std::uint32_t> running_member_counts(std::span<std::uint32_t const> order, analysis::BitSet const& set) {
  std::size_t const n = order.size();
  std::vector<std::uint32_t> table(n + 1, 0);
  auto member = [&](std::uint32_t v) -> std::uint32_t { return v < set.len && analysis::bitset_contains(set, v); };
  std::size_t const pieces =
      std::max<std::size_t>(1, std::min<std::size_t>(n / kMinEntriesPerPiece, core::thread_count() * 4));
  // Each piece counts its members, the piece totals become offsets, then each
  // piece writes its running sums from its offset.
  std::vector<std::uint32_t> offsets(pieces + 1, 0);
  // Each piece writes only its own slot, so no lock is needed, and slot p + 1 leaves offsets[0] at
  // 0.
  core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    std::uint32_t c = 0;
    for (std::size_t i = lo; i < hi; ++i) c += member(order[i]);
    offsets[p + 1] = c;
  });
  // Piece totals 3, 1, 4 become offsets 0, 3, 4, 8: offsets[p] is the member count before piece p.
  for (std::size_t p = 0; p < pieces; ++p) offsets[p + 1] += offsets[p];
  core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    std::uint32_t c = offsets[p];
    for (std::size_t i = lo; i < hi; ++i) table[i + 1] = c += member(order[i]);
  });
  return table;
}

std::shared_ptr<std::vector<std::uint32_t> const> node_set_ranks(AppState& state) {
  if (!state.workspace || !state.workspace->dataset) return nullptr;
  Workspace& ws = *state.workspace;
  if (!ws.scene || !ws.scene->spatial || !ws.node_set) return nullptr;
  // Both numbers must match, since a new scene can reorder the nodes and a new step can change the
  // members.
  if (ws.node_set_ranks && ws.node_set_ranks->scene_generation == ws.scene->generation &&
      ws.node_set_ranks->node_set_revision == ws.node_set_revision)
    return ws.node_set_ranks->table;
  auto table = std::make_shared<std::vector<std::uint32_t> const>(
      running_member_counts(std::span<std::uint32_t const>(ws.scene->spatial->order), *ws.node_set));
  ws.node_set_ranks = NodeSetRanks{ws.scene->generation, ws.node_set_revision, table};
  return table;
}

}  // namespace orbel::app
