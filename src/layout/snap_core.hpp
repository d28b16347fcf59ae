#pragma once
// The layout core of SNAP-tFDP and graph-NE for one component: start
// positions (PivotMDS for large graphs, random otherwise, or an earlier
// layout to anchor to), the epochs on the GPU runner or the CPU (lock-free
// parallel only for the exclusive call), and the output scale that gives the
// component about one unit of area per node.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "core/json/value.hpp"
#include "layout/graph_build.hpp"
#include "layout/hooks.hpp"

namespace orbel::layout {

// Components of fewer nodes start from random positions whatever the
// request's `init`: PivotMDS on a few hundred nodes gives no better start
// than the epochs reach from a random one.
inline constexpr std::uint64_t kPivotMdsMinNodes = 1000;

struct SnapAnchor {
  std::span<DPoint const> positions;  // one per core node (local order); NaN where there is none
  double weight = 0;
};

struct SnapCoreInput {
  store::SnapParams params;  // epochs already resolved
  std::uint64_t seed = 0;    // the component seed
  // Set for the run's largest component (and large communities): allows the
  // GPU runner and the parallel CPU epochs, reports progress, reserves memory
  // and builds the component report.
  bool allow_gpu = false;
  std::optional<SnapAnchor> anchor;
};

struct SnapCoreOutput {
  std::vector<Point> positions;  // local order, scaled
  json::Value report;            // null unless allow_gpu
  bool gpu_used = false;
  bool parallel = false;  // the CPU epochs ran lock-free on the pool
};

// `graph` is the component's projected graph (undirected, unweighted, no self
// entries); it is consumed (released once the entries are built).
core::Result<SnapCoreOutput> run_snap_core(LayoutGraph graph, SnapCoreInput input, LayoutHooks const& hooks);

// The same for a component of a dataset: its projected graph is built from
// the dataset's adjacency over the chosen nodes (undirected, unweighted).
core::Result<SnapCoreOutput> run_snap_core(store::Dataset const& dataset, NodeSelection const& component,
                                           SnapCoreInput input, LayoutHooks const& hooks);

// Negative samples per visit of graph-NE's epochs on a component of n nodes
// and `entries` directed entries. Its repulsion comes only from these
// samples, so a pair of nodes is pushed apart about 2 × negatives / (n − 1)
// times per epoch while every edge pulls at full strength: in the range where
// both forces grow with distance alike, a group of fewer than about
// (n − 1) / negatives nodes is pulled onto one point. A large component draws
// the picture of its communities from exactly that; on a component of a few
// hundred or thousand nodes, viewed at node resolution, it stacks a hub's
// leaves and a small community into one disc. So small components draw
// enough samples for every pair to be pushed about once per epoch, as far as
// a fixed number of samples per epoch allows; the count falls back to the
// requested one as the component grows (with the default 5, unchanged above
// 16,666 entries) and is never lowered.
std::uint32_t graph_ne_negatives(std::uint32_t requested, std::size_t n, std::size_t entries);

// Pivot count of the PivotMDS start: the requested count, else 128 up to a
// million nodes and 50 above.
std::uint64_t pmds_pivot_count(std::optional<std::uint64_t> requested, std::size_t n);

}  // namespace orbel::layout
