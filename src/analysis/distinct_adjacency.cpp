// Rows are filled in place inside a provisional buffer sized by the admitted
// entries, so no thread ever writes outside its own nodes' slices and the
// result does not depend on the thread count. Short rows (the common case in
// sparse graphs) are sorted by insertion sort, which beats the general sort
// below about twenty entries.

#include "analysis/distinct_adjacency.hpp"

#include <algorithm>
#include <cstdint>

#include "core/pool.hpp"

namespace orbel::analysis {
namespace {

constexpr std::size_t kRowGrain = 1024;
constexpr std::size_t kInsertionSortMax = 20;

// Equal entries stop the inner shift, so repeats end up side by side, as the sort below also
// leaves them.
void sort_small_first(std::span<std::uint32_t> s) {
  if (s.size() <= kInsertionSortMax) {
    for (std::size_t i = 1; i < s.size(); ++i) {
      std::uint32_t x = s[i];
      std::size_t j = i;
      while (j > 0 && s[j - 1] > x) {
        s[j] = s[j - 1];
        --j;
      }
      s[j] = x;
    }
  } else {
    std::sort(s.begin(), s.end());
  }
}

// Sorts and removes repeats; returns how many distinct entries lead the span.
std::size_t sort_unique(std::span<std::uint32_t> s) {
  // A row of zero or one entry is already sorted and distinct.
  if (s.size() < 2) return s.size();
  sort_small_first(s);
  // std::unique only collapses adjacent repeats, hence the sort first: 7, 3, 7, 3 becomes 3, 3, 7,
  // 7, then 3, 7 with a return of 2. What lies past that count is unspecified and must not be
  // read.
  return static_cast<std::size_t>(std::unique(s.begin(), s.end()) - s.begin());
}


}  // namespace

// Keeps a pointer to the view and spans into its rows, so both must outlive the stream. The node
// must be below the node count, because its end offset is read at node + 1.
ViewRowStream::ViewRowStream(GraphView const& view, std::uint32_t node, bool out)
    : view_(&view), node_(node), in_scope_(view_node_in_scope(view, node)) {
  auto const& rows = out ? view.arrays.out_rows : view.arrays.in_rows;
  auto const lo = rows.off[node], hi = rows.off[node + 1];
  nbr_ = rows.nbr.subspan(lo, hi - lo);
  eid_ = rows.eid.subspan(lo, hi - lo);
}

std::optional<NeighbourEdge> ViewRowStream::next() {
  if (!in_scope_) {
    // Jumping to the row end brings remaining() to 0, so the size hint agrees with a stream that
    // yields nothing.
    pos_ = nbr_.size();
    return std::nullopt;
  }
  while (pos_ < nbr_.size()) {
    // The position moves on before the visibility test, so a hidden entry is passed once and no
    // longer counts as remaining.
    std::size_t const k = pos_++;
    if (view_edge_visible(*view_, eid_[k])) return NeighbourEdge{nbr_[k], eid_[k]};
  }
  return std::nullopt;
}

// Only admitted entries count towards n. With 3 left, advance_by(5) passes them, fails on the
// fourth call and returns 2.
std::uint64_t ViewRowStream::advance_by(std::uint64_t n) {
  for (; n > 0; --n) {
    if (!next()) return n;
  }
  return 0;
}

// Zero-based: nth(0) is the same as next().
std::optional<NeighbourEdge> ViewRowStream::nth(std::uint64_t n) {
  if (advance_by(n) != 0) return std::nullopt;
  return next();
}

// Loops are dropped here rather than in the row stream, so the size hint, taken from the row, may
// still count them.
std::optional<std::uint32_t> NeighbourIdStream::next() {
  while (auto step = row_.next()) {
    if (step->node != node_) return step->node;
  }
  return std::nullopt;
}

std::uint64_t NeighbourIdStream::advance_by(std::uint64_t n) {
  for (; n > 0; --n) {
    if (!next()) return n;
  }
  return 0;
}

std::optional<std::uint32_t> NeighbourIdStream::nth(std::uint64_t n) {
  if (advance_by(n) != 0) return std::nullopt;
  return next();
}

// Once the in-row is used up, its next() returns nothing at once, so asking it again on later
// calls does no harm.
std::optional<NeighbourEdge> ChainedNeighbourStream::next() {
  if (auto step = in_.next()) return step;
  return out_.next();
}

SizeHint ChainedNeighbourStream::size_hint() const {
  std::uint64_t const a = in_.remaining(), b = out_.remaining();
  // Tests for overflow without computing a + b, which would wrap; the upper bound is then left
  // unknown.
  if (a > UINT64_MAX - b) return {0, std::nullopt};
  return {0, a + b};
}

std::uint64_t ChainedNeighbourStream::advance_by(std::uint64_t n) {
  for (; n > 0; --n) {
    if (!next()) return n;
  }
  return 0;
}

std::optional<NeighbourEdge> ChainedNeighbourStream::nth(std::uint64_t n) {
  if (advance_by(n) != 0) return std::nullopt;
  return next();
}

DistinctAdjacency distinct_adjacency(GraphView const& view, bool out) {
  std::uint64_t const n = view.arrays.node_count;
  std::vector<std::uint64_t> count(n + 1, 0);
  core::parallel_for(0, n, kRowGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      NeighbourIdStream ids(view, static_cast<std::uint32_t>(v), out);
      std::uint64_t c = 0;
      while (ids.next()) ++c;
      // Stored one place up so that the running sum turns count[v] into the start of v's slice:
      // admitted counts 3, 0, 2 become 0, 3, 3, 5.
      count[v + 1] = c;
    }
  });
  for (std::uint64_t v = 0; v < n; ++v) count[v + 1] += count[v];
  std::vector<std::uint32_t> buffer(count[n]);
  std::vector<std::uint64_t> kept(n + 1, 0);
  core::parallel_for(0, n, kRowGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      std::span<std::uint32_t> slice(buffer.data() + count[v], count[v + 1] - count[v]);
      NeighbourIdStream ids(view, static_cast<std::uint32_t>(v), out);
      std::size_t k = 0;
      while (auto u = ids.next()) {
        // The bound keeps a row from spilling into the next node's slice, which another thread may
        // be filling.
        if (k < slice.size()) slice[k++] = *u;
      }
      kept[v + 1] = sort_unique(slice.first(k));
    }
  });
  DistinctAdjacency adj;
  adj.off.assign(n + 1, 0);
  // Final offsets come from the distinct counts, so a row admitted as 5, 2, 5 takes three places
  // in the buffer but two here.
  for (std::uint64_t v = 0; v < n; ++v) adj.off[v + 1] = adj.off[v] + kept[v + 1];
  adj.nbr.resize(adj.off[n]);
  core::parallel_for(0, n, kRowGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      // Copies just the distinct front of each slice. Source and target are separate arrays, so
      // rows can move in parallel.
      std::copy_n(buffer.begin() + static_cast<std::ptrdiff_t>(count[v]), adj.off[v + 1] - adj.off[v],
                  adj.nbr.begin() + static_cast<std::ptrdiff_t>(adj.off[v]));
    }
  });
  return adj;
}

DistinctAdjacencyPair distinct_adjacency_pair(GraphView const& view) {
  return {distinct_adjacency(view, true), distinct_adjacency(view, false)};
}

std::vector<std::uint32_t> merged_distinct_neighbours(DistinctAdjacencyPair const& pair, std::uint32_t v) {
  auto a = pair.out.row(v);
  auto b = pair.in.row(v);
  std::vector<std::uint32_t> merged;
  merged.reserve(a.size() + b.size());
  merged.insert(merged.end(), a.begin(), a.end());
  merged.insert(merged.end(), b.begin(), b.end());
  // Each input row is free of repeats, so a neighbour occurs at most twice, once per direction:
  // {2, 5} and {5, 9} give {2, 5, 9}.
  merged.resize(sort_unique(merged));
  return merged;
}

}  // namespace orbel::analysis
