/*
 * Turns a composition into the arrays a renderer indexes. prepare_scene refuses mismatched input
 * first, then works in an order where each step feeds a later one: scene, style mapping, scope
 * masks, node colours and sizes, draw order, edge list, lanes. Draw order needs the sizes and the
 * ranks, and lanes need the finished edge list. Budget shares for columns that outlive the call
 * move into the result, while those for sort keys end with their block. Lanes come from sorted
 * lane keys, which assign_lanes walks in runs to fill the hash table LaneMap.
 */
#include "compose/prepare.hpp"

#include <algorithm>
#include <bit>
#include <utility>

#include <fmt/format.h>

#include "compose/detail/pieces.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"
#include "render/columns.hpp"
#include "render/palette.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"

namespace orbel::compose {

namespace {

constexpr std::size_t kGrain = 1 << 16;
constexpr std::string_view kWhat = "prepared scene";

// Rewraps a core error as a ComposeError, so that ORBEL_TRY can return it from prepare_scene; a
// value is moved through unchanged.
template <class T>
Result<T> orbel_form(core::Result<T> r) {
  if (!r) return std::unexpected(ComposeError::orbel(std::move(r).error()));
  return std::move(*r);
}

// Two ways to fit a count into 16 bits: for 70000, saturate16 gives 65535 and low16 gives 4464.
std::uint16_t saturate16(std::size_t v) { return static_cast<std::uint16_t>(std::min<std::size_t>(v, 0xFFFF)); }
std::uint16_t low16(std::size_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }

bool scope_restricts(render::Scope const& scope) {
  auto const& e = scope.edges;
  return !scope.filters.empty() || e.window || e.baseline || e.types;
}

// The lane keys of the edges in scope, in edge order.
std::vector<LaneKey> lane_keys(std::span<const std::uint32_t> edges, store::Dataset const& dataset) {
  std::vector<LaneKey> keys;
  // The callback packs the kept keys of [a, b) at the front of dst and returns their number.
  // lane_key drops self-loops and single edges, so the result can be shorter than `edges`.
  detail::keep_in_pieces(edges.size(), kGrain, keys, [&](std::size_t a, std::size_t b, LaneKey* dst) {
    std::size_t w = 0;
    for (std::size_t i = a; i < b; ++i)
      if (auto k = lane_key(edges[i], dataset)) dst[w++] = *k;
    return w;
  });
  return keys;
}

}  // namespace

// The smallest power of two, at least 16, that is twice `entries` or more: 8 entries get 16 slots,
// 9 get 32. A power of two lets mask_ wrap an index and shift_ select one.
std::size_t LaneMap::capacity_for(std::size_t entries) {
  std::size_t cap = 16;
  while (cap < 2 * entries) cap *= 2;
  return cap;
}

LaneMap::LaneMap(std::size_t entries) {
  const std::size_t cap = capacity_for(entries);
  slots_.assign(cap, Slot{});
  mask_ = cap - 1;
  // Leaves just enough top bits of the hash to index the table: 16 slots give a shift of 60, so
  // slot_of yields 0 to 15.
  shift_ = 64 - static_cast<unsigned>(std::countr_zero(cap));
}

// Shares capacity_for with the constructor, so a reservation made from it matches the slots that
// are then allocated.
std::uint64_t LaneMap::bytes_for(std::size_t entries) { return capacity_for(entries) * sizeof(Slot); }

void LaneMap::insert(std::uint32_t edge, LaneInfo lane) {
  if (edge == kEmpty) return;  // marks free slots; never an edge id
  // Counts the incoming entry before looking for it, so a repeated edge can also trigger growth.
  // With 16 slots the eighth entry still fits; the ninth asks for room for 17 and moves all
  // entries to 64 slots.
  if ((size_ + 1) * 2 > slots_.size()) {
    LaneMap grown(std::max<std::size_t>(16, size_ * 2 + 1));
    for (Slot const& s : slots_)
      if (s.edge != kEmpty) grown.insert(s.edge, s.lane);
    *this = std::move(grown);
  }
  // Ends because at least half of the slots are free: the probe meets either the edge or an empty
  // slot. find relies on the same rule.
  for (std::size_t i = slot_of(edge);; i = (i + 1) & mask_) {
    Slot& s = slots_[i];
    if (s.edge == edge) return;
    if (s.edge == kEmpty) {
      s = Slot{edge, lane};
      ++size_;
      return;
    }
  }
}

// Needs the order of sort_lane_records: equal pairs adjacent, backward edges before forward ones.
// The first pass only counts, so the map is allocated once at its final size.
LaneMap assign_lanes(std::span<const LaneKey> sorted) {
  std::size_t laned = 0;
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i + 1;
    while (j < sorted.size() && sorted[j].key == sorted[i].key) ++j;
    // A run of one is an edge whose parallels are out of scope; it gets no entry, and find returns
    // null for it.
    if (j - i >= 2) laned += j - i;
    i = j;
  }
  LaneMap lanes(laned);
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i + 1;
    // `forward` is 0 or 1 in each key, so the sum is the number of forward edges in the run.
    std::size_t forward = sorted[i].forward;
    while (j < sorted.size() && sorted[j].key == sorted[i].key) forward += sorted[j++].forward;
    const std::size_t n = j - i;
    if (n >= 2) {
      // Backward edges stand first in the run, then the forward ones.
      const std::size_t backward = n - forward;
      for (std::size_t k = 0; k < n; ++k) {
        const bool fwd = sorted[i + k].forward != 0;
        // For flags 0, 1, 1 the run has n = 3 and backward = 1: index runs 0, 1, 2 of group 3,
        // while lane and lane_count are 0 of 1, 0 of 2 and 1 of 2.
        LaneInfo info{saturate16(k), saturate16(n), low16(fwd ? k - backward : k), low16(fwd ? forward : backward)};
        lanes.insert(sorted[i + k].edge, info);
      }
    }
    i = j;
  }
  return lanes;
}

Result<PreparedSceneHandle> prepare_scene(store::DatasetHandle const& dataset, Composition const& composition,
                                          std::shared_ptr<const render::Scene> const& scene, ProgressSink const& stage,
                                          core::MemoryBudget const& budget) {
  auto report = [&](std::string_view name) {
    if (stage) stage(name);
  };
  // Must come before the first dereference of the handle below.
  if (!dataset) return std::unexpected(ComposeError::orbel(core::CoreError::validation("no dataset is open")));
  if (composition.dataset_id != dataset->manifest().dataset_id)
    return std::unexpected(ComposeError::dependency("the composition belongs to another version of this dataset"));
  if (auto changed = changed_inputs(composition, *dataset); !changed.empty()) {
    // A layout that is not stored or cannot be read loses its fingerprint,
    // and another slot's stored one no longer matches: the refusal names the
    // layout the composition names, in the slots' reader's words, as the
    // read below would.
    if (auto slot = store::load_layout_slot(*dataset, composition.layout); !slot)
      return std::unexpected(ComposeError::orbel(std::move(slot).error()));
    std::string list;
    for (auto const& c : changed) {
      if (!list.empty()) list += ", ";
      list += fmt::format("{} ({})", c.key, c.reason);
    }
    return std::unexpected(
        ComposeError::dependency(fmt::format("inputs changed since the composition was saved: {}", list)));
  }

  std::shared_ptr<const render::Scene> built = scene;
  if (!built) {
    report("reading layout");
    ORBEL_TRY(auto slot, orbel_form(store::load_layout_slot(*dataset, composition.layout)));
    report("indexing layout");
    auto positions = std::make_shared<const render::Positions>(std::move(slot.positions));
    ORBEL_TRY(auto s, orbel_form(render::build_scene(dataset, std::move(positions), 1)));
    built = std::make_shared<const render::Scene>(std::move(s));
  }
  const std::uint64_t n64 = dataset->node_count();
  // The scene may come from the caller, so its size is checked here: the per-node work below runs
  // over the dataset's node count, not the scene's.
  if (!built->positions || built->positions->size() != n64)
    return std::unexpected(ComposeError::orbel(core::CoreError::validation(
        fmt::format("the scene holds {} positions, the dataset has {} nodes",
                    built->positions ? built->positions->size() : 0, n64))));
  const auto n = static_cast<std::uint32_t>(n64);

  report("mapping style");
  render::Style const& style = composition.style;
  ORBEL_TRY(auto mapping, orbel_form(render::map_style(*built, 1, style)));

  report("applying scope");
  auto out = std::make_shared<PreparedScene>();
  std::optional<render::DisplayMasks> masks;
  // Without a restriction the masks stay empty and scope_masks is null, which the collectors take
  // as everything in scope.
  if (scope_restricts(composition.scope)) {
    ORBEL_TRY(masks, orbel_form(render::evaluate_filter_mask(*dataset, composition.scope.filters,
                                                             composition.scope.edges, nullptr, 1)));
  }
  if (composition.scope.edges.baseline) out->notes.emplace_back(kDifferenceMapNote);
  render::DisplayMasks const* scope_masks = masks ? &*masks : nullptr;

  const auto src = dataset->src(), dst = dataset->dst();
  // Colours, sizes, the draw order and the edge list at their largest.
  ORBEL_TRY(auto columns, orbel_form(core::reserve_memory(
                              budget, n64 * (sizeof(std::uint32_t) * 2 + sizeof(float)) + src.size() * 4, kWhat)));
  // Sized for all nodes and edges because the scope has not been counted yet: 1000 nodes and 5000
  // edges reserve 12000 + 20000 bytes.
  out->memory.push_back(std::move(columns));

  {
    // The inverse degrees (out-degree ink) and node-ID ranks (undirected data).
    std::uint64_t const per_node = (style.edge_norm == render::EdgeNorm::OutDegree ? sizeof(float) : 0) +
                                   (dataset->directed() ? 0 : sizeof(std::uint32_t));
    ORBEL_TRY(auto ink, orbel_form(core::reserve_memory(budget, n64 * per_node, kWhat)));
    out->drawing = render::ViewDrawing(dataset, style.edge_norm);
    out->memory.push_back(std::move(ink));
  }
  out->node_colors.resize(n);
  out->node_sizes.resize(n);
  // Both vectors already have their full size and each index is written by one piece, so the
  // pieces need no lock.
  core::parallel_for(0, n, kGrain, [&](std::size_t a, std::size_t b) {
    for (std::size_t v = a; v < b; ++v) {
      const auto id = static_cast<std::uint32_t>(v);
      render::DrawnNode const drawn = render::drawn_node(mapping, style, id);
      out->node_colors[v] = render::pack_color_rgba8(drawn.color);
      out->node_sizes[v] = drawn.diameter_px;
    }
  });

  out->draw_order = collect_scope_nodes(n, scope_masks);
  {
    // One 64-bit sort key per node in scope; the share is returned when this block ends.
    ORBEL_TRY(auto sort_keys, orbel_form(core::reserve_memory(budget, out->draw_order.size() * 8, kWhat)));
    std::span<const std::uint8_t> marks;
    if (mapping.mark_of) marks = *mapping.mark_of;
    sort_draw_order(out->draw_order, marks, out->node_sizes, out->drawing.ranks());
  }
  out->edges = collect_scope_edges(src, dst, scope_masks);
  // scope_masks points into this optional and dangles from here on; both collections that read it
  // are done.
  masks.reset();

  report("assigning lanes");
  {
    // At most one key per edge. Declared before `keys`, so the share is given back only after the
    // vector is freed.
    ORBEL_TRY(auto key_memory, orbel_form(core::reserve_memory(budget, out->edges.size() * sizeof(LaneKey), kWhat)));
    std::vector<LaneKey> keys = lane_keys(out->edges, *dataset);
    sort_lane_records(keys);
    // keys.size() is an upper bound, since assign_lanes leaves out runs of one.
    ORBEL_TRY(auto map_memory, orbel_form(core::reserve_memory(budget, LaneMap::bytes_for(keys.size()), kWhat)));
    out->lanes = assign_lanes(keys);
    out->memory.push_back(std::move(map_memory));
  }

  out->layout = composition.layout;
  if (style.edge_color) {
    auto const& c = *style.edge_color;
    out->edge_color = render::pack_color_rgba8({c[0], c[1], c[2], 1.0f});
  }
  out->dataset = dataset;
  out->positions = built->positions;
  out->bounds = built->bounds;
  out->marks = mapping.mark_of;
  out->fingerprints = composition.fingerprints;
  // A dim of 0.5 gives a factor of 0.575 and a dim of 1 gives 0.15; zero or less leaves the ink at
  // full strength.
  const float d = mapping.unmarked_dim.load();
  out->unmarked_fade = d > 0 ? 1.0f - 0.85f * d : 1.0f;
  return PreparedSceneHandle(std::move(out));
}

}  // namespace orbel::compose
