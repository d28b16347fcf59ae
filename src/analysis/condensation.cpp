// Layering: component edges are packed into u64 keys (leaving component in
// the high half), so one integer sort groups them by component and brings
// duplicates together. Kahn's passes release a component when its last
// predecessor is released; a 32-bit atomic in-degree lets the passes run in
// parallel and makes each component enter exactly one frontier, whose pass
// number is its longest-chain level.
//
// Bow-tie: the two searches from the giant component settle IN and OUT;
// tendrils and tubes are found by searches from IN and towards OUT that may
// only enter still unclassified nodes, so their paths never pass through the
// giant component, IN or OUT.

#include "analysis/condensation.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "analysis/bfs.hpp"
#include "analysis/components.hpp"
#include "analysis/id_order.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

constexpr std::size_t kNodeGrain = 4096;

// Rounds n / grain down, then keeps it between 1 and four pieces per thread, so a short or empty
// range still gets one piece. With a grain of 4096, 10,000 nodes make 2 pieces.
std::size_t piece_count(std::size_t n, std::size_t grain) {
  return std::clamp<std::size_t>(n / grain, 1, 4 * core::thread_count());
}

}  // namespace

void component_edge_pairs(GraphView const& view, std::span<const std::uint32_t> labels, std::uint32_t node,
                          bool upward, std::vector<std::uint64_t>& out) {
  std::uint32_t const c = labels[node];
  if (c == kNoComponent) return;
  auto walk = view_out_neighbours(view, node);
  while (auto step = walk.next()) {
    std::uint32_t const e = labels[step->node];
    if (e == kNoComponent || e == c) continue;
    // Widening to 64 bits before the shift matters, as a 32-bit value cannot be shifted by 32. An
    // edge from component 2 to 5 packs as 2 << 32 | 5 upward; reversed it becomes 5 << 32 | 2, so
    // the same passes then start from the sinks.
    out.push_back(upward ? (std::uint64_t{c} << 32 | e) : (std::uint64_t{e} << 32 | c));
  }
}

// Each piece collects into its own list, so the pushes need no lock. Timing can decide which piece
// makes a component's last decrement, but not which components are released, and the levels depend
// only on that set.
std::vector<std::uint32_t> release_successors(std::span<const std::uint32_t> frontier, ComponentRows const& rows,
                                              std::span<std::uint32_t> remaining) {
  std::size_t const pieces = piece_count(frontier.size(), 256);
  std::vector<std::vector<std::uint32_t>> next(pieces);
  core::parallel_pieces(frontier.size(), pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      std::uint32_t const c = frontier[i];
      for (std::uint64_t j = rows.off[c]; j < rows.off[c + 1]; ++j) {
        std::uint32_t const s = rows.succ[j];
        // fetch_sub returns the value before the decrement, so just one caller sees 1. With two
        // predecessors the calls return 2 and then 1, and the second one releases s.
        if (std::atomic_ref<std::uint32_t>(remaining[s]).fetch_sub(1, std::memory_order_acq_rel) == 1) {
          next[p].push_back(s);
        }
      }
    }
  });
  std::vector<std::uint32_t> out;
  for (auto const& piece : next) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

// The labels should come from the strong components of the same view, which leaves no cycle among
// the pairs. Components on a cycle, or behind one, would never be released and would keep level 0.
core::Result<std::vector<std::uint32_t>> condensation_layers(GraphView const& view,
                                                             std::span<const std::uint32_t> labels,
                                                             std::uint64_t k, bool forward) {
  std::uint64_t const n = view.arrays.node_count;
  if (labels.size() != n) {
    return std::unexpected(
        core::CoreError::validation(fmt::format("component labels have {} entries for {} nodes", labels.size(), n)));
  }
  // Component numbers must fit in 32 bits and differ from kNoComponent. The 32-bit loop counter
  // over k further down relies on this bound too.
  if (k >= kNoComponent) {
    return std::unexpected(core::CoreError::validation(fmt::format("component count {} is out of range", k)));
  }
  // Checked before any work because the labels later index the offset and in-degree arrays
  // directly.
  for (std::uint32_t l : labels) {
    if (l != kNoComponent && l >= k) {
      return std::unexpected(
          core::CoreError::validation(fmt::format("component label {} is out of range ({} components)", l, k)));
    }
  }
  std::size_t const pieces = piece_count(n, kNodeGrain);
  std::vector<std::vector<std::uint64_t>> parts(pieces);
  core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    for (std::size_t u = lo; u < hi; ++u) component_edge_pairs(view, labels, static_cast<std::uint32_t>(u), forward, parts[p]);
  });
  std::vector<std::uint64_t> pairs;
  for (auto& part : parts) {
    pairs.insert(pairs.end(), part.begin(), part.end());
    // Swapping with an empty vector gives the piece's memory back at once, where clear() would
    // keep its capacity while the joined list grows.
    std::vector<std::uint64_t>().swap(part);
  }
  // unique drops only adjacent repeats, so the sort must come first. Many edges between the same
  // two components then count as one predecessor.
  core::parallel_sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

  ComponentRows rows;
  rows.off.assign(k + 1, 0);
  rows.succ.resize(pairs.size());
  std::vector<std::uint32_t> remaining(k, 0);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // Counts go one slot to the right so that the running sum below turns them into row starts.
    // For k = 3 and pairs (0,1), (0,2), (1,2), `off` goes from 0,2,1,0 to 0,2,3,3.
    ++rows.off[(pairs[i] >> 32) + 1];
    // The cast keeps the low 32 bits, which hold the successor.
    rows.succ[i] = static_cast<std::uint32_t>(pairs[i]);
  }
  for (std::uint64_t c = 0; c < k; ++c) rows.off[c + 1] += rows.off[c];
  core::parallel_for(0, rows.succ.size(), 65536, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      // Relaxed order is enough: the additions only need to be atomic, and the totals are read
      // after the loop has finished.
      std::atomic_ref<std::uint32_t>(remaining[rows.succ[i]]).fetch_add(1, std::memory_order_relaxed);
    }
  });

  std::vector<std::uint32_t> level(k, 0);
  std::vector<std::uint32_t> frontier;
  // Components without any pair also start here, at level 0.
  for (std::uint32_t c = 0; c < k; ++c) {
    if (remaining[c] == 0) frontier.push_back(c);
  }
  // A component enters the frontier one pass after its last predecessor, which makes r its longest
  // chain. With pairs (0,1), (0,2), (1,2), pass 0 releases 1 but only lowers 2's count to 1; pass
  // 1 releases 2, so the levels are 0, 1, 2.
  for (std::uint32_t r = 0; !frontier.empty(); ++r) {
    for (std::uint32_t c : frontier) level[c] = r;
    frontier = release_successors(frontier, rows, remaining);
  }
  return level;
}

core::Status mark_tendrils_and_tubes(std::span<std::uint8_t> classes, std::span<const std::int32_t> forward_reach,
                                     std::span<const std::int32_t> backward_reach) {
  if (forward_reach.size() != classes.size() || backward_reach.size() != classes.size()) {
    return std::unexpected(core::CoreError::validation(fmt::format(
        "reach lists have {} and {} entries for {} nodes", forward_reach.size(), backward_reach.size(), classes.size())));
  }
  core::parallel_for(0, classes.size(), 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      // Nodes already classed are passed over whatever their reach entries hold, so the IN and OUT
      // nodes that seed the searches keep their codes.
      if (classes[i] != kBowtieDisconnected) continue;
      bool const from_in = forward_reach[i] != -1;
      bool const to_out = backward_reach[i] != -1;
      if (from_in && to_out) classes[i] = kBowtieTube;
      else if (from_in) classes[i] = kBowtieInTendril;
      else if (to_out) classes[i] = kBowtieOutTendril;
    }
  });
  return {};
}

// The order of steps matters: the giant seeds both full searches, their distances settle IN and
// OUT, and only then can the restricted searches run over what is left. On an empty view the giant
// stays kNoComponent and there are no seeds.
core::Result<Bowtie> bowtie_classes(GraphView const& view, core::CancelFlag const* cancel) {
  std::uint64_t const n = view.arrays.node_count;
  ORBEL_TRY(auto components, strong_components(view, cancel));
  Bowtie result;
  std::uint32_t giant = kNoComponent;
  if (components.count() > 0) {
    auto const order = node_id_order(view);
    result.giant_size = components.sizes[0];
    // Adds 1 for each component as large as the first: sizes 5, 5, 3 give 2.
    for (auto size : components.sizes) result.largest_components += size == result.giant_size;
    // Walks the nodes in ID order and stops at the first one in a component of the largest size,
    // which settles ties between equal components. The kNoComponent test must precede the lookup
    // in `sizes`.
    for (std::uint32_t p = 0; p < order.node.size() && giant == kNoComponent; ++p) {
      auto const label = components.labels[order.node[p]];
      if (label != kNoComponent && components.sizes[label] == result.giant_size) {
        giant = label;
        result.giant_first = order.node[p];
      }
    }
  }
  std::vector<std::uint32_t> seeds;
  for (std::uint64_t v = 0; v < n; ++v) {
    // Without a giant, `giant` equals the label of nodes outside the view, so the second test
    // keeps those from becoming seeds.
    if (components.labels[v] == giant && giant != kNoComponent) seeds.push_back(static_cast<std::uint32_t>(v));
  }
  ORBEL_TRY(auto out_dist, multi_source_bfs(view, seeds, BfsDirection::Out, cancel));
  ORBEL_TRY(auto in_dist, multi_source_bfs(view, seeds, BfsDirection::In, cancel));

  result.classes.resize(n);
  core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      std::uint8_t c = kBowtieDisconnected;
      // Scope is tested first because an outside node's kNoComponent label would match a missing
      // giant. IN and OUT cannot overlap: a node that both reaches the giant and is reached from
      // it belongs to it.
      if (!view_node_in_scope(view, static_cast<std::uint32_t>(v))) c = kBowtieOutsideView;
      else if (components.labels[v] == giant) c = kBowtieScc;
      else if (in_dist[v] != -1) c = kBowtieIn;
      else if (out_dist[v] != -1) c = kBowtieOut;
      result.classes[v] = c;
    }
  });
  std::vector<std::uint32_t> in_list, out_list;
  for (std::uint64_t v = 0; v < n; ++v) {
    if (result.classes[v] == kBowtieIn) in_list.push_back(static_cast<std::uint32_t>(v));
    if (result.classes[v] == kBowtieOut) out_list.push_back(static_cast<std::uint32_t>(v));
  }
  // Both searches read the classes, so IN and OUT must be filled in beforehand, and tendrils and
  // tubes may be marked only after both have finished.
  ORBEL_TRY(auto from_in, restricted_bfs(view, in_list, BfsDirection::Out, result.classes, cancel));
  ORBEL_TRY(auto to_out, restricted_bfs(view, out_list, BfsDirection::In, result.classes, cancel));
  ORBEL_TRY_VOID(mark_tendrils_and_tubes(result.classes, from_in, to_out));

  result.core_distance.resize(n);
  core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      // NaN remains for tendrils, tubes, disconnected nodes and nodes outside the view. A node two
      // hops before the giant gets -2, one a single hop after it gets 1.
      double d = std::numeric_limits<double>::quiet_NaN();
      switch (result.classes[v]) {
        case kBowtieScc: d = 0; break;
        case kBowtieIn: d = -static_cast<double>(in_dist[v]); break;
        case kBowtieOut: d = static_cast<double>(out_dist[v]); break;
        default: break;
      }
      result.core_distance[v] = d;
    }
  });
  return result;
}

}  // namespace orbel::analysis
