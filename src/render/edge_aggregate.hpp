#pragma once
// Edge counts between the cells of the node quadtree at one depth: for every
// cell, the edges that run inside it, and for every ordered pair of cells, the
// edges that run from one to the other. The zoomed-out map draws these links
// in place of the edges themselves.
//
// An aggregate costs one pass over every edge, so the scene caches them keyed
// by (depth, identity of the display masks: their generation, 0 for none).
// Building depth d also fills d - 1 down to 0, each coarsened from the next
// finer one in a pass over its links. The cache keeps the masks of the newest
// generation only (and those of no masks): storing generation g drops every
// non-zero generation below g, which the application never asks for again.
//
// Per-edge work produces 64-bit pair keys (source cell high, target cell low)
// that are sorted and run-length counted; only internal counts use a map.
// Keys within one aggregate are distinct and the link order ends in a fixed
// hash, so every aggregate is identical for any thread count.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "analysis/bitset.hpp"
#include "render/filter.hpp"
#include "render/scene.hpp"
#include "render/spatial.hpp"

namespace orbel::render {

struct GroupLink {
  std::uint32_t from = 0, to = 0;  // cells of the spatial index
  std::uint32_t count = 0;         // clamped to 4294967295
  bool operator==(GroupLink const&) const = default;
};

// The two counts behind a link in comparison mode, each clamped.
struct LinkPair {
  std::uint32_t baseline = 0, current = 0;
  bool operator==(LinkPair const&) const = default;
};

struct EdgeAggregate {
  std::vector<GroupLink> links;  // from != to; count descending, then link_tie_hash ascending
  // Parallel to `links`; present only with a baseline mask and at least one link.
  std::optional<std::vector<LinkPair>> pairs;
  std::unordered_map<std::uint32_t, std::uint64_t> internal;  // cell -> edges inside it; no zero entries
  std::uint64_t internal_total = 0;
  std::uint64_t link_total = 0;  // before clamping
  std::uint8_t depth = 0;
  bool operator==(EdgeAggregate const&) const = default;
};

using EdgeAggregateHandle = std::shared_ptr<const EdgeAggregate>;

// Which edges take part: both ends in `nodes`, and the edge in `edges`. A null
// set keeps everything; a node or edge beyond a set's length is not in it.
struct EdgeFilter {
  analysis::BitSet const* nodes = nullptr;
  analysis::BitSet const* edges = nullptr;
};

// The fixed tie-break of equal link counts.
std::uint64_t link_tie_hash(std::uint32_t from, std::uint32_t to);

// The pair key of edge e at depth d: both halves the cell holding the edge
// when its common cell is at depth d or deeper, or a leaf; else (cell of
// src at d) << 32 | (cell of dst at d). `src[e]` and `dst[e]` must be nodes
// of the index and e an edge of it.
std::uint64_t edge_group_key(SpatialIndex const& index, std::uint32_t e, std::uint8_t depth,
                             std::span<const std::uint32_t> src, std::span<const std::uint32_t> dst);

// The aggregate of the edges (src[e], dst[e]) that pass `filter` (all with
// none). Edges with an end outside the index take no part.
EdgeAggregate aggregate_edges(SpatialIndex const& index, std::uint8_t depth, std::span<const std::uint32_t> src,
                              std::span<const std::uint32_t> dst, std::optional<EdgeFilter> filter);

// Comparison mode: each key counts max(baseline edges, current edges), and
// links carry both counts.
EdgeAggregate aggregate_edges_against_baseline(SpatialIndex const& index, std::uint8_t depth,
                                               std::span<const std::uint32_t> src, std::span<const std::uint32_t> dst,
                                               EdgeFilter baseline, EdgeFilter current);

// Depth `depth` from `finer` (depth + 1): every end replaced by its ancestor,
// counts summed per key (max of the summed pair with pairs), internal counts
// folded into their ancestors.
EdgeAggregate coarsen_edge_aggregate(EdgeAggregate const& finer, SpatialIndex const& index, std::uint8_t depth);

// ---- the scene's cache ------------------------------------------------------

// The masks' generation, 0 for none.
std::uint64_t masks_identity(DisplayMasks const* masks);

// The cached aggregate of (depth, masks), or built now (blocking) and cached
// together with every coarser depth that is missing.
EdgeAggregateHandle cached_edge_aggregate(Scene const& scene, std::uint8_t depth, DisplayMasks const* masks);

// Exact look-up; never builds.
EdgeAggregateHandle find_edge_aggregate(Scene const& scene, std::uint8_t depth, DisplayMasks const* masks);

// The cached aggregate of these masks whose depth is nearest `depth`, the
// shallower at equal distance; null when none is cached for them.
EdgeAggregateHandle nearest_edge_aggregate(Scene const& scene, std::uint8_t depth, DisplayMasks const* masks);

// True when the caller should start a build: the key is neither cached nor
// already pending. The key stays pending until cached_edge_aggregate stores it.
bool request_edge_aggregate(Scene const& scene, std::uint8_t depth, DisplayMasks const* masks);

namespace detail {

// One distinct pair key with its counts: `count` edges without pairs, or the
// baseline and current edges with them.
struct KeyRun {
  std::uint64_t key = 0;
  std::uint64_t count = 0;
  std::uint64_t baseline = 0;
  std::uint64_t current = 0;
};

// Links, internal counts and totals from runs sorted by key, each key once.
// Exposed so that the clamp of counts beyond 32 bits can be tested without
// four billion edges.
EdgeAggregate aggregate_from_runs(std::span<const KeyRun> runs, bool with_pairs, std::uint8_t depth);

}  // namespace detail

}  // namespace orbel::render
