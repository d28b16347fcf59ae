// Edge aggregates: pair keys collected in parallel into one array (a count
// pass, then a write pass, so no per-chunk lists are concatenated), one
// parallel sort, a run-length walk, and the links ordered by count. Coarsening
// maps the finer links' ends to their ancestors and sums equal keys, so only
// the finest depth ever reads the edges.

#include "render/edge_aggregate.hpp"

#include <algorithm>
#include <atomic>

#include "core/pool.hpp"

namespace orbel::render {

namespace {

constexpr std::size_t kEdgeChunk = 4096;  // smallest piece of the per-edge passes
constexpr std::size_t kLinkGrain = 4096;
constexpr std::uint64_t kCountMax = 0xFFFFFFFFu;

std::uint32_t clamp_count(std::uint64_t n) { return static_cast<std::uint32_t>(std::min(n, kCountMax)); }

bool in_set(analysis::BitSet const* set, std::uint64_t i) {
  return set == nullptr || (i < set->len && analysis::bitset_contains(*set, i));
}

// Walks down from `cell` along the Morton code of a node until depth
// `target`, a leaf, or an absent child.
std::uint32_t descend(SpatialIndex const& index, std::uint32_t cell, std::uint32_t code, std::uint8_t target) {
  for (;;) {
    Cell const& c = index.cells[cell];
    if (c.depth >= target || c.is_leaf()) return cell;
    std::uint32_t const child = c.children[(code >> (30 - 2 * c.depth)) & 3u];
    if (child == kNoCell) return cell;
    cell = child;
  }
}

std::uint64_t pair_key(std::uint32_t from, std::uint32_t to) { return (std::uint64_t{from} << 32) | to; }

// The edges that can take part at all: within both endpoint lists and the
// index's edge assignment.
std::size_t edge_span(SpatialIndex const& index, std::span<const std::uint32_t> src,
                      std::span<const std::uint32_t> dst) {
  return std::min({src.size(), dst.size(), index.edge_cell.size()});
}

bool passes(std::uint32_t e, std::span<const std::uint32_t> src, std::span<const std::uint32_t> dst,
            std::size_t nodes, EdgeFilter const* filter) {
  std::uint32_t const s = src[e], t = dst[e];
  if (s >= nodes || t >= nodes) return false;
  return filter == nullptr || (in_set(filter->nodes, s) && in_set(filter->nodes, t) && in_set(filter->edges, e));
}

// The pair keys of the passing edges, sorted ascending.
std::vector<std::uint64_t> sorted_keys(SpatialIndex const& index, std::uint8_t depth, std::span<const std::uint32_t> src,
                                       std::span<const std::uint32_t> dst, EdgeFilter const* filter) {
  std::size_t const edges = edge_span(index, src, dst);
  std::size_t const nodes = index.codes.size();
  if (edges == 0 || index.cells.empty()) return {};
  std::size_t const pieces = std::clamp<std::size_t>(edges / kEdgeChunk, 1, core::thread_count() * 8);
  std::vector<std::size_t> offset(pieces + 1, 0);
  core::parallel_pieces(edges, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    std::size_t n = 0;
    for (std::size_t e = lo; e < hi; ++e) n += passes(static_cast<std::uint32_t>(e), src, dst, nodes, filter);
    offset[p + 1] = n;
  });
  for (std::size_t p = 0; p < pieces; ++p) offset[p + 1] += offset[p];
  std::vector<std::uint64_t> keys;
  keys.resize(offset[pieces]);
  core::parallel_pieces(edges, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    std::size_t out = offset[p];
    for (std::size_t e = lo; e < hi; ++e) {
      auto const id = static_cast<std::uint32_t>(e);
      if (passes(id, src, dst, nodes, filter)) keys[out++] = edge_group_key(index, id, depth, src, dst);
    }
  });
  // Equal keys are indistinguishable, so any sort gives the one ascending list.
  core::parallel_sort(keys.begin(), keys.end());
  return keys;
}

// Run lengths of a sorted key list.
std::vector<detail::KeyRun> runs_of(std::span<const std::uint64_t> keys) {
  std::vector<detail::KeyRun> runs;
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i + 1;
    while (j < keys.size() && keys[j] == keys[i]) ++j;
    runs.push_back({keys[i], j - i, 0, 0});
    i = j;
  }
  return runs;
}

EdgeAggregate empty_aggregate(std::uint8_t depth) {
  EdgeAggregate out;
  out.depth = depth;
  return out;
}

AggregateKey key_of(std::uint8_t depth, DisplayMasks const* masks) { return {depth, masks_identity(masks)}; }

// Stores under the aggregate lock; a newer mask generation first drops the
// older ones (never asked for again), keeping generation 0.
void store_aggregate(Scene const& scene, AggregateKey key, EdgeAggregateHandle aggregate) {
  std::lock_guard lock(scene.edge_aggregates->mutex);
  auto& map = scene.edge_aggregates->map;
  if (key.masks != 0)
    std::erase_if(map, [&](auto const& entry) { return entry.first.masks != 0 && entry.first.masks < key.masks; });
  map.insert_or_assign(key, std::move(aggregate));
}

EdgeAggregateHandle lookup(Scene const& scene, AggregateKey key) {
  std::lock_guard lock(scene.edge_aggregates->mutex);
  auto it = scene.edge_aggregates->map.find(key);
  return it == scene.edge_aggregates->map.end() ? nullptr : it->second;
}

EdgeAggregate build_aggregate(Scene const& scene, std::uint8_t depth, DisplayMasks const* masks) {
  std::span<const std::uint32_t> src, dst;
  if (scene.dataset) {
    src = scene.dataset->src();
    dst = scene.dataset->dst();
  }
  SpatialIndex const& index = *scene.spatial;
  if (masks == nullptr) return aggregate_edges(index, depth, src, dst, std::nullopt);
  analysis::BitSet const* nodes = masks->node_mask.get();
  EdgeFilter const current{nodes, masks->edge_selection.get()};
  if (masks->baseline) return aggregate_edges_against_baseline(index, depth, src, dst, {nodes, masks->baseline.get()}, current);
  return aggregate_edges(index, depth, src, dst, current);
}

}  // namespace

std::uint64_t link_tie_hash(std::uint32_t from, std::uint32_t to) {
  std::uint64_t x = pair_key(from, to) * 0xD6E8FEB86659FD93ull;
  x ^= 0xA66ull;
  std::uint64_t z = x + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint64_t edge_group_key(SpatialIndex const& index, std::uint32_t e, std::uint8_t depth,
                             std::span<const std::uint32_t> src, std::span<const std::uint32_t> dst) {
  depth = std::min(depth, kMaxDepth);
  std::uint32_t const c = index.edge_cell[e];
  Cell const& common = index.cells[c];
  std::uint32_t const code_src = index.codes[src[e]];
  if (common.depth >= depth) {
    std::uint32_t const g = descend(index, 0, code_src, depth);
    return pair_key(g, g);
  }
  if (common.is_leaf()) return pair_key(c, c);  // a leaf above the depth
  // Both ends lie in the common cell, so their walks from the root pass
  // through it: start there.
  return pair_key(descend(index, c, code_src, depth), descend(index, c, index.codes[dst[e]], depth));
}

namespace detail {

EdgeAggregate aggregate_from_runs(std::span<const KeyRun> runs, bool with_pairs, std::uint8_t depth) {
  struct Entry {
    std::uint64_t hash;
    GroupLink link;
    LinkPair pair;
  };
  EdgeAggregate out = empty_aggregate(depth);
  std::vector<Entry> entries;
  for (KeyRun const& run : runs) {
    auto const from = static_cast<std::uint32_t>(run.key >> 32), to = static_cast<std::uint32_t>(run.key);
    std::uint64_t const n = with_pairs ? std::max(run.baseline, run.current) : run.count;
    if (from == to) {
      if (n == 0) continue;
      out.internal[from] += n;
      out.internal_total += n;
    } else {
      entries.push_back({link_tie_hash(from, to), {from, to, clamp_count(n)},
                         {clamp_count(run.baseline), clamp_count(run.current)}});
      out.link_total += n;
    }
  }
  // The tie hash is a bijection of the pair key (odd multiply, xor, add and
  // the invertible mixing steps), and keys are distinct here, so (count, hash)
  // orders the links fully and any sort gives the same list.
  std::sort(entries.begin(), entries.end(), [](Entry const& a, Entry const& b) {
    if (a.link.count != b.link.count) return a.link.count > b.link.count;
    return a.hash < b.hash;
  });
  out.links.reserve(entries.size());
  for (Entry const& e : entries) out.links.push_back(e.link);
  if (with_pairs && !entries.empty()) {
    out.pairs.emplace();
    out.pairs->reserve(entries.size());
    for (Entry const& e : entries) out.pairs->push_back(e.pair);
  }
  return out;
}

}  // namespace detail

EdgeAggregate aggregate_edges(SpatialIndex const& index, std::uint8_t depth, std::span<const std::uint32_t> src,
                              std::span<const std::uint32_t> dst, std::optional<EdgeFilter> filter) {
  std::vector<std::uint64_t> const keys = sorted_keys(index, depth, src, dst, filter ? &*filter : nullptr);
  std::vector<detail::KeyRun> const runs = runs_of(keys);
  return detail::aggregate_from_runs(runs, false, depth);
}

EdgeAggregate aggregate_edges_against_baseline(SpatialIndex const& index, std::uint8_t depth,
                                               std::span<const std::uint32_t> src, std::span<const std::uint32_t> dst,
                                               EdgeFilter baseline, EdgeFilter current) {
  std::vector<detail::KeyRun> const b = runs_of(sorted_keys(index, depth, src, dst, &baseline));
  std::vector<detail::KeyRun> const c = runs_of(sorted_keys(index, depth, src, dst, &current));
  std::vector<detail::KeyRun> merged;
  merged.reserve(std::max(b.size(), c.size()));
  std::size_t i = 0, j = 0;
  while (i < b.size() || j < c.size()) {
    if (j == c.size() || (i < b.size() && b[i].key < c[j].key)) {
      merged.push_back({b[i].key, 0, b[i].count, 0});
      ++i;
    } else if (i == b.size() || c[j].key < b[i].key) {
      merged.push_back({c[j].key, 0, 0, c[j].count});
      ++j;
    } else {
      merged.push_back({b[i].key, 0, b[i].count, c[j].count});
      ++i;
      ++j;
    }
  }
  return detail::aggregate_from_runs(merged, true, depth);
}

EdgeAggregate coarsen_edge_aggregate(EdgeAggregate const& finer, SpatialIndex const& index, std::uint8_t depth) {
  auto up = [&](std::uint32_t g) { return index.cells[g].depth > depth ? ancestor_at_depth(index, g, depth) : g; };
  bool const with_pairs = finer.pairs.has_value();
  std::vector<detail::KeyRun> records(finer.links.size());
  core::parallel_for(0, records.size(), kLinkGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      GroupLink const& l = finer.links[k];
      LinkPair const p = with_pairs ? (*finer.pairs)[k] : LinkPair{};
      records[k] = {pair_key(up(l.from), up(l.to)), l.count, p.baseline, p.current};
    }
  });
  // Records of equal key are summed, so their order after the sort is moot.
  core::parallel_sort(records.begin(), records.end(),
                      [](detail::KeyRun const& a, detail::KeyRun const& b) { return a.key < b.key; });
  std::vector<detail::KeyRun> runs;
  for (detail::KeyRun const& r : records) {
    if (runs.empty() || runs.back().key != r.key) {
      runs.push_back(r);
    } else {
      runs.back().count += r.count;
      runs.back().baseline += r.baseline;
      runs.back().current += r.current;
    }
  }
  EdgeAggregate out = detail::aggregate_from_runs(runs, with_pairs, depth);
  for (auto const& [g, count] : finer.internal) out.internal[up(g)] += count;
  out.internal_total += finer.internal_total;
  return out;
}

std::uint64_t masks_identity(DisplayMasks const* masks) { return masks ? masks->generation : 0; }

EdgeAggregateHandle cached_edge_aggregate(Scene const& scene, std::uint8_t depth, DisplayMasks const* masks) {
  AggregateKey const key = key_of(depth, masks);
  if (auto hit = lookup(scene, key)) return hit;

  // Built without any lock: lookups from the packet and the frame go on.
  auto const built = std::make_shared<const EdgeAggregate>(build_aggregate(scene, depth, masks));
  store_aggregate(scene, key, built);
  {
    std::lock_guard lock(scene.pending_edge_aggregates->mutex);
    scene.pending_edge_aggregates->keys.erase(key);
  }
  EdgeAggregateHandle source = built;
  for (int k = static_cast<int>(depth) - 1; k >= 0; --k) {
    AggregateKey const coarser{static_cast<std::uint8_t>(k), key.masks};
    if (auto hit = lookup(scene, coarser)) {
      source = std::move(hit);
      continue;
    }
    auto next = std::make_shared<const EdgeAggregate>(
        coarsen_edge_aggregate(*source, *scene.spatial, static_cast<std::uint8_t>(k)));
    store_aggregate(scene, coarser, next);
    source = std::move(next);
  }
  return built;
}

EdgeAggregateHandle find_edge_aggregate(Scene const& scene, std::uint8_t depth, DisplayMasks const* masks) {
  return lookup(scene, key_of(depth, masks));
}

EdgeAggregateHandle nearest_edge_aggregate(Scene const& scene, std::uint8_t depth, DisplayMasks const* masks) {
  std::uint64_t const id = masks_identity(masks);
  auto distance = [&](std::uint8_t d) { return d > depth ? d - depth : depth - d; };
  std::lock_guard lock(scene.edge_aggregates->mutex);
  EdgeAggregateHandle best;
  std::uint8_t best_depth = 0;
  for (auto const& [key, aggregate] : scene.edge_aggregates->map) {
    if (key.masks != id) continue;
    if (!best || distance(key.depth) < distance(best_depth) ||
        (distance(key.depth) == distance(best_depth) && key.depth < best_depth)) {
      best = aggregate;
      best_depth = key.depth;
    }
  }
  return best;
}

bool request_edge_aggregate(Scene const& scene, std::uint8_t depth, DisplayMasks const* masks) {
  AggregateKey const key = key_of(depth, masks);
  if (lookup(scene, key)) return false;
  std::lock_guard lock(scene.pending_edge_aggregates->mutex);
  return scene.pending_edge_aggregates->keys.insert(key).second;
}

}  // namespace orbel::render
