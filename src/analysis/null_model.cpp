// Statistics read the pairs and the shared degree arrays only; the ones that
// fan out (the reciprocated-pair count, the triangle count) run inside the
// caller's arena, which for replicas is the null model's private pool.

#include "analysis/null_model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "core/pool.hpp"
#include "core/progress.hpp"
#include "core/random.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint32_t kUnlabelled = 4294967295u;
constexpr std::size_t kNodeGrain = 1024;

// An undirected list keeps its total degree in `out` alone. The directed sum is widened first, so
// it is taken in 64 bits.
std::uint64_t degree_of(SimpleEdgeList const& graph, DegreeArrays const& d, std::uint32_t v) {
  return graph.directed ? std::uint64_t{d.out[v]} + d.in[v] : std::uint64_t{d.out[v]};
}

class Reciprocity final : public GraphStatistic {
 public:
  std::string name() const override { return "reciprocity"; }
  double measure(SimpleEdgeList const& graph, DegreeArrays const&) const override {
    // The set is rebuilt on each call because the swaps change the pairs, unlike the degrees.
    // Pairs (a,b), (b,a), (a,c) give 2/3.
    auto const set = build_edge_key_set(graph.pairs);
    auto const count = count_reciprocated_edges(graph.pairs, set);
    return static_cast<double>(count) / static_cast<double>(std::max<std::size_t>(graph.pairs.size(), 1));
  }
};

// Gathers the sums for a Pearson correlation in one pass. The undirected path a-b-c has degrees 1,
// 2, 1 and yields the samples (1,2), (2,1), (2,1), (1,2): means 1.5, variances 0.25, covariance
// -0.25, result -1.
class DegreeAssortativity final : public GraphStatistic {
 public:
  std::string name() const override { return "degree_assortativity"; }
  double measure(SimpleEdgeList const& graph, DegreeArrays const& d) const override {
    double c = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    auto add = [&](double x, double y) {
      c += 1;
      sx += x;
      sy += y;
      sxx += x * x;
      syy += y * y;
      sxy += x * y;
    };
    for (auto [u, v] : graph.pairs) {
      if (graph.directed) {
        add(d.out[u], d.in[v]);
      } else {
        // Adding both orders makes the result independent of which end of a pair is listed first.
        add(d.out[u], d.out[v]);
        add(d.out[v], d.out[u]);
      }
    }
    double const mx = sx / c, my = sy / c;
    double const var_x = sxx / c - mx * mx, var_y = syy / c - my * my;
    // Equal degrees at all ends leave no variance to divide by, and rounding can push it slightly
    // below zero, hence `<=`. An empty list makes the means NaN, which fails both tests, so NaN is
    // returned.
    if (var_x <= 0 || var_y <= 0) return 0;
    return (sxy / c - mx * my) / std::sqrt(var_x * var_y);
  }
};

class RichClub final : public GraphStatistic {
 public:
  explicit RichClub(std::uint32_t k) : k_(k) {}
  std::string name() const override { return fmt::format("rich_club_k{}", k_); }
  double measure(SimpleEdgeList const& graph, DegreeArrays const& d) const override {
    std::uint64_t nodes = 0, edges = 0;
    // Degrees are strictly above k_. They are the same for every replica, so only the edge count
    // below varies between them.
    for (std::uint64_t v = 0; v < graph.node_count; ++v) nodes += degree_of(graph, d, static_cast<std::uint32_t>(v)) > k_;
    if (nodes <= 1) return kNaN;
    for (auto [u, v] : graph.pairs) edges += degree_of(graph, d, u) > k_ && degree_of(graph, d, v) > k_;
    double const n = static_cast<double>(nodes);
    // Four such nodes with three edges among them give 3/6 undirected, but 3/12 directed, where
    // each ordered pair can hold an edge.
    double const possible = graph.directed ? n * (n - 1) : n * (n - 1) / 2;
    return static_cast<double>(edges) / possible;
  }

 private:
  std::uint32_t k_;
};

class Modularity final : public GraphStatistic {
 public:
  Modularity(std::vector<std::uint32_t> const& labels, std::string_view text) {
    name_ = "modularity_" + std::string(text);
    std::ranges::replace(name_, '/', '_');
    // Dense group numbers, so per-group sums never span the largest stored label.
    std::unordered_map<std::uint32_t, std::uint32_t> dense;
    group_.assign(labels.size(), kUnlabelled);
    for (std::size_t v = 0; v < labels.size(); ++v) {
      if (labels[v] == kUnlabelled) continue;
      // The size is read before the insertion, so a new label takes the next free number and a
      // known one keeps its own: labels 7, 900, 7 become 0, 1, 0.
      group_[v] = dense.try_emplace(labels[v], static_cast<std::uint32_t>(dense.size())).first->second;
    }
    groups_ = dense.size();
  }
  std::string name() const override { return name_; }
  double measure(SimpleEdgeList const& graph, DegreeArrays const& d) const override {
    if (groups_ == 0) return 0;
    // The labels may cover fewer nodes than the graph, so the index is checked here.
    auto group_of = [&](std::uint32_t v) { return v < group_.size() ? group_[v] : kUnlabelled; };
    std::vector<double> inside(groups_, 0), total(groups_, 0);
    for (auto [u, v] : graph.pairs) {
      auto const g = group_of(u);
      if (g != kUnlabelled && g == group_of(v)) inside[g] += 1;
    }
    for (std::uint64_t v = 0; v < graph.node_count; ++v) {
      auto const g = group_of(static_cast<std::uint32_t>(v));
      if (g != kUnlabelled) total[g] += static_cast<double>(degree_of(graph, d, static_cast<std::uint32_t>(v)));
    }
    double const m = static_cast<double>(graph.pairs.size());
    double q = 0;
    // Share of edges inside the group minus the share expected from its degrees. Two triangles
    // joined by one edge have m = 7 and, per group, 3 inside and a degree total of 7: 3/7 -
    // (7/14)² is about 0.179, so q is about 0.357. Edges of unlabelled nodes still count in m.
    // Directed degrees are out + in, so they also sum to 2m and the same formula holds.
    for (std::size_t g = 0; g < groups_; ++g) q += inside[g] / m - (total[g] / (2 * m)) * (total[g] / (2 * m));
    return q;
  }

 private:
  std::string name_;
  std::vector<std::uint32_t> group_;
  std::size_t groups_ = 0;
};

class Transitivity final : public GraphStatistic {
 public:
  std::string name() const override { return "transitivity"; }
  double measure(SimpleEdgeList const& graph, DegreeArrays const&) const override {
    std::vector<NodePair> pairs(graph.pairs.size());
    // Putting the smaller node first lets a pair and its reverse become equal, so the sort and
    // unique below merge them into one undirected edge.
    std::ranges::transform(graph.pairs, pairs.begin(),
                           [](NodePair p) { return p.first < p.second ? p : NodePair{p.second, p.first}; });
    core::parallel_sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    // Counted afresh from the merged pairs, since the shared degree arrays would count a
    // reciprocated pair twice.
    std::vector<std::uint64_t> degree(graph.node_count, 0);
    for (auto [u, v] : pairs) {
      ++degree[u];
      ++degree[v];
    }
    auto oriented = orient_pairs_by_degree(pairs, degree);
    { auto drop = std::move(pairs); }
    // Sorting by source, then target makes each node's row contiguous for the offsets and
    // ascending for the merge below.
    core::parallel_sort(oriented.begin(), oriented.end());
    std::vector<std::uint64_t> off(graph.node_count + 1, 0);
    // Counts go one slot ahead so that the running sum turns them into row starts: row sizes 2, 0,
    // 1 give offsets 0, 2, 2, 3.
    for (auto [u, v] : oriented) ++off[u + 1];
    for (std::uint64_t v = 0; v < graph.node_count; ++v) off[v + 1] += off[v];
    auto row = [&](std::uint32_t u) {
      return std::span<const NodePair>(oriented).subspan(off[u], off[u + 1] - off[u]);
    };
    std::atomic<std::uint64_t> triangles{0};
    core::parallel_for(0, graph.node_count, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
      std::uint64_t found = 0;
      for (std::size_t u = lo; u < hi; ++u) {
        auto const ru = row(static_cast<std::uint32_t>(u));
        for (auto [self, v] : ru) {
          auto const rv = row(v);
          std::size_t i = 0, j = 0;
          // Walks the two sorted rows together; each node found in both closes a triangle with u
          // and v. Counting it once relies on every pair being oriented a single way.
          while (i < ru.size() && j < rv.size()) {
            if (ru[i].second < rv[j].second) ++i;
            else if (rv[j].second < ru[i].second) ++j;
            else {
              ++found;
              ++i;
              ++j;
            }
          }
        }
      }
      // Each chunk counts locally and adds once, which avoids contention. Relaxed order is enough
      // because the total is read only after the loop has finished.
      triangles.fetch_add(found, std::memory_order_relaxed);
    });
    double wedges = 0;
    // The guard keeps an unsigned d - 1 from wrapping for isolated nodes.
    for (auto d : degree) wedges += static_cast<double>(d) * static_cast<double>(d > 0 ? d - 1 : 0) / 2;
    if (wedges == 0) return 0;
    // A triangle holds three connected triples. With one extra edge hanging off it, the degrees 2,
    // 2, 3, 1 give 5 triples and a result of 3/5.
    return 3 * static_cast<double>(triangles.load()) / wedges;
  }
};

}  // namespace

std::unique_ptr<GraphStatistic const> reciprocity_statistic() { return std::make_unique<Reciprocity>(); }
std::unique_ptr<GraphStatistic const> degree_assortativity_statistic() {
  return std::make_unique<DegreeAssortativity>();
}
std::unique_ptr<GraphStatistic const> rich_club_statistic(std::uint32_t k) { return std::make_unique<RichClub>(k); }
std::unique_ptr<GraphStatistic const> modularity_statistic(std::vector<std::uint32_t> const& labels,
                                                           std::string_view partition_text) {
  return std::make_unique<Modularity>(labels, partition_text);
}
std::unique_ptr<GraphStatistic const> transitivity_statistic() { return std::make_unique<Transitivity>(); }

std::vector<double> measure_statistics(StatisticList const& statistics, SimpleEdgeList const& graph,
                                       DegreeArrays const& degrees) {
  std::vector<double> values;
  values.reserve(statistics.size());
  for (auto const& s : statistics) values.push_back(s->measure(graph, degrees));
  return values;
}

core::Result<std::vector<double>> run_replica(std::uint32_t r, ReplicaRun const& run) {
  ORBEL_TRY_VOID(core::check_cancelled(run.job));
  // Replicas run at the same time and share the list, so each swaps its own copy.
  SimpleEdgeList copy = run.list;
  // The seed depends on r and not on the thread or the order of execution, so a replica can be
  // reproduced.
  randomise_edges(copy, run.attempts, core::item_seed(run.seed, r));
  ORBEL_TRY_VOID(core::check_cancelled(run.job));
  auto values = measure_statistics(run.statistics, copy, run.degrees);
  // fetch_add returns the count before this replica, hence the + 1.
  auto const done = run.finished.fetch_add(1, std::memory_order_relaxed) + 1;
  core::set_progress_done(run.job.progress, done);
  return values;
}

// Replicas 2, 4, 6 with an observed 7 give mean 4, variance 8/2 = 4, deviation 2 and z = 1.5. With
// no replicas the mean is 0 and z is NaN.
NullSummary null_summary(std::string model, double observed, std::span<const double> replica_values) {
  auto const r = replica_values.size();
  double mean = 0;
  for (auto x : replica_values) mean += x;
  mean /= static_cast<double>(std::max<std::size_t>(r, 1));
  double var = 0;
  if (r >= 2) {
    for (auto x : replica_values) var += (x - mean) * (x - mean);
    var /= static_cast<double>(r - 1);
  }
  double const sd = r >= 2 ? std::sqrt(var) : 0;
  double const diff = observed - mean;
  // Without spread among the replicas a z-score divides by zero: it is
  // undefined, whether the observed value equals their mean or not.
  double const z = var > 0 ? diff / sd : kNaN;
  return NullSummary{std::move(model), static_cast<std::uint32_t>(r), mean, sd, z};
}

std::uint64_t concurrent_replicas(core::MemoryBudget const& budget, std::uint64_t threads, std::uint64_t replicas,
                                  std::uint64_t bytes_each) {
  auto const limit = budget.limit(), reserved = budget.reserved();
  // Reservations above the limit would wrap the unsigned difference, so they count as nothing
  // free.
  std::uint64_t const available = limit > reserved ? limit - reserved : 0;
  // Room for one replica is assumed even when the budget lacks it, so the answer is at least 1 and
  // a caller's own reservation has to decide whether it fits. With 600 bytes free, 250 per replica
  // and 8 threads, two of many replicas run at once.
  std::uint64_t const room = std::max(available, bytes_each);
  if (room == 0) return 1;
  return std::max<std::uint64_t>(
      1, std::min({std::max<std::uint64_t>(threads, 1), std::max<std::uint64_t>(replicas, 1),
                   room / std::max<std::uint64_t>(bytes_each, 1)}));
}

}  // namespace orbel::analysis
