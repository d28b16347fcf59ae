#pragma once
// Parallel Leiden on a community graph: local moving, refinement and
// aggregation, repeated pass by pass, then a connected split of every
// recorded partition. Modularity (with resolution γ) or the constant Potts
// model.
//
// A run is reproducible from its seed alone: every random choice derives from
// the seed (pass, sweep and visit seeds by core::item_seed, the refinement
// shuffle by core::Xoshiro256), parallel steps either compute per-node values
// or evaluate candidate moves against an unchanged state and apply them one
// by one in the visit order, and sums that decide anything run in a fixed
// order. So the outcome is identical for any number of threads; the
// `deterministic` setting only confines the run to one thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/id_order.hpp"
#include "analysis/symmetric.hpp"
#include "core/error.hpp"
#include "core/job.hpp"

namespace orbel::analysis {

inline constexpr double kLeidenThreshold = 0.001;
inline constexpr std::uint32_t kLeidenMaxPasses = 20;
inline constexpr std::uint32_t kLeidenMaxSweeps = 20;
inline constexpr std::uint32_t kLeidenIterations = 4;

struct LeidenConfig {
  double resolution = 1.0;  // γ
  std::uint64_t seed = 1;
  // Local moving stops once a sweep moves no more than this share of the
  // level's nodes.
  double threshold = kLeidenThreshold;
  std::uint32_t max_passes = kLeidenMaxPasses;
  // Local-moving sweeps per pass: at least this many, ⌈√n⌉ on a level of n
  // nodes when that is more (none when 0); see leiden_sweep_bound.
  std::uint32_t max_sweeps = kLeidenMaxSweeps;
  // Runs of the passes, each after the first from the previous one's final
  // partition; fewer when an iteration leaves its start unchanged.
  std::uint32_t iterations = kLeidenIterations;
  bool cpm = false;
  bool deterministic = false;
};

// What a phase scores a node against a community with. Modularity: weight to
// the members − γ·k_v·K_C / total_strength; constant Potts model: weight to
// the members − γ·w_v·W_C (k strengths, w node weights; v itself left out
// of its own community's totals).
struct LeidenObjective {
  double resolution = 1.0;
  double total_strength = 0.0;  // of the input graph, at least the smallest normal double
  bool cpm = false;
};

// Per node: its row weights (widened, in row order) plus its loop weight.
std::vector<double> node_strengths(CommunityGraph const& graph);
// The sum in node order, raised to the smallest normal double.
double leiden_total_strength(std::span<const double> strengths);

// The most sweeps local moving runs on a level of n nodes: 0 when
// `max_sweeps` is 0, else the larger of `max_sweeps` and ⌈√n⌉. Local moving
// ends earlier, once a sweep moves no more than the threshold's share.
std::uint32_t leiden_sweep_bound(std::size_t n, std::uint32_t max_sweeps);

struct MoveCandidate {
  double weight_to_own = 0;
  double weight_to_target = 0;
  std::uint32_t node = 0;
  std::uint32_t target = 0;
};

// Local moving of one level (every label below the level's node count).
// Moves are written back into `partition` only when the phase completes.
// Gives the number of nodes moved in the first sweep, or cancelled (read at
// the start of every sweep).
core::Result<std::uint64_t> leiden_local_moving(CommunityGraph const& level, std::span<const double> strengths,
                                                std::span<std::uint32_t> partition, LeidenObjective const& objective,
                                                LeidenConfig const& config, std::uint64_t pass_seed,
                                                core::CancelFlag const* cancel);

// Refinement inside the local-moving communities: every node starts alone;
// single well-connected nodes join neighbouring sub-communities of the same
// community in a shuffled order. Gives the refined label of every node (the
// index of the sub-community's founding node).
std::vector<std::uint32_t> leiden_refine(CommunityGraph const& level, std::span<const double> strengths,
                                         std::span<const std::uint32_t> local, LeidenObjective const& objective,
                                         std::uint64_t refinement_seed);

struct LeidenOutcome {
  // Final community per input node, numbered by decreasing size;
  // kNoCommunity for nodes outside the view.
  std::vector<std::uint32_t> labels;
  std::vector<std::uint64_t> sizes;               // per community, non-increasing
  // Distinct earlier partitions of the first iteration, finest first.
  std::vector<std::vector<std::uint32_t>> levels;
  std::uint32_t passes = 0;  // over all iterations
};

using NodeFilter = std::function<bool(std::uint32_t)>;
using LeidenProgress = std::function<void(std::string const&)>;

// The driver. `start`, when given, holds one label per node (kNoCommunity:
// a community of the node's own). `in_view` may be empty (every node).
// Progress gets "pass {}: {} nodes, {} moved, {} communities" once per pass,
// passes numbered on across iterations.
// Errors: cancelled; a plain message when the private one-thread pool of a
// deterministic run cannot be built; validation when `start` has the wrong
// length.
core::Result<LeidenOutcome> run_leiden(CommunityGraph const& graph, LeidenConfig const& config,
                                       std::optional<std::span<const std::uint32_t>> start,
                                       NodeFilter const& in_view, core::CancelFlag const* cancel,
                                       LeidenProgress const& progress);

// run_leiden on `graph` renumbered into node-ID order (`order` covers its
// nodes; any other length runs in index order), with `start`, `in_view` and
// the outcome read per node index. Seeds, visiting orders and ties then
// follow the IDs, so two imports of one graph that number its nodes
// differently get the same communities with the same numbers.
core::Result<LeidenOutcome> run_leiden_in_id_order(CommunityGraph const& graph, NodeIdOrder const& order,
                                                   LeidenConfig const& config,
                                                   std::optional<std::span<const std::uint32_t>> start,
                                                   NodeFilter const& in_view, core::CancelFlag const* cancel,
                                                   LeidenProgress const& progress);

}  // namespace orbel::analysis
