// Weak components: a lock-free union-find over the edge list. Every parent
// entry only moves to a smaller index (links put the larger root under the
// smaller, path halving skips to the grandparent), so the root of a set is
// always its smallest node and the final labels do not depend on the order in
// which threads met the edges. Compare-and-swap on 32-bit entries is enough:
// a stale read only costs a retry.
//
// On undirected data a component's preliminary label is then the place of
// its first node in node-ID order, so that components of equal size are
// numbered alike whatever order the file listed them in.
//
// Strong components: Tarjan's search with explicit stacks (a per-node row
// cursor), so deep graphs cannot overflow the thread's stack and every
// out-row entry is read once. It stays sequential because its numbering
// (ties by the first-entered node) is part of the result.

#include "analysis/components.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

#include <fmt/format.h>

#include "analysis/community_helpers.hpp"
#include "analysis/id_order.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

constexpr std::size_t kEdgeGrain = 65536;
constexpr std::uint64_t kEdgeCancelEvery = 1048576;
constexpr std::uint64_t kStartCancelEvery = 65536;
constexpr std::size_t kNodeGrain = 16384;

}  // namespace

core::Result<Components> number_components_by_size(std::vector<std::uint32_t> labels) {
  std::size_t const n = labels.size();
  std::vector<std::uint64_t> count(n, 0);
  for (std::uint32_t l : labels) {
    if (l == kNoComponent) continue;
    if (l >= n) {
      return std::unexpected(
          core::CoreError::validation(fmt::format("preliminary label {} is out of range ({} nodes)", l, n)));
    }
    ++count[l];
  }
  std::vector<std::uint32_t> order;
  for (std::uint32_t l = 0; l < n; ++l) {
    if (count[l] != 0) order.push_back(l);
  }
  // Count descending, label ascending: a total order, so any sort agrees.
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return count[a] != count[b] ? count[a] > count[b] : a < b;
  });
  std::vector<std::uint32_t> map(n, kNoComponent);
  Components out;
  out.sizes.resize(order.size());
  for (std::size_t c = 0; c < order.size(); ++c) {
    map[order[c]] = static_cast<std::uint32_t>(c);
    out.sizes[c] = count[order[c]];
  }
  core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      if (labels[v] != kNoComponent) labels[v] = map[labels[v]];
    }
  });
  out.labels = std::move(labels);
  return out;
}

core::Result<Components> weak_components(GraphView const& view, core::CancelFlag const* cancel) {
  std::uint64_t const n = view.arrays.node_count;
  std::uint64_t const m = view.arrays.edge_count;
  std::vector<std::uint32_t> parent(n);
  for (std::uint64_t v = 0; v < n; ++v) parent[v] = static_cast<std::uint32_t>(v);
  bool const masked = view.edge_mask || view.node_mask;
  auto const src = view.arrays.src;
  auto const dst = view.arrays.dst;
  std::atomic<bool> stop{false};
  core::parallel_for(0, m, kEdgeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t e = lo; e < hi; ++e) {
      if (e % kEdgeCancelEvery == 0 || stop.load(std::memory_order_relaxed)) {
        if (stop.load(std::memory_order_relaxed)) return;
        if (core::cancel_requested(cancel)) {
          stop.store(true, std::memory_order_relaxed);
          return;
        }
      }
      if (masked && !view_edge_visible(view, static_cast<std::uint32_t>(e))) continue;
      if (src[e] != dst[e]) union_find_unite(parent, src[e], dst[e]);
    }
  });
  if (stop.load()) return std::unexpected(core::CoreError::cancelled());
  std::vector<std::uint32_t> labels(n);
  core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      labels[v] = view_node_in_scope(view, static_cast<std::uint32_t>(v))
                      ? union_find_root(parent, static_cast<std::uint32_t>(v))
                      : kNoComponent;
    }
  });
  if (std::vector<std::uint32_t> const rank = undirected_id_ranks(view); rank.size() == n) {
    // The root is the component's smallest index; its label becomes the
    // least ID rank among its members (distinct per component, below n).
    std::vector<std::uint32_t> least(n, kNoComponent);
    for (std::uint64_t v = 0; v < n; ++v)
      if (labels[v] != kNoComponent) least[labels[v]] = std::min(least[labels[v]], rank[v]);
    core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t v = lo; v < hi; ++v)
        if (labels[v] != kNoComponent) labels[v] = least[labels[v]];
    });
  }
  return number_components_by_size(std::move(labels));
}

core::Result<Components> strong_components(GraphView const& view, core::CancelFlag const* cancel) {
  if (!view.arrays.directed) return weak_components(view, cancel);
  std::uint64_t const n = view.arrays.node_count;
  auto const& rows = view.arrays.out_rows;
  bool const masked = view.edge_mask || view.node_mask;
  constexpr std::uint32_t kUnvisited = 4294967295u;
  std::vector<std::uint32_t> index(n, kUnvisited), lowlink(n, 0), label(n, kNoComponent);
  std::vector<std::uint8_t> on_stack(n, 0);
  std::vector<std::uint32_t> component_stack;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> search;  // (node, cursor into out-row)
  std::uint32_t counter = 0;
  auto enter = [&](std::uint32_t w) {
    index[w] = lowlink[w] = counter++;
    component_stack.push_back(w);
    on_stack[w] = 1;
    search.emplace_back(w, rows.off[w]);
  };
  for (std::uint64_t s = 0; s < n; ++s) {
    auto const start = static_cast<std::uint32_t>(s);
    if (index[start] != kUnvisited || !view_node_in_scope(view, start)) continue;
    if (s % kStartCancelEvery == 0) ORBEL_TRY_VOID(core::check_cancelled(cancel));
    enter(start);
    while (!search.empty()) {
      auto& [v, cursor] = search.back();
      if (cursor == rows.off[v + 1]) {
        std::uint32_t const done = v;
        search.pop_back();
        if (!search.empty()) {
          std::uint32_t const u = search.back().first;
          lowlink[u] = std::min(lowlink[u], lowlink[done]);
        }
        if (lowlink[done] == index[done]) {
          std::uint32_t w;
          do {
            w = component_stack.back();
            component_stack.pop_back();
            on_stack[w] = 0;
            label[w] = done;
          } while (w != done);
        }
        continue;
      }
      std::uint64_t const k = cursor++;
      if (masked && !view_edge_visible(view, rows.eid[k])) continue;
      std::uint32_t const w = rows.nbr[k];
      if (index[w] == kUnvisited) {
        enter(w);  // invalidates v and cursor; the loop re-reads the top
      } else if (on_stack[w]) {
        lowlink[v] = std::min(lowlink[v], index[w]);
      }
    }
  }
  return number_components_by_size(std::move(label));
}

}  // namespace orbel::analysis
