// Edge aggregates: every node's group at the depth is labelled once (the
// cells of that cut write their node runs), so an edge's pair key is two
// look-ups; the keys go into one array (a count pass, then a write pass),
// one parallel sort, then runs and links are built per piece in parallel and
// the links ordered by count. Coarsening re-keys only the links whose ends
// lie deeper than the target depth, so only the finest depth reads the edges.
//
// Every pass splits its input into pieces whose results are combined in
// piece order or by integer sums, and the final link order is a total order:
// the aggregate is the same for any thread count.

#include "render/edge_aggregate.hpp"

#include <algorithm>
#include <atomic>

#include "core/pool.hpp"

namespace orbel::render {

namespace {

constexpr std::size_t kEdgeChunk = 4096;  // smallest piece of the per-edge passes
constexpr std::size_t kLinkGrain = 4096;
constexpr std::size_t kRunChunk = 1 << 16;
constexpr std::size_t kCellGrain = 1024;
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

// Each cell's ancestor at `depth` (itself when not deeper). In pre-order the
// last cell seen at that depth is the ancestor of every deeper cell after it.
std::vector<std::uint32_t> ancestors_at(SpatialIndex const& index, std::uint8_t depth) {
  std::vector<std::uint32_t> out(index.cells.size());
  std::uint32_t last = 0;
  for (std::uint32_t c = 0; c < index.cells.size(); ++c) {
    std::uint8_t const d = index.cells[c].depth;
    if (d == depth) last = c;
    out[c] = d <= depth ? c : last;
  }
  return out;
}

// The group of every node at `depth`: the cell of that depth holding it, or
// the leaf above it where the tree stops. The cells of that cut own disjoint
// runs of the node order that cover it, so each writes its own run.
Column<std::uint32_t> groups_at(SpatialIndex const& index, std::uint8_t depth) {
  Column<std::uint32_t> group(index.order.size());
  core::parallel_for(0, index.cells.size(), kCellGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t c = lo; c < hi; ++c) {
      Cell const& cell = index.cells[c];
      if (cell.depth != depth && !(cell.depth < depth && cell.is_leaf())) continue;
      for (std::uint32_t k = cell.node_start; k < cell.node_end; ++k)
        group[index.order[k]] = static_cast<std::uint32_t>(c);
    }
  });
  return group;
}

// The pair keys of the passing edges, sorted ascending: a count pass, then a
// write pass into one array (no per-piece lists to join).
Column<std::uint64_t> sorted_keys(SpatialIndex const& index, std::uint8_t depth, std::span<const std::uint32_t> src,
                                  std::span<const std::uint32_t> dst, EdgeFilter const* filter) {
  std::size_t const edges = edge_span(index, src, dst);
  std::size_t const nodes = index.codes.size();
  if (edges == 0 || index.cells.empty()) return {};
  // Both ends' groups at the depth give edge_group_key's key: equal groups
  // are the cell the edge falls in, distinct ones the pair.
  Column<std::uint32_t> const group = groups_at(index, std::min(depth, kMaxDepth));
  std::size_t const pieces = std::clamp<std::size_t>(edges / kEdgeChunk, 1, core::thread_count() * 8);
  std::vector<std::size_t> offset(pieces + 1, 0);
  core::parallel_pieces(edges, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    std::size_t n = 0;
    for (std::size_t e = lo; e < hi; ++e) n += passes(static_cast<std::uint32_t>(e), src, dst, nodes, filter);
    offset[p + 1] = n;
  });
  for (std::size_t p = 0; p < pieces; ++p) offset[p + 1] += offset[p];
  Column<std::uint64_t> keys(offset[pieces]);
  core::parallel_pieces(edges, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    std::size_t out = offset[p];
    for (std::size_t e = lo; e < hi; ++e) {
      auto const id = static_cast<std::uint32_t>(e);
      if (passes(id, src, dst, nodes, filter)) keys[out++] = pair_key(group[src[e]], group[dst[e]]);
    }
  });
  // Equal keys are indistinguishable, so any sort gives the one ascending list.
  core::parallel_sort(keys.begin(), keys.end());
  return keys;
}

// Cuts [0, n) into pieces for the parallel passes, moving each cut forward
// while `same(i)` says that position i continues the run before it: piece p
// is [start[p], start[p + 1]) and no run is split.
template <class Same>
std::vector<std::size_t> run_pieces(std::size_t n, Same const& same) {
  std::size_t const pieces = std::clamp<std::size_t>(n / kRunChunk, 1, core::thread_count() * 8);
  std::vector<std::size_t> start(pieces + 1, n);
  start[0] = 0;
  for (std::size_t p = 1; p < pieces; ++p) {
    std::size_t b = std::max(n / pieces * p, start[p - 1]);
    while (b > 0 && b < n && same(b)) ++b;
    start[p] = b;
  }
  return start;
}

// Calls f(KeyRun) for each run of equal keys in piece p of a sorted list.
struct SortedKeyRuns {
  std::span<const std::uint64_t> keys;
  std::vector<std::size_t> start;
  explicit SortedKeyRuns(std::span<const std::uint64_t> k)
      : keys(k), start(run_pieces(k.size(), [&](std::size_t i) { return keys[i] == keys[i - 1]; })) {}
  std::size_t pieces() const { return start.size() - 1; }
  template <class F>
  void operator()(std::size_t p, F&& f) const {
    for (std::size_t i = start[p], hi = start[p + 1]; i < hi;) {
      std::size_t j = i + 1;
      while (j < hi && keys[j] == keys[i]) ++j;
      f(detail::KeyRun{keys[i], j - i, 0, 0});
      i = j;
    }
  }
};

std::vector<detail::KeyRun> runs_of(std::span<const std::uint64_t> keys) {
  SortedKeyRuns const runs(keys);
  std::vector<std::size_t> offset(runs.pieces() + 1, 0);
  core::parallel_pieces(runs.pieces(), runs.pieces(), [&](std::size_t p, std::size_t, std::size_t) {
    runs(p, [&](detail::KeyRun const&) { ++offset[p + 1]; });
  });
  for (std::size_t p = 0; p < runs.pieces(); ++p) offset[p + 1] += offset[p];
  std::vector<detail::KeyRun> out(offset.back());
  core::parallel_pieces(runs.pieces(), runs.pieces(), [&](std::size_t p, std::size_t, std::size_t) {
    std::size_t k = offset[p];
    runs(p, [&](detail::KeyRun const& r) { out[k++] = r; });
  });
  return out;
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

namespace {

// Links, internal counts and totals from runs of distinct keys, produced in
// key order by for_runs(p, f) for pieces 0 ... pieces - 1: a counting pass
// and a writing pass, each piece in parallel, then the links sorted.
template <class ForRuns>
EdgeAggregate finish_aggregate(std::size_t pieces, ForRuns const& for_runs, bool with_pairs, std::uint8_t depth) {
  struct Entry {
    std::uint64_t hash;
    std::uint32_t from, to, count;
    std::uint32_t slot;  // position before the sort, where its pair waits
  };
  auto count_of = [&](detail::KeyRun const& r) { return with_pairs ? std::max(r.baseline, r.current) : r.count; };
  auto is_link = [](detail::KeyRun const& r) { return (r.key >> 32) != (r.key & 0xFFFFFFFFu); };

  EdgeAggregate out = empty_aggregate(depth);
  std::vector<std::size_t> offset(pieces + 1, 0);
  std::vector<std::uint64_t> link_sum(pieces, 0);
  std::vector<std::vector<std::pair<std::uint32_t, std::uint64_t>>> internal(pieces);
  core::parallel_pieces(pieces, pieces, [&](std::size_t p, std::size_t, std::size_t) {
    for_runs(p, [&](detail::KeyRun const& r) {
      std::uint64_t const n = count_of(r);
      if (is_link(r)) {
        ++offset[p + 1];
        link_sum[p] += n;
      } else if (n > 0) {
        internal[p].push_back({static_cast<std::uint32_t>(r.key), n});
      }
    });
  });
  std::size_t internal_entries = 0;
  for (std::size_t p = 0; p < pieces; ++p) {
    offset[p + 1] += offset[p];
    out.link_total += link_sum[p];
    internal_entries += internal[p].size();
  }
  Column<Entry> entries(offset[pieces]);
  Column<LinkPair> pairs(with_pairs ? entries.size() : 0);
  core::parallel_pieces(pieces, pieces, [&](std::size_t p, std::size_t, std::size_t) {
    std::size_t k = offset[p];
    for_runs(p, [&](detail::KeyRun const& r) {
      if (!is_link(r)) return;
      auto const from = static_cast<std::uint32_t>(r.key >> 32), to = static_cast<std::uint32_t>(r.key);
      entries[k] = {link_tie_hash(from, to), from, to, clamp_count(count_of(r)), static_cast<std::uint32_t>(k)};
      if (with_pairs) pairs[k] = {clamp_count(r.baseline), clamp_count(r.current)};
      ++k;
    });
  });
  out.internal.reserve(internal_entries);
  for (auto const& part : internal)
    for (auto const& [cell, n] : part) {
      out.internal[cell] += n;
      out.internal_total += n;
    }
  // The tie hash is a bijection of the pair key (odd multiply, xor, add and
  // the invertible mixing steps), and keys are distinct here, so (count, hash)
  // orders the links fully and any sort, parallel or not, gives one list.
  core::parallel_sort(entries.begin(), entries.end(), [](Entry const& a, Entry const& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.hash < b.hash;
  });
  out.links.resize(entries.size());
  if (with_pairs && !entries.empty()) out.pairs.emplace(entries.size());
  core::parallel_for(0, entries.size(), kLinkGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      out.links[k] = {entries[k].from, entries[k].to, entries[k].count};
      if (out.pairs) (*out.pairs)[k] = pairs[entries[k].slot];
    }
  });
  return out;
}

}  // namespace

namespace detail {

EdgeAggregate aggregate_from_runs(std::span<const KeyRun> runs, bool with_pairs, std::uint8_t depth) {
  std::size_t const pieces = std::clamp<std::size_t>(runs.size() / kRunChunk, 1, core::thread_count() * 8);
  auto bound = [&](std::size_t p) { return runs.size() / pieces * p + std::min(p, runs.size() % pieces); };
  auto for_runs = [&](std::size_t p, auto&& f) {
    for (std::size_t i = bound(p); i < bound(p + 1); ++i) f(runs[i]);
  };
  return finish_aggregate(pieces, for_runs, with_pairs, depth);
}

}  // namespace detail

EdgeAggregate aggregate_edges(SpatialIndex const& index, std::uint8_t depth, std::span<const std::uint32_t> src,
                              std::span<const std::uint32_t> dst, std::optional<EdgeFilter> filter) {
  Column<std::uint64_t> const keys = sorted_keys(index, depth, src, dst, filter ? &*filter : nullptr);
  SortedKeyRuns const runs(keys);
  return finish_aggregate(runs.pieces(), runs, false, depth);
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

// Only links with an end deeper than the target depth get a new key, and
// near the leaves those are few: they alone are sorted and summed. A link that
// stays keeps its key, which no moved link can take: its ends are leaves at
// or above the depth (the groups of an aggregate are cells of its depth or
// leaves above it), and a moved end becomes a cell of the depth that has
// children. The link order is (count, tie hash), so the order in which the
// runs reach finish_aggregate does not matter, and integer sums are exact.
EdgeAggregate coarsen_edge_aggregate(EdgeAggregate const& finer, SpatialIndex const& index, std::uint8_t depth) {
  std::vector<std::uint32_t> const ancestor = ancestors_at(index, std::min(depth, kMaxDepth));
  bool const with_pairs = finer.pairs.has_value();
  std::size_t const n = finer.links.size();
  auto record = [&](std::size_t k) {
    GroupLink const& l = finer.links[k];
    LinkPair const p = with_pairs ? (*finer.pairs)[k] : LinkPair{};
    return detail::KeyRun{pair_key(ancestor[l.from], ancestor[l.to]), l.count, p.baseline, p.current};
  };
  auto moves = [&](std::size_t k) {
    GroupLink const& l = finer.links[k];
    return ancestor[l.from] != l.from || ancestor[l.to] != l.to;
  };

  // The moved links' records, sorted and summed per key.
  std::size_t const pieces = std::clamp<std::size_t>(n / kLinkGrain, 1, core::thread_count() * 8);
  auto bound = [&](std::size_t p) { return n / pieces * p + std::min(p, n % pieces); };
  std::vector<std::size_t> offset(pieces + 1, 0);
  core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) offset[p + 1] += moves(k);
  });
  for (std::size_t p = 0; p < pieces; ++p) offset[p + 1] += offset[p];
  Column<detail::KeyRun> moved(offset[pieces]);
  core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    std::size_t out = offset[p];
    for (std::size_t k = lo; k < hi; ++k)
      if (moves(k)) moved[out++] = record(k);
  });
  core::parallel_sort(moved.begin(), moved.end(),
                      [](detail::KeyRun const& a, detail::KeyRun const& b) { return a.key < b.key; });
  std::vector<detail::KeyRun> summed;
  for (detail::KeyRun const& r : moved) {
    if (!summed.empty() && summed.back().key == r.key) {
      summed.back().count += r.count;
      summed.back().baseline += r.baseline;
      summed.back().current += r.current;
    } else {
      summed.push_back(r);
    }
  }
  moved = {};

  // Pieces 0 ... pieces - 1: the links that stay; then the summed moved ones.
  std::size_t const extra = std::clamp<std::size_t>(summed.size() / kLinkGrain, 1, core::thread_count() * 8);
  auto extra_bound = [&](std::size_t q) {
    return summed.size() / extra * q + std::min(q, summed.size() % extra);
  };
  auto for_runs = [&](std::size_t p, auto&& f) {
    if (p < pieces) {
      for (std::size_t k = bound(p); k < bound(p + 1); ++k)
        if (!moves(k)) f(record(k));
      return;
    }
    for (std::size_t i = extra_bound(p - pieces); i < extra_bound(p - pieces + 1); ++i) f(summed[i]);
  };
  EdgeAggregate out = finish_aggregate(pieces + extra, for_runs, with_pairs, depth);
  for (auto const& [g, count] : finer.internal) out.internal[ancestor[g]] += count;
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
