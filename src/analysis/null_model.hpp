#pragma once
// Null-model statistics: whole-graph measures of a simple edge list that the
// null models compare with the same measures on degree-preserving replicas,
// the replica step, and the z-score summary of an observed value against its
// replicas. "Degree" here is out + in for a directed list and the total
// degree for an undirected one.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tbb/parallel_for.h>

#include "analysis/edge_swaps.hpp"
#include "analysis/result.hpp"
#include "core/budget.hpp"
#include "core/error.hpp"
#include "core/job.hpp"
#include "core/pool.hpp"

namespace orbel::analysis {

// One statistic; measured on a replica with the degree arrays of the
// unswapped list (swaps keep every degree). Stateless after construction, so
// replicas measure one shared instance at once.
class GraphStatistic {
 public:
  virtual ~GraphStatistic() = default;
  virtual std::string name() const = 0;
  virtual double measure(SimpleEdgeList const& graph, DegreeArrays const& degrees) const = 0;
};
using StatisticList = std::vector<std::unique_ptr<GraphStatistic const>>;

// "reciprocity": pairs whose reverse is also a pair, over max(m, 1).
std::unique_ptr<GraphStatistic const> reciprocity_statistic();
// "degree_assortativity": Pearson correlation of endpoint degrees, directed
// (out-degree of the source, in-degree of the target) or, undirected, both
// orders of every pair; 0 when a variance is not positive.
std::unique_ptr<GraphStatistic const> degree_assortativity_statistic();
// "rich_club_k{k}": the density among the nodes of degree above k; NaN with
// fewer than two such nodes.
std::unique_ptr<GraphStatistic const> rich_club_statistic(std::uint32_t k);
// "modularity_{name}" with every "/" of the name as "_": modularity of the
// labelling (4294967295 and nodes past the labels are unlabelled; 0 when
// no node is labelled).
std::unique_ptr<GraphStatistic const> modularity_statistic(std::vector<std::uint32_t> const& labels,
                                                           std::string_view partition_text);
// "transitivity": 3 x triangles / connected triples of the undirected simple
// graph of the pairs; 0 without triples.
std::unique_ptr<GraphStatistic const> transitivity_statistic();

// One value per statistic, in list order.
std::vector<double> measure_statistics(StatisticList const& statistics, SimpleEdgeList const& graph,
                                       DegreeArrays const& degrees);

// What every replica of a run shares, read-only but for the counter.
struct ReplicaRun {
  SimpleEdgeList const& list;
  DegreeArrays const& degrees;
  StatisticList const& statistics;
  std::uint64_t attempts = 0;
  std::uint64_t seed = 0;
  core::JobHandle const& job;
  std::atomic<std::uint32_t>& finished;
};

// Replica r: a copy of the list randomised with the seed of (seed, r),
// measured; cancelled when the job's flag is set before or after the swaps.
// Counts itself finished in the progress cell.
core::Result<std::vector<double>> run_replica(std::uint32_t r, ReplicaRun const& run);

// The observed value against its replica values: mean, sample standard
// deviation (0 below two replicas) and z, which is NaN (undefined) when the
// replicas do not vary.
NullSummary null_summary(std::string model, double observed, std::span<const double> replica_values);

// replica(r) for r = 0 ... replicas - 1 in parallel on a private pool of
// `threads` threads, the values in replica order; the first failure in
// replica order ends the run. A pool that cannot be built fails with its own
// text.
template <class T, class F>
core::Result<std::vector<T>> run_replicas_on_private_pool(std::uint64_t threads, std::uint32_t replicas, F&& replica) {
  std::vector<std::optional<core::Result<T>>> outcomes(replicas);
  {
    std::optional<core::PrivatePool> pool;
    try {
      pool.emplace(threads);
    } catch (std::exception const& e) {
      return std::unexpected(core::CoreError::message(e.what()));
    }
    pool->run([&] {
      core::CarriedReads const reads;
      tbb::parallel_for(std::uint32_t{0}, replicas,
                        [&](std::uint32_t r) { reads.run([&] { outcomes[r] = replica(r); }); });
    });
  }
  std::vector<T> values;
  values.reserve(replicas);
  for (auto& outcome : outcomes) {
    if (!*outcome) return std::unexpected(outcome->error());
    values.push_back(std::move(**outcome));
  }
  return values;
}

// How many replicas of `bytes_each` run at once: at most the pool's threads
// and the replicas (at least 1), and as many as the budget's free bytes hold.
std::uint64_t concurrent_replicas(core::MemoryBudget const& budget, std::uint64_t threads, std::uint64_t replicas,
                                  std::uint64_t bytes_each);

}  // namespace orbel::analysis
