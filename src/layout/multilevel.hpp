#pragma once
// The multilevel spring-electrical layout of one component, and the exact
// all-pairs solver used for small graphs.
//
// The driver coarsens the component into a hierarchy, places the coarsest
// level at random in a disc sized to its natural spring length, and walks
// back to the input graph: each finer level starts from its parent's
// position plus a small seeded jitter and is solved with a fixed work budget
// per level (level_work / n iterations, clamped), so large levels cost few
// iterations while small ones converge. Every random draw depends only on
// the seed, the level and the node index, so the result does not depend on
// how the pool splits the work.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/job.hpp"
#include "core/json/value.hpp"
#include "core/progress.hpp"
#include "layout/force.hpp"
#include "layout/graph.hpp"
#include "layout/hooks.hpp"
#include "store/layout/params.hpp"

namespace orbel::layout {

struct LevelRecord {
  std::uint64_t level = 0;
  std::uint64_t nodes = 0;
  std::optional<SolverReport> solve;  // absent: the level was not solved
};

// {"level", "nodes", "solve"}; "solve" is null for a level placed only.
json::Value write_level_record(LevelRecord const& record);

struct MultilevelOutcome {
  std::vector<Point> positions;      // level 0, graph order
  std::vector<LevelRecord> levels;   // coarsest first
  json::Value coarsening;            // one level report per level above 0
  std::string coarsen_stop;
  std::uint8_t last_solved = 0;      // the coarsest index when no level was solved
};

struct MultilevelRun {
  store::ForceParams force;
  store::CoarsenParams coarsen;
  store::Schedule schedule;
  std::uint64_t seed = 0;                        // drives placement and jitter
  std::uint64_t coarsen_seed = 0;                // drives the matching of the hierarchy
  core::CancelFlag const* cancel = nullptr;
  GpuForceSolver* gpu = nullptr;                 // tried first on every level; may decline
  core::ProgressCell const* progress = nullptr;  // null: no stage texts
};

// The graph must carry entry weights. Fails with the first solver error
// (cancelled, non-finite coordinates) or a validation error for a schedule
// whose iteration range is reversed or whose level work is not a number.
core::Result<MultilevelOutcome> layout_multilevel(LayoutGraph graph, MultilevelRun const& run);

// Iterations for a finer level of n nodes: level_work / n truncated into
// [0, 2^32 − 1], then clamped to [min_iterations, max_iterations].
std::uint32_t level_iterations(store::Schedule const& schedule, std::uint64_t n);

// Exact pairwise forces, `iterations` fixed steps with a geometric decay
// (0.97 per step) from k/2; no hierarchy. Meant for graphs of up to a few
// dozen nodes: each iteration is quadratic. Never fails.
std::vector<Point> solve_exact(LayoutGraph const& graph, store::ForceParams const& force, std::uint64_t seed,
                               std::uint32_t iterations);

}  // namespace orbel::layout
