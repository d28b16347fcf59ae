#pragma once
// Normalised betweenness estimated by adaptive shortest-path sampling
// (KADABRA): random ordered pairs, one uniformly drawn shortest path per
// pair by a balanced bidirectional breadth-first search, and a stopping rule
// that ends sampling once every node's estimate is within ε of its true
// value with probability 1 − δ, or at a cap fixed by a vertex-diameter bound.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "analysis/detail/node_map.hpp"
#include "analysis/graph_view.hpp"
#include "analysis/result.hpp"
#include "core/error.hpp"
#include "core/job.hpp"
#include "core/progress.hpp"
#include "core/random.hpp"

namespace orbel::analysis {

struct KadabraOutcome {
  std::vector<double> scores;  // per dataset node
  std::uint64_t samples = 0;
  double omega = 0;
  std::uint32_t vertex_diameter_bound = 0;
  bool bound_met = false;
};

// Which end of a sampled pair a search grows from. On a directed dataset the
// source side walks out-rows and the target side in-rows; on an undirected
// one both walk out-rows then in-rows.
enum class SearchSide : std::uint8_t { Source, Target };

struct SideEntry {
  std::uint32_t distance = 0;
  double sigma = 0;  // shortest paths from the side's origin
};
using SideMap = detail::NodeMap<SideEntry>;

// Called after every batch with the samples drawn and the worst bound.
using SampleReport = std::function<void(std::uint64_t, double)>;

// Cancelled when the flag is set before a batch of 1,024 samples. The same
// seed gives the same outcome on any thread count.
core::Result<KadabraOutcome> kadabra_betweenness(GraphView const& view, std::uint64_t seed, std::uint64_t max_samples,
                                                 double epsilon, double delta, core::CancelFlag const* cancel,
                                                 SampleReport const& report);

// The interior nodes of one shortest s–t path drawn uniformly among all of
// them; empty when s = t, none when t is unreachable from s.
std::optional<std::vector<std::uint32_t>> sample_shortest_path(GraphView const& view, std::uint32_t s,
                                                               std::uint32_t t, core::Xoshiro256& rng);

// From `start` back to the origin of the side `map` was grown from, each
// step to a predecessor drawn in proportion to its path count; the origin
// is left out.
std::vector<std::uint32_t> sample_path_back(GraphView const& view, SideMap const& map, std::uint32_t start,
                                            SearchSide side, core::Xoshiro256& rng);

// The larger of the lower and upper deviation bounds of a node counted
// `count` times in `samples` samples.
double kadabra_node_bound(std::uint64_t count, std::uint64_t samples, double delta_v, double omega);

// "{samples} samples, worst bound {:.4f}" as the stage, no total or unit.
void report_samples(core::ProgressCell const& cell, std::uint64_t samples, double worst);

// Rows (external ID text, score or null) of the first `n` pairs.
std::vector<std::vector<json::Value>> collect_betweenness_rows(GraphView const& view,
                                                               std::span<const ScoredNode> pairs, std::size_t n);

}  // namespace orbel::analysis
