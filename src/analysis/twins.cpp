// Twin grouping by hashing: each candidate row is hashed once, candidates are
// sorted by hash, and rows are compared in full only inside runs of equal
// hash, so unequal rows that collide never merge and the cost is one hash per
// candidate plus one sort.

#include "analysis/twins.hpp"

#include <algorithm>
#include <bit>

#include <xxhash.h>

#include "core/pool.hpp"

namespace orbel::analysis {

static_assert(std::endian::native == std::endian::little,
              "row hashes are defined over little-endian neighbour bytes");

namespace {

constexpr std::size_t kInsertionSortMax = 20;
constexpr std::size_t kNodeGrain = 4096;

template <class T, class Less>
void sort_small_or_large(std::vector<T>& v, Less less) {
  if (v.size() <= kInsertionSortMax) {
    for (std::size_t i = 1; i < v.size(); ++i) {
      T x = v[i];
      std::size_t j = i;
      for (; j > 0 && less(x, v[j - 1]); --j) v[j] = v[j - 1];
      v[j] = x;
    }
  } else {
    std::sort(v.begin(), v.end(), less);
  }
}

}  // namespace

std::pair<std::uint64_t, std::uint32_t> hash_neighbour_row(SymmetricCsr const& csr, std::uint32_t node) {
  auto row = symmetric_row(csr, node);
  return {XXH3_64bits(row.data(), row.size_bytes()), node};
}

bool compare_neighbour_rows(SymmetricCsr const& csr, std::uint32_t a, std::uint32_t b) {
  auto ra = symmetric_row(csr, a);
  auto rb = symmetric_row(csr, b);
  std::size_t const common = std::min(ra.size(), rb.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (ra[i] != rb[i]) return ra[i] < rb[i];
  }
  if (ra.size() != rb.size()) return ra.size() < rb.size();
  return a < b;
}

TwinGroups group_structural_twins(SymmetricCsr const& csr, std::uint64_t max_degree,
                                  std::span<const std::uint32_t> id_rank) {
  std::size_t const n = csr.node_count();
  auto qualifies = [&](std::size_t v) {
    std::uint64_t const len = csr.off[v + 1] - csr.off[v];
    return len >= 2 && len <= max_degree;
  };

  // Candidates per piece, concatenated in piece order; the sort below makes
  // the order irrelevant anyway.
  std::size_t const pieces = std::max<std::size_t>(1, std::min<std::size_t>(n / kNodeGrain + 1, core::thread_count() * 4));
  std::vector<std::vector<std::pair<std::uint64_t, std::uint32_t>>> parts(pieces);
  if (max_degree >= 2) {
    core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
      for (std::size_t v = lo; v < hi; ++v) {
        if (qualifies(v)) parts[p].push_back(hash_neighbour_row(csr, static_cast<std::uint32_t>(v)));
      }
    });
  }
  std::vector<std::pair<std::uint64_t, std::uint32_t>> cand;
  for (auto& part : parts) cand.insert(cand.end(), part.begin(), part.end());
  parts.clear();
  std::sort(cand.begin(), cand.end());

  auto same_row = [&](std::uint32_t a, std::uint32_t b) {
    auto ra = symmetric_row(csr, a);
    auto rb = symmetric_row(csr, b);
    return std::ranges::equal(ra, rb);
  };
  auto row_less = [&](std::uint32_t a, std::uint32_t b) { return compare_neighbour_rows(csr, a, b); };

  std::vector<std::vector<std::uint32_t>> groups;
  for (std::size_t i = 0; i < cand.size();) {
    std::size_t j = i;
    while (j < cand.size() && cand[j].first == cand[i].first) ++j;
    if (j - i >= 2) {
      std::vector<std::uint32_t> nodes;
      nodes.reserve(j - i);
      for (std::size_t k = i; k < j; ++k) nodes.push_back(cand[k].second);
      sort_small_or_large(nodes, row_less);
      for (std::size_t a = 0; a < nodes.size();) {
        std::size_t b = a + 1;
        while (b < nodes.size() && same_row(nodes[a], nodes[b])) ++b;
        // Within equal rows the order is by node, so members come out ascending.
        if (b - a >= 2) groups.emplace_back(nodes.begin() + static_cast<std::ptrdiff_t>(a),
                                            nodes.begin() + static_cast<std::ptrdiff_t>(b));
        a = b;
      }
    }
    i = j;
  }

  // A group's first member: its smallest node, or its smallest place in ID order.
  std::vector<std::uint32_t> first(groups.size());
  bool const ranked = id_rank.size() >= n;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    first[g] = groups[g].front();
    if (!ranked) continue;
    first[g] = id_rank[groups[g].front()];
    for (auto v : groups[g]) first[g] = std::min(first[g], id_rank[v]);
  }
  std::vector<std::size_t> order(groups.size());
  for (std::size_t g = 0; g < order.size(); ++g) order[g] = g;
  sort_small_or_large(order, [&](std::size_t x, std::size_t y) {
    if (groups[x].size() != groups[y].size()) return groups[x].size() > groups[y].size();
    return first[x] < first[y];
  });

  TwinGroups out;
  out.group_of.assign(n, kNoTwinGroup);
  out.sizes.reserve(groups.size());
  for (std::size_t g = 0; g < order.size(); ++g) {
    for (auto v : groups[order[g]]) out.group_of[v] = static_cast<std::uint32_t>(g);
    out.sizes.push_back(groups[order[g]].size());
  }
  return out;
}

}  // namespace orbel::analysis
