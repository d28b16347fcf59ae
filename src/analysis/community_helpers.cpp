// Renumbering uses a direct table while the largest label is within a small
// multiple of the list's length (the usual case: labels are node or community
// indices) and a hash table otherwise. Orderings sort by insertion up to 20
// elements and by a library sort beyond; every comparison is a total order
// or the sort is stable, so the order is unique.

#include "analysis/community_helpers.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <unordered_map>

#include "core/pool.hpp"

namespace orbel::analysis {
namespace {

constexpr std::size_t kInsertionMax = 20;
constexpr std::size_t kNodeGrain = 16'384;

template <class T, class Less>
void insertion_sort(std::span<T> items, Less less) {
  for (std::size_t i = 1; i < items.size(); ++i) {
    T key = items[i];
    std::size_t j = i;
    for (; j > 0 && less(key, items[j - 1]); --j) items[j] = items[j - 1];
    items[j] = key;
  }
}

// Insertion for short lists, a stable library sort beyond.
template <class T, class Less>
void small_stable_sort(std::span<T> items, Less less) {
  if (items.size() <= kInsertionMax) insertion_sort(items, less);
  else std::stable_sort(items.begin(), items.end(), less);
}

bool total_less(double a, double b) { return std::is_lt(std::strong_order(a, b)); }

template <class L>
RenumberedLabels renumber(std::span<const L> labels, L none, bool has_none) {
  RenumberedLabels out;
  out.labels.resize(labels.size());
  L top = 0;
  for (L l : labels)
    if (!(has_none && l == none)) top = std::max(top, l);
  std::uint32_t next = 0;
  if (static_cast<std::uint64_t>(top) <= 2 * static_cast<std::uint64_t>(labels.size()) + 64) {
    std::vector<std::uint32_t> table(static_cast<std::size_t>(top) + 1, kNoCommunity);
    for (std::size_t i = 0; i < labels.size(); ++i) {
      L const l = labels[i];
      if (has_none && l == none) {
        out.labels[i] = kNoCommunity;
        continue;
      }
      auto& slot = table[static_cast<std::size_t>(l)];
      if (slot == kNoCommunity) slot = next++;
      out.labels[i] = slot;
    }
  } else {
    std::unordered_map<L, std::uint32_t> table;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      L const l = labels[i];
      if (has_none && l == none) {
        out.labels[i] = kNoCommunity;
        continue;
      }
      auto [it, fresh] = table.try_emplace(l, next);
      if (fresh) ++next;
      out.labels[i] = it->second;
    }
  }
  out.count = next;
  return out;
}

}  // namespace

RenumberedLabels renumber_labels(std::span<const std::uint32_t> labels) {
  return renumber<std::uint32_t>(labels, kNoCommunity, true);
}

RenumberedLabels renumber_labels_u64(std::span<const std::uint64_t> labels) {
  return renumber<std::uint64_t>(labels, 0, false);
}

void sort_communities_by_size_desc(std::span<std::uint32_t> communities, std::span<const std::uint64_t> sizes) {
  auto const before = [&](std::uint32_t a, std::uint32_t b) {
    return sizes[a] != sizes[b] ? sizes[a] > sizes[b] : a < b;
  };
  if (communities.size() <= kInsertionMax) insertion_sort(communities, before);
  else std::sort(communities.begin(), communities.end(), before);  // introsort: heap-sort fallback
}

SizedLabels number_by_decreasing_size(std::span<const std::uint32_t> labels) {
  auto const dense = renumber_labels(labels);  // compact ids in first-appearance order
  std::vector<std::uint64_t> count(dense.count, 0);
  std::vector<std::uint32_t> old(dense.count, 0);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (dense.labels[i] == kNoCommunity) continue;
    ++count[dense.labels[i]];
    old[dense.labels[i]] = labels[i];
  }
  // Sort by size, ties by the old label: the compact ids' own order differs
  // from the old labels' order, so the tie is broken on the old label.
  std::vector<std::uint32_t> order(dense.count);
  for (std::uint32_t c = 0; c < dense.count; ++c) order[c] = c;
  auto const before = [&](std::uint32_t a, std::uint32_t b) {
    return count[a] != count[b] ? count[a] > count[b] : old[a] < old[b];
  };
  std::sort(order.begin(), order.end(), before);
  std::vector<std::uint32_t> rank(dense.count);
  SizedLabels out;
  out.sizes.resize(dense.count);
  for (std::uint32_t r = 0; r < dense.count; ++r) {
    rank[order[r]] = r;
    out.sizes[r] = count[order[r]];
  }
  out.labels = dense.labels;
  core::parallel_for(0, out.labels.size(), kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i)
      if (out.labels[i] != kNoCommunity) out.labels[i] = rank[out.labels[i]];
  });
  return out;
}

void sort_f64_total_order(std::span<double> values) { small_stable_sort(values, total_less); }

void sort_modules_by_flow_desc(std::span<std::uint32_t> modules, std::span<const double> flows) {
  auto const before = [&](std::uint32_t a, std::uint32_t b) {
    auto const order = std::strong_order(flows[a], flows[b]);
    return order != 0 ? std::is_gt(order) : a < b;
  };
  small_stable_sort(modules, before);
}

void sort_entries_by_key(std::span<ModuleLink> links) {
  small_stable_sort(links, [](ModuleLink const& a, ModuleLink const& b) { return a.module < b.module; });
}

std::vector<std::vector<json::Value>> infomap_module_rows(std::span<const double> flows, std::uint32_t first,
                                                          std::size_t limit, std::span<const std::uint32_t> labels) {
  std::size_t const rows = std::min(limit, flows.size());
  std::vector<std::uint64_t> nodes(rows, 0);
  for (std::uint32_t l : labels) {
    if (l >= first && l - first < rows) ++nodes[l - first];
  }
  std::vector<std::vector<json::Value>> out;
  out.reserve(rows);
  for (std::size_t j = 0; j < rows; ++j) {
    json::Value flow = std::isfinite(flows[j]) ? json::Value(flows[j]) : json::Value();
    out.push_back({json::Value(static_cast<std::uint64_t>(first) + j), json::Value(nodes[j]), std::move(flow)});
  }
  return out;
}

std::uint32_t union_find_root(std::span<std::uint32_t> forest, std::uint32_t x) {
  using Parent = std::atomic_ref<std::uint32_t>;
  while (true) {
    std::uint32_t g = Parent(forest[x]).load(std::memory_order_relaxed);
    if (g == x) return x;
    std::uint32_t const gg = Parent(forest[g]).load(std::memory_order_relaxed);
    // A swap writes the cache line even when it stores the same value, and
    // x's parent is the root for most calls: every thread would then take
    // the root's neighbourhood of the forest in turn. Swap only to shorten.
    if (gg != g) Parent(forest[x]).compare_exchange_strong(g, gg, std::memory_order_relaxed);
    x = gg;
  }
}

void union_find_unite(std::span<std::uint32_t> forest, std::uint32_t a, std::uint32_t b) {
  while (true) {
    a = union_find_root(forest, a);
    b = union_find_root(forest, b);
    if (a == b) return;
    // Values, not `std::minmax`'s references into a and b: a retry must
    // start from both roots.
    std::uint32_t const lo = std::min(a, b), hi = std::max(a, b);
    std::uint32_t expected = hi;
    if (std::atomic_ref<std::uint32_t>(forest[hi]).compare_exchange_strong(expected, lo, std::memory_order_relaxed))
      return;
    a = lo;
    b = hi;
  }
}

std::vector<std::uint32_t> find_roots_path_halving(std::span<std::uint32_t> forest, std::size_t begin,
                                                   std::size_t end) {
  std::vector<std::uint32_t> roots(end > begin ? end - begin : 0);
  core::parallel_for(begin, end, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) roots[v - begin] = union_find_root(forest, static_cast<std::uint32_t>(v));
  });
  return roots;
}

std::vector<std::uint32_t> same_label_forest(CommunityGraph const& graph, std::span<const std::uint32_t> labels) {
  std::size_t const n = labels.size();
  std::vector<std::uint32_t> forest(n);
  for (std::size_t v = 0; v < n; ++v) forest[v] = static_cast<std::uint32_t>(v);
  core::parallel_for(0, n, 1024, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      if (labels[v] == kNoCommunity) continue;
      for (auto e = graph.offsets[v]; e < graph.offsets[v + 1]; ++e) {
        std::uint32_t const u = graph.neighbours[e];
        if (u < n && labels[u] == labels[v]) union_find_unite(forest, static_cast<std::uint32_t>(v), u);
      }
    }
  });
  return forest;
}

std::vector<std::uint32_t> split_disconnected_communities(CommunityGraph const& graph,
                                                          std::span<const std::uint32_t> labels) {
  auto forest = same_label_forest(graph, labels);
  auto roots = find_roots_path_halving(forest, 0, labels.size());
  for (std::size_t v = 0; v < labels.size(); ++v)
    if (labels[v] == kNoCommunity) roots[v] = kNoCommunity;
  return renumber_labels(roots).labels;
}

}  // namespace orbel::analysis
