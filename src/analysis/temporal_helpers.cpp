#include "analysis/temporal_helpers.hpp"

#include <algorithm>
#include <cmath>

#include "analysis/result.hpp"

namespace orbel::analysis {

namespace {

void row_times(store::CompressedRows const& rows, std::span<const std::int64_t> times, std::uint32_t v,
               std::vector<std::int64_t>& out) {
  out.clear();
  for (std::uint64_t p = rows.off[v]; p < rows.off[v + 1]; ++p) {
    std::int64_t const t = times[rows.eid[p]];
    if (t != kNoTime) out.push_back(t);
  }
  std::sort(out.begin(), out.end());
}

// Undirected, every edge at v can be walked in or out: the pairs are the
// ordered pairs of two different edge ends at v, (a, b) counted when b's
// time is no earlier than a's. With the times sorted, the ends no earlier
// than position i are those from the first one equal to t_i onwards, minus
// i's own end.
TwoPathCount undirected_two_path_counts(GraphArrays const& graph, std::span<const std::int64_t> times,
                                        std::uint32_t v, TwoPathScratch& scratch) {
  auto& ends = scratch.in_times;
  auto& more = scratch.out_times;
  row_times(graph.in_rows, times, v, ends);
  row_times(graph.out_rows, times, v, more);
  ends.insert(ends.end(), more.begin(), more.end());
  std::sort(ends.begin(), ends.end());
  std::uint64_t const k = ends.size();
  if (k < 2) return {};
  TwoPathCount c;
  c.possible = k * (k - 1);
  for (std::size_t i = 0; i < k;) {
    std::size_t j = i;
    while (j < k && ends[j] == ends[i]) ++j;
    // Ends i .. j-1 share one time: each pairs with the k - i - 1 others from i on.
    c.ordered += (j - i) * (k - i - 1);
    i = j;
  }
  return c;
}

}  // namespace

TwoPathCount ordered_two_path_counts(GraphArrays const& graph, std::span<const std::int64_t> times, std::uint32_t v,
                                     TwoPathScratch& scratch) {
  if (!graph.directed) return undirected_two_path_counts(graph, times, v, scratch);
  auto& a = scratch.in_times;
  auto& b = scratch.out_times;
  row_times(graph.in_rows, times, v, a);
  row_times(graph.out_rows, times, v, b);
  if (a.empty() || b.empty()) return {};
  TwoPathCount c;
  c.possible = static_cast<std::uint64_t>(a.size()) * b.size();
  std::size_t j = 0;
  for (std::int64_t t : a) {
    while (j < b.size() && b[j] < t) ++j;
    c.ordered += b.size() - j;
  }
  return c;
}

std::vector<std::uint32_t> order_by_rise(std::span<const double> current, std::span<const double> previous,
                                         std::size_t limit, std::span<const std::uint32_t> tie_rank) {
  std::size_t const n = std::min(current.size(), previous.size());
  bool const ranked = tie_rank.size() >= n;
  // Key: rise in total order (higher first), then the tie rank and the index
  // (lower first); the key is total, so a partial sort gives the stable
  // sort's head.
  struct Entry {
    std::int64_t key;
    std::uint32_t tie;
    std::uint32_t node;
  };
  std::vector<Entry> entries(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto const node = static_cast<std::uint32_t>(i);
    entries[i] = {total_order_key(current[i] - previous[i]), ranked ? tie_rank[i] : node, node};
  }
  std::size_t const k = std::min(limit, n);
  std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(k), entries.end(),
                    [](Entry const& x, Entry const& y) {
                      if (x.key != y.key) return x.key > y.key;
                      return x.tie != y.tie ? x.tie < y.tie : x.node < y.node;
                    });
  std::vector<std::uint32_t> out(k);
  for (std::size_t i = 0; i < k; ++i) out[i] = entries[i].node;
  return out;
}

void standardise_whole_counts(std::span<const std::uint64_t> counts, std::vector<double>& z) {
  __extension__ using u128 = unsigned __int128;
  z.assign(counts.size(), 0.0);
  if (counts.empty()) return;
  u128 sum = 0, squares = 0;
  for (std::uint64_t x : counts) {
    sum += x;
    squares += u128{x} * x;
  }
  u128 const n = counts.size();
  // n² · variance = n · Σx² − (Σx)², never negative.
  u128 const spread = n * squares - sum * sum;
  double const nd = static_cast<double>(counts.size());
  double const mean = static_cast<double>(sum) / nd;
  double const sd = std::max(std::sqrt(static_cast<double>(spread)) / nd, 1e-12);
  for (std::size_t i = 0; i < counts.size(); ++i) z[i] = (static_cast<double>(counts[i]) - mean) / sd;
}

void sort_change_records(std::vector<NodeChange>& records, ChangeOrder order, std::span<std::uint32_t const> rank) {
  auto const tie = [&](std::uint32_t node) { return rank.empty() ? node : rank[node]; };
  bool const rising = order == ChangeOrder::Rising;
  std::stable_sort(records.begin(), records.end(), [&](NodeChange const& x, NodeChange const& y) {
    auto const kx = total_order_key(x.dz), ky = total_order_key(y.dz);
    if (kx != ky) return rising ? kx > ky : kx < ky;
    return tie(x.node) < tie(y.node);
  });
}

}  // namespace orbel::analysis
