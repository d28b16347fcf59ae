/*
 * Selects the nodes and edges in scope, orders nodes for painting and derives the keys that group
 * parallel edges. Collection counts matches per piece, turns the counts into offsets and then
 * fills, so the output is ascending without locks. sort_draw_order packs size and tie-break into
 * one integer per node, sorts unmarked and marked nodes apart and decodes the ids. lane_key and
 * sort_lane_records prepare the runs from which lanes are numbered.
 */
#include "compose/scope.hpp"

#include <algorithm>
#include <bit>
#include <tuple>

#include "core/pool.hpp"

namespace orbel::compose {

namespace {

constexpr std::size_t kGrain = 1 << 16;

// Below 131072 items there is one piece; 200000 items make three. Never zero, so the offset tables
// have a last entry to read.
std::size_t piece_count(std::size_t n) { return std::max<std::size_t>(1, n / kGrain); }

// The length is tested first, so no bit past the end is read. The handle must not be null; callers
// test it.
bool mask_has(render::MaskHandle const& mask, std::uint64_t i) {
  return i < mask->len && analysis::bitset_contains(*mask, i);
}

// The ids i in [0, n) with keep(i), ascending: a counting pass and a filling
// pass over the same fixed pieces, so each piece writes at its own offset.
template <class Keep>
std::vector<std::uint32_t> collect_ordered(std::size_t n, Keep const& keep) {
  // `keep` is called from several threads and twice per id, so it must be free of side effects and
  // give the same answer both times.
  const std::size_t pieces = piece_count(n);
  std::vector<std::size_t> offset(pieces + 1, 0);
  core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t a, std::size_t b) {
    std::size_t c = 0;
    for (std::size_t i = a; i < b; ++i) c += keep(i) ? 1 : 0;
    offset[p + 1] = c;
  });
  // Counts were stored one place on, so the running sum leaves each piece's start at offset[p] and
  // the total at the end: counts 3, 0, 2 become 0, 3, 3, 5.
  for (std::size_t p = 0; p < pieces; ++p) offset[p + 1] += offset[p];
  std::vector<std::uint32_t> out(offset[pieces]);
  core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t a, std::size_t b) {
    std::size_t w = offset[p];
    for (std::size_t i = a; i < b; ++i)
      if (keep(i)) out[w++] = static_cast<std::uint32_t>(i);
  });
  return out;
}

}  // namespace

std::vector<std::uint32_t> collect_scope_nodes(std::uint32_t node_count, ScopeMasks const* scope) {
  if (!scope || !scope->node_mask)
    return collect_ordered(node_count, [](std::size_t) { return true; });
  return collect_ordered(node_count, [&](std::size_t v) { return mask_has(scope->node_mask, v); });
}

bool edge_in_scope(std::uint32_t e, std::span<const std::uint32_t> src, std::span<const std::uint32_t> dst,
                   ScopeMasks const* scope) {
  if (e >= src.size() || e >= dst.size()) return false;
  if (!scope) return true;
  if (scope->node_mask && (!mask_has(scope->node_mask, src[e]) || !mask_has(scope->node_mask, dst[e]))) return false;
  if (!scope->edge_selection) return true;
  if (mask_has(scope->edge_selection, e)) return true;
  // Reached only when the primary mask lacks the edge, so the two edge masks act as a union.
  return scope->baseline && mask_has(scope->baseline, e);
}

std::vector<std::uint32_t> collect_scope_edges(std::span<const std::uint32_t> src, std::span<const std::uint32_t> dst,
                                               ScopeMasks const* scope) {
  const std::size_t m = std::min(src.size(), dst.size());
  if (!scope) return collect_ordered(m, [](std::size_t) { return true; });
  return collect_ordered(
      m, [&](std::size_t e) { return edge_in_scope(static_cast<std::uint32_t>(e), src, dst, scope); });
}

// Lets floats be compared as integers: 1.0 becomes 0xBF800000 and -1.0 becomes 0x407FFFFF, which
// sorts below it.
std::uint32_t total_order_key(float value) { return total_order_key(std::bit_cast<std::uint32_t>(value)); }

void sort_draw_order(std::span<std::uint32_t> nodes, std::span<const std::uint8_t> marks,
                     std::span<const float> sizes, std::span<const std::uint32_t> ranks) {
  const std::size_t n = nodes.size();
  // The low half of a key is the node's rank; `node_at` turns it back.
  bool by_rank = !ranks.empty() && std::all_of(nodes.begin(), nodes.end(), [&](std::uint32_t v) { return v < ranks.size(); });
  std::vector<std::uint32_t> node_at;
  if (by_rank) {
    // Inverts the ranks and checks them on the way: {2, 0, 1} gives {1, 2, 0}. A repeated or
    // out-of-range rank clears by_rank, since such a key could not be turned back into its node,
    // and ids break ties instead.
    node_at.assign(ranks.size(), 0xFFFF'FFFFu);
    for (std::size_t v = 0; v < ranks.size() && by_rank; ++v) {
      by_rank = ranks[v] < ranks.size() && node_at[ranks[v]] == 0xFFFF'FFFFu;
      if (by_rank) node_at[ranks[v]] = static_cast<std::uint32_t>(v);
    }
  }
  auto tie = [&](std::uint32_t v) { return by_rank ? ranks[v] : v; };
  auto marked = [&](std::uint32_t v) { return v < marks.size() && marks[v] != 0; };
  // Sort keys (size key << 32 | id), unmarked nodes in front of marked ones:
  // a stable split by piece counts, then one sort of each part.
  const std::size_t pieces = piece_count(n);
  std::vector<std::size_t> unmarked_before(pieces + 1, 0);
  core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t a, std::size_t b) {
    std::size_t c = 0;
    for (std::size_t i = a; i < b; ++i) c += marked(nodes[i]) ? 0 : 1;
    unmarked_before[p + 1] = c;
  });
  for (std::size_t p = 0; p < pieces; ++p) unmarked_before[p + 1] += unmarked_before[p];
  const std::size_t unmarked = unmarked_before[pieces];
  std::vector<std::uint64_t> keys(n);
  core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t a, std::size_t b) {
    // Unmarked keys go to the front part and marked ones behind it. With 80 unmarked in total and
    // 70 of them before a = 100, this piece writes unmarked keys from 70 and marked ones from 80 +
    // 30 = 110.
    std::size_t u = unmarked_before[p];
    std::size_t k = unmarked + (a - unmarked_before[p]);
    for (std::size_t i = a; i < b; ++i) {
      const std::uint32_t v = nodes[i];
      const std::uint32_t size_key = v < sizes.size() ? total_order_key(sizes[v]) : 0xFFFF'FFFFu;
      const std::uint64_t key = std::uint64_t{size_key} << 32 | tie(v);
      if (marked(v)) keys[k++] = key;
      else keys[u++] = key;
    }
  });
  // Sorting each part alone keeps marked nodes last, so they are painted over the others.
  core::parallel_sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(unmarked));
  core::parallel_sort(keys.begin() + static_cast<std::ptrdiff_t>(unmarked), keys.end());
  core::parallel_for(0, n, kGrain, [&](std::size_t a, std::size_t b) {
    for (std::size_t i = a; i < b; ++i) {
      // The cast drops the size half and leaves the tie-break, which must be decoded the same way
      // as `tie` encoded it.
      auto const low = static_cast<std::uint32_t>(keys[i]);
      nodes[i] = by_rank ? node_at[low] : low;
    }
  });
}

// Looks up the pair's edge count in the symmetric projection, which knows nothing of the scope. An
// edge that gets a key can therefore still be alone in scope, and assign_lanes sorts that out.
std::optional<LaneKey> lane_key(std::uint32_t e, store::Dataset const& dataset) {
  const auto src = dataset.src(), dst = dataset.dst();
  if (e >= src.size() || e >= dst.size()) return std::nullopt;
  const std::uint32_t s = src[e], t = dst[e];
  if (s == t) return std::nullopt;
  const std::uint32_t lo = std::min(s, t), hi = std::max(s, t);
  auto const& sym = dataset.sym();
  if (std::size_t{lo} + 1 >= sym.off.size()) return std::nullopt;
  const std::uint64_t begin = sym.off[lo], end = sym.off[lo + 1];
  // The row's limits are checked against both arrays before either is indexed with them.
  if (begin > end || end > sym.nbr.size() || end > sym.mult.size()) return std::nullopt;
  auto row = sym.nbr.subspan(begin, end - begin);
  // Relies on the neighbours in a row being ascending.
  auto it = std::lower_bound(row.begin(), row.end(), hi);
  if (it == row.end() || *it != hi) return std::nullopt;
  if (sym.mult[begin + static_cast<std::size_t>(it - row.begin())] <= 1) return std::nullopt;
  // Undirected, the stored orientation is the file's column order: every
  // edge of the pair runs one way, from the end shown first.
  const bool forward = !dataset.directed() || s < t;
  // An edge from 7 to 3 gets the key 3 << 32 | 7, the same as one from 3 to 7; its forward flag is
  // 0 in a directed dataset and 1 in an undirected one.
  return LaneKey{std::uint64_t{lo} << 32 | hi, static_cast<std::uint8_t>(forward ? 1 : 0), e};
}

// The key brings a pair's edges together, and forward puts backward edges first, as assign_lanes
// requires. The edge id settles what remains, so distinct edges never compare equal.
void sort_lane_records(std::span<LaneKey> records) {
  core::parallel_sort(records.begin(), records.end(), [](LaneKey const& a, LaneKey const& b) {
    return std::tie(a.key, a.forward, a.edge) < std::tie(b.key, b.forward, b.edge);
  });
}

}  // namespace orbel::compose
