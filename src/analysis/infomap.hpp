#pragma once
// The two-level map equation with recorded teleportation, minimised by a
// Louvain-style search: nodes move one at a time to the neighbouring module
// that shortens the description most, sweep after sweep; the modules then
// become the nodes of the next level, until a level moves nothing. Then one
// tuning pass: the modules' own sub-modules, and then single nodes, move
// between the modules found, and the coarser levels are searched again. All in
// bits per step, on the calling thread, bounded by a wall-clock budget.

#include <cstdint>
#include <vector>

#include "analysis/infomap_flow.hpp"
#include "core/error.hpp"
#include "core/job.hpp"

namespace orbel::analysis {

inline constexpr std::uint32_t kInfomapMaxSweeps = 50;  // per level

// x·log2(x) for x > 0, else 0 (also for NaN).
double plogp(double x);

struct InfomapOutcome {
  std::vector<std::uint32_t> labels;  // per flow-graph node; modules by decreasing flow
  double codelength = 0;              // never above the one-module codelength
  double one_module_codelength = 0;
  std::uint64_t levels = 0;  // aggregations performed
  bool budget_hit = false;
};

// The budget runs from the call; one that reaches past the monotonic clock's
// range means no limit. The clock and the cancellation flag are read before
// every node visit and after every aggregation; running out of budget ends
// the search with the moves made so far, cancellation fails it.
core::Result<InfomapOutcome> infomap_search(FlowGraph const& graph, std::uint64_t budget_seconds,
                                            std::uint32_t budget_nanoseconds, core::CancelFlag const* cancel);

}  // namespace orbel::analysis
