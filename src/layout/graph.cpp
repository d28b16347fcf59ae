/*
 * Packs per-node neighbour lists into the offset, target and weight arrays of a layout graph. Row
 * lengths are turned into offsets by a running sum, after which parallel tasks fill disjoint
 * ranges without locks. Rows produced by a gather function are sorted and merged on the way, while
 * ready-made lists are copied as they stand. Symmetry and the absence of self entries must come
 * from the input, as nothing here adds or removes them.
 */
#include "layout/graph.hpp"

#include <algorithm>

#include "core/pool.hpp"

namespace orbel::layout {

// For example (3, 1), (1, 2), (3, 0.5) becomes (1, 2), (3, 1.5). Weights must not be NaN, which
// would break the ordering the sort relies on.
void sort_and_merge(NeighbourList& list) {
  // Repeated targets by weight too, so that their weights are summed in an
  // order the edge rows do not set.
  auto by_target = [](auto const& a, auto const& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  };
  if (list.size() <= 20) {
    // Insertion sort: short rows are the common case and need no allocation.
    for (std::size_t i = 1; i < list.size(); ++i) {
      auto v = list[i];
      std::size_t j = i;
      while (j > 0 && by_target(v, list[j - 1])) {
        list[j] = list[j - 1];
        --j;
      }
      list[j] = v;
    }
  } else {
    std::stable_sort(list.begin(), list.end(), by_target);
  }
  // Compacts in place: `out` never passes i, so no unread entry is overwritten.
  std::size_t out = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (out > 0 && list[out - 1].first == list[i].first) {
      list[out - 1].second += list[i].second;
    } else {
      list[out++] = list[i];
    }
  }
  list.resize(out);
}

namespace {
// Without weights the array stays empty, which weighted_degree reads as 1 per entry.
// `node_weights` needs one value per list, since its size is the graph's node count.
LayoutGraph assemble(std::vector<NeighbourList> const& lists, std::vector<float> node_weights, bool with_weights) {
  LayoutGraph g;
  std::size_t const n = lists.size();
  g.offsets.assign(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) g.offsets[i + 1] = g.offsets[i] + lists[i].size();
  std::size_t const m = g.offsets[n];
  g.targets.assign(m, 0);
  if (with_weights) g.weights.assign(m, 0.0f);
  core::parallel_for(0, n, 256, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      std::size_t at = g.offsets[i];
      for (auto const& [t, w] : lists[i]) {
        g.targets[at] = t;
        if (with_weights) g.weights[at] = w;
        ++at;
      }
    }
  });
  g.node_weights = std::move(node_weights);
  return g;
}
}  // namespace

LayoutGraph graph_from_lists(std::vector<NeighbourList> const& lists, std::vector<float> node_weights) {
  return assemble(lists, std::move(node_weights), true);
}

LayoutGraph unweighted_graph_from_lists(std::vector<NeighbourList> const& lists, std::vector<float> node_weights) {
  return assemble(lists, std::move(node_weights), false);
}

// `gather` is called from several tasks at once and twice per row, so it must be safe to run
// concurrently and repeatable.
LayoutGraph graph_from_rows(std::size_t n, RowGather const& gather, std::vector<float> node_weights,
                            bool with_weights) {
  LayoutGraph g;
  g.offsets.assign(n + 1, 0);
  constexpr std::size_t kGrain = 256;
  core::parallel_for(0, n, kGrain, [&](std::size_t lo, std::size_t hi) {
    NeighbourList list;
    for (std::size_t i = lo; i < hi; ++i) {
      list.clear();
      gather(i, list);
      sort_and_merge(list);
      // Holds the row's length until the running sum below: lengths 2, 0, 3 become offsets 0, 2,
      // 2, 5.
      g.offsets[i + 1] = list.size();
    }
  });
  for (std::size_t i = 0; i < n; ++i) g.offsets[i + 1] += g.offsets[i];
  g.targets.assign(g.offsets[n], 0);
  if (with_weights) g.weights.assign(g.offsets[n], 0.0f);
  core::parallel_for(0, n, kGrain, [&](std::size_t lo, std::size_t hi) {
    NeighbourList list;
    for (std::size_t i = lo; i < hi; ++i) {
      list.clear();
      gather(i, list);
      sort_and_merge(list);
      // A gather is a pure function of its row; the bound only keeps a
      // row from writing into the next one should that ever not hold.
      std::size_t const len = std::min<std::size_t>(list.size(), g.offsets[i + 1] - g.offsets[i]);
      for (std::size_t j = 0; j < len; ++j) {
        g.targets[g.offsets[i] + j] = list[j].first;
        if (with_weights) g.weights[g.offsets[i] + j] = list[j].second;
      }
    }
  });
  g.node_weights = std::move(node_weights);
  return g;
}

float weighted_degree(LayoutGraph const& g, std::size_t i) {
  auto [b, e] = g.row(i);
  if (g.weights.empty()) return static_cast<float>(e - b);
  float s = 0.0f;
  for (auto k = b; k < e; ++k) s += g.weights[k];
  return s;
}

}  // namespace orbel::layout
