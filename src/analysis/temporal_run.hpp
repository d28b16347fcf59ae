#pragma once
// The "temporal" analysis: time slices of the dataset's timed edges with
// per-slice Leiden communities and metrics, community events with bootstrap
// significance, rising nodes, change points of the edge rate, MIDAS-R edge
// scores and the time-order check of two-step paths, as one result.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/registry.hpp"
#include "analysis/temporal_events.hpp"
#include "analysis/temporal_rises.hpp"
#include "analysis/temporal_slices.hpp"

namespace orbel::analysis {

// Bytes the run reserves before its first slice: the labels of every slice
// plus `threads` replicate working sets (see temporal_replicate_bytes).
std::uint64_t temporal_label_bytes(std::uint64_t slices, std::uint64_t nodes);
// Two label slices, the subsample with its pairs and sort keys, the slice
// graph and Leiden's working arrays with its recorded passes, for n nodes and
// a slice of e edges.
std::uint64_t temporal_replicate_bytes(std::uint64_t nodes, std::uint64_t longest_slice);
// Replicates run at once: min(B, pool threads, max(free, P) / P); 0 when B is 0.
std::uint64_t temporal_replicate_threads(std::uint64_t replicates, std::uint64_t pool_threads,
                                         std::uint64_t free_bytes, std::uint64_t per_replicate);

struct TemporalParts {
  TemporalSlicing slicing;
  bool approximate_times = false;
  std::vector<std::vector<std::uint32_t>> labels;  // per slice
  std::vector<SliceMetrics> metrics;
  std::vector<TemporalEvent> events;
  std::vector<RisingNode> rising;
  std::vector<ChangePoint> change_points;
  std::vector<double> midas;  // per edge of the dataset, NaN when not scored
  // None on undirected data: pairing both ends of every edge makes the
  // share 1/2 by symmetry, whatever the times.
  std::optional<double> ordered_share;
  std::optional<double> ordered_share_shuffled;
  bool directed = true;  // names the slices table's Gini column
};

// The result of the parts: the `midas` column, five statistics (three on
// undirected data, with a note saying why), one partition column per slice
// and the tables slices, events, rising and change_points.
AnalysisResult assemble_temporal_result(TemporalParts parts, GraphView const& view);

// The run's refusals of its `slice` on `view`: not a duration, no time role,
// no timed edge, too many slices. Gives the number of slices the run makes.
core::Result<std::uint64_t> check_temporal_slicing(ParamValues const& params, GraphView const& view);
// In place: a slice's edges by start time, then by their ends' places in
// `order` (undirected: the smaller first), then by edge id.
void sort_events_by_ends(std::vector<std::uint32_t>& edges, GraphArrays const& graph, NodeIdOrder const& order);
core::Result<AnalysisResult> run_temporal(RunContext const& ctx);

}  // namespace orbel::analysis
