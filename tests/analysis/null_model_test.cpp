// The null-model statistics on small lists with known values, and the "null"
// run: replica counts, sweeps, undirected views, rich-club notes, concurrency
// under a tight memory budget (the values never depend on it), cancellation
// and a stored partition through the registry.

#include "analysis/null_model.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "analysis/result_fixture.hpp"
#include "analysis/result_store.hpp"
#include "analysis/triangle_runs.hpp"
#include "core/pool.hpp"
#include "run_fixture.hpp"
#include "structure_fixtures.hpp"
#include "test_threads.hpp"

namespace orbel::analysis {
namespace {

using Pairs = std::vector<NodePair>;
// Stands for "undefined" in the expected values. NaN compares unequal to itself, so each check
// against it goes through std::isnan instead of an equality.
constexpr double N = std::numeric_limits<double>::quiet_NaN();

// The degrees are derived from the same list the statistic reads, so the two cannot disagree. `n`
// is the node count and must exceed the largest id in `pairs`; nodes without a pair still count as
// isolated.
double measure(GraphStatistic const& s, Pairs pairs, std::uint64_t n, bool directed) {
  SimpleEdgeList const list{std::move(pairs), n, directed};
  return s.measure(list, degree_arrays(list));
}

TEST(NullModel, StatisticsOnSmallLists) {
  // A triangle 0-1-2 with a pendant 2-3: degrees 2, 2, 3, 1.
  Pairs const tri_pendant{{0, 1}, {1, 2}, {0, 2}, {2, 3}};
  // The same four links as the undirected list, with 0-1 stored in both directions. Transitivity
  // therefore has to stay at 0.6, which fails if the reciprocal pair is counted as two links.
  Pairs const tri_pendant_directed{{0, 1}, {1, 0}, {1, 2}, {2, 0}, {2, 3}};
  // Labels need not be consecutive: group 5 follows group 0 with nothing between, so a label
  // cannot be taken for an index into two groups.
  std::vector<std::uint32_t> const groups{0, 0, 0, 5};
  // The largest 32-bit value marks a node without a label. With no node labelled the sum over
  // groups is empty, and the expected modularity is 0, not NaN.
  std::vector<std::uint32_t> const none(4, 4294967295u);
  struct Case {
    char const* what;
    std::unique_ptr<GraphStatistic const> statistic;
    Pairs pairs;
    bool directed;
    double value;
  };
  // Worked values: the triangle with its pendant has 1 + 1 + 3 = 5 connected triples, and its one
  // triangle closes three, so transitivity is 3/5. Above degree 1 lie nodes 0, 1 and 2, with 3 of
  // 3 possible links undirected and 4 of 6 ordered pairs directed. The star joins degree 3 to
  // degree 1 on each edge, hence -1. The directed path has source out-degree and target in-degree
  // 1 on both edges; that lack of spread gives 0, while an empty list gives NaN.
  Case const cases[] = {
      {"star assortativity", degree_assortativity_statistic(), {{0, 1}, {0, 2}, {0, 3}}, false, -1},
      {"regular path assortativity", degree_assortativity_statistic(), {{0, 1}, {1, 2}}, true, 0},
      {"empty assortativity", degree_assortativity_statistic(), {}, true, N},
      {"transitivity", transitivity_statistic(), tri_pendant, false, 0.6},
      {"transitivity of a directed list", transitivity_statistic(), tri_pendant_directed, true, 0.6},
      {"transitivity without triples", transitivity_statistic(), {{0, 1}, {2, 3}}, false, 0},
      {"rich club k1", rich_club_statistic(1), tri_pendant, false, 1},
      {"rich club k1 directed", rich_club_statistic(1), tri_pendant_directed, true, 4.0 / 6},
      {"rich club with one node above", rich_club_statistic(2), tri_pendant, false, N},
      // Q = sum over groups of e_c / m - (tot_c / 2m)^2 = (3/4 - (7/8)^2) + (0 - (1/8)^2).
      {"modularity", modularity_statistic(groups, "p"), tri_pendant, false, 0.75 - 49.0 / 64 - 1.0 / 64},
      {"modularity without labels", modularity_statistic(none, "p"), tri_pendant, false, 0},
  };
  for (auto const& c : cases) {
    // All cases share four nodes, so the regular path has one isolated node and the empty list has
    // four.
    double const got = measure(*c.statistic, c.pairs, 4, c.directed);
    if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(got)) << c.what << ": " << got;
    else EXPECT_NEAR(got, c.value, 1e-12) << c.what;
  }
  // Slashes in the partition's name become underscores, because the name serves as a key among the
  // statistics and as a column title.
  EXPECT_EQ(modularity_statistic(groups, "leiden/community/x")->name(), "modularity_leiden_community_x");
  EXPECT_EQ(rich_club_statistic(17)->name(), "rich_club_k17");
}

// The cases fix z as (observed - mean) / sd, with the sample deviation that divides by count - 1.
// For replicas 1 and 3 the mean is 2 and sd is sqrt((1 + 1) / 1); an observed 4 then gives 2 /
// sqrt(2) = sqrt(2), and values below the mean give a negative z. No replicas give mean 0 and sd
// 0, and an observed NaN spoils z but leaves the mean and sd intact.
TEST(NullModel, NullSummaryRules) {
  struct Case {
    double observed;
    std::vector<double> replicas;
    double mean, sd, z;
  };
  // Without spread among the replicas z is undefined (NaN), equal mean or not.
  for (auto const& c : {Case{0.5, {}, 0, 0, N}, Case{-1e-13, {}, 0, 0, N}, Case{0.25, {0.5}, 0.5, 0, N},
                        Case{2, {1, 3}, 2, std::sqrt(2.0), 0}, Case{4, {1, 3}, 2, std::sqrt(2.0), std::sqrt(2.0)},
                        Case{1, {1, 1, 1}, 1, 0, N}, Case{N, {1, 1}, 1, 0, N}, Case{-4, {-1, -3}, -2, std::sqrt(2.0), -std::sqrt(2.0)}}) {
    auto const s = null_summary("m", c.observed, c.replicas);
    EXPECT_EQ(s.replicas, c.replicas.size());
    EXPECT_DOUBLE_EQ(s.mean, c.mean);
    EXPECT_DOUBLE_EQ(s.sd, c.sd);
    if (std::isnan(c.z)) EXPECT_TRUE(std::isnan(s.z));
    else EXPECT_DOUBLE_EQ(s.z, c.z) << c.observed;
  }
}

// Sets typed values directly, without the registry's parsing of texts, so a parameter the run
// reads has to be added here by hand. Transitivity is off by default because it raises the memory
// each replica needs.
ParamValues null_params(std::uint64_t replicas, double sweeps, bool transitivity = false, std::uint64_t seed = 1) {
  ParamValues p;
  p["replicas"] = json::Value(replicas);
  p["sweeps"] = json::Value(sweeps);
  p["seed"] = json::Value(seed);
  p["partition"] = json::Value("");
  p["transitivity"] = json::Value(transitivity);
  return p;
}

// The run executes inside a private pool, so `threads` limits its parallel work whatever the rest
// of the test program uses. The default budget is roomy enough that it does not limit the small
// graphs here.
core::Result<AnalysisResult> run_null(GraphView const& view, ParamValues params, std::uint64_t budget = 1ull << 32,
                                      std::size_t threads = 8) {
  testing::AdapterCall call;
  call.params = std::move(params);
  call.budget = core::MemoryBudget(budget);
  core::PrivatePool pool(threads);
  return pool.run([&] { return call(&run_null_model, view); });
}

TEST(NullModel, ReplicaCountsAndSweeps) {
  auto const g = testing::random_graph(80, 500, 21);
  auto const view = testing::full_view(g);
  struct Case {
    std::uint64_t replicas;
    double sweeps;
    bool spread;  // whether replicas may differ from the observed graph
  };
  // The cases cover no replicas, a single one, several that are never rewired, and several that
  // are. Two conditions are needed for a spread: at least two replicas and a nonzero number of
  // sweeps.
  for (auto c : {Case{0, 2, false}, Case{1, 2, true}, Case{4, 0, false}, Case{5, 2, true}}) {
    SCOPED_TRACE(c.replicas);
    auto r = run_null(view, null_params(c.replicas, c.sweeps));
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(r->meta.direction, "directed (in/out-degrees preserved)");
    auto const rows = testing::table_numbers(*r, "replicas");
    ASSERT_EQ(rows.size(), c.replicas);
    auto const* table = testing::find_table(*r, "replicas");
    EXPECT_EQ(table->columns.front(), "replica");
    EXPECT_EQ(table->columns[1], "reciprocity");
    EXPECT_EQ(table->columns[2], "degree_assortativity");
    for (auto const& [name, stat] : r->meta.stats) {
      // A statistic may come without a null summary, as an undefined rich-club density does, so
      // those are passed over.
      if (!stat.null) continue;
      EXPECT_EQ(stat.null->model, "directed degree-preserving double edge swaps");
      EXPECT_EQ(stat.null->replicas, c.replicas);
      // One replica has no sample deviation, and unswapped replicas are all alike; both report sd
      // 0 and leave z undefined.
      if (c.replicas < 2 || !c.spread) {
        EXPECT_EQ(stat.null->sd, 0) << name;
        EXPECT_TRUE(std::isnan(stat.null->z)) << name;
      }
      // Zero sweeps leave each replica equal to the observed graph, so the mean must match
      // exactly, not just closely. A NaN statistic is left out since it would not equal itself.
      if (c.sweeps == 0 && c.replicas > 0 && !std::isnan(stat.value)) {
        EXPECT_EQ(stat.null->mean, stat.value) << name;
        EXPECT_TRUE(std::isnan(stat.null->z)) << name;
      }
      if (c.replicas == 0) {
        EXPECT_EQ(stat.null->mean, 0);
      }
    }
    // Swaps keep in- and out-degrees but not the number of reciprocated pairs, so reciprocity is a
    // statistic that has to vary between rewired replicas.
    if (c.spread && c.replicas >= 2) {
      EXPECT_GT(r->meta.stats.at("reciprocity").null->sd, 0);
    }
  }
}

TEST(NullModel, UndirectedViewAndRichClubNotes) {
  // A star of 200 leaves: the 99th-percentile degree 1 leaves only the hub
  // above it, and the 99.9th (200) none.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> star;
  for (std::uint32_t v = 1; v <= 200; ++v) star.emplace_back(0, v);
  auto const g = testing::make_graph(201, star, false);
  auto r = run_null(testing::full_view(g), null_params(2, 1));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->meta.direction, "undirected (degrees preserved)");
  // Reciprocity says nothing about an undirected graph, so the run leaves it out instead of
  // reporting a constant.
  EXPECT_FALSE(r->meta.stats.contains("reciprocity"));
  EXPECT_EQ(r->meta.stats.at("degree_assortativity").null->model, "degree-preserving double edge swaps");
  // An undefined density keeps its entry with a NaN value and no null summary, and the summary
  // explains it under the same name.
  for (auto const& [name, text] :
       {std::pair{"rich_club_k1", "undefined: 1 node(s) above degree 1; a density needs two"},
        std::pair{"rich_club_k200", "undefined: 0 node(s) above degree 200; a density needs two"}}) {
    auto const& stat = r->meta.stats.at(name);
    EXPECT_TRUE(std::isnan(stat.value));
    EXPECT_FALSE(stat.null.has_value());
    EXPECT_EQ(*r->meta.summary.find(name)->as_string(), text);
  }
  EXPECT_EQ(*r->meta.summary.find("dropped")->as_string(), "parallel edges and self-loops");
  EXPECT_EQ(*r->meta.summary.find("simple_edges")->as_unsigned(), 200u);
  // The two columns are the replica number and degree assortativity: undefined rich-club
  // statistics get no column.
  EXPECT_EQ(testing::find_table(*r, "replicas")->columns.size(), 2u);

  // Isolated nodes only: no threshold, no rich-club statistic or note.
  auto const empty = testing::make_graph(50, {}, false);
  auto e = run_null(testing::full_view(empty), null_params(1, 1));
  ASSERT_TRUE(e.has_value());
  // Assortativity stays listed even with no edges to measure, with NaN as its value.
  EXPECT_EQ(e->meta.stats.size(), 1u);
  EXPECT_TRUE(std::isnan(e->meta.stats.at("degree_assortativity").value));

  // Equal quantiles give one statistic: 9,900 ring nodes of degree 2, 24
  // 4-cliques (degree 3) and a 5-clique (degree 4): both quantiles fall on
  // degree 3, with the five nodes above it.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  // The counts place the quantiles: 9,900 of 10,001 nodes is 98.99%, just short of the 99th
  // percentile, and 9,996 is 99.95%, just past the 99.9th. Changing any group's size can move a
  // quantile to another degree. The modulo closes the ring.
  for (std::uint32_t v = 0; v < 9900; ++v) edges.emplace_back(v, (v + 1) % 9900);
  auto clique = [&](std::uint32_t first, std::uint32_t size) {
    for (std::uint32_t a = first; a < first + size; ++a)
      for (std::uint32_t b = a + 1; b < first + size; ++b) edges.emplace_back(a, b);
  };
  // The 4-cliques take ids 9900 to 9995 and the 5-clique 9996 to 10000, so no group shares a node
  // and the degrees stay as planned.
  for (std::uint32_t c = 0; c < 24; ++c) clique(9900 + 4 * c, 4);
  clique(9996, 5);
  auto const rc = testing::make_graph(10001, edges, false);
  // With zero replicas the observed statistics are still computed, and the table has its columns
  // but no rows.
  auto q = run_null(testing::full_view(rc), null_params(0, 1));
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(testing::find_table(*q, "replicas")->columns,
            (std::vector<std::string>{"replica", "degree_assortativity", "rich_club_k3"}));
  // The five nodes above degree 3 are the 5-clique, with all 10 of their 10 possible links.
  EXPECT_NEAR(q->meta.stats.at("rich_club_k3").value, 1.0, 1e-12);
}

TEST(NullModel, ConcurrencyFollowsTheBudgetAndValuesDoNot) {
  auto const g = testing::random_graph(100, 800, 5);
  auto const view = testing::full_view(g);
  // The budget follows the simplified edge count, which can be lower than the 800 requested once
  // parallel edges and loops are dropped.
  auto const m = build_simple_edge_list(view).pairs.size();
  // What one replica reserves: 40 per edge, or 64 per edge plus 16 per node with triangle
  // counting. These mirror the run's own accounting and must change along with it.
  std::uint64_t const plain = 40 * m, with_triangles = 64 * m + 16 * 100;
  // Room for the replicas' values, reserved apart.
  std::uint64_t const slack = 4096;
  struct Case {
    bool transitivity;
    std::uint64_t budget;
    std::uint64_t concurrent;
  };
  std::uint64_t const threads = test::pool_threads(8);
  // One reference per transitivity setting, as that setting changes the table's columns. The roomy
  // case comes first for each and fills it; the tighter ones must match it exactly.
  std::optional<std::vector<std::vector<double>>> reference[2];
  // A budget of two and a half replicas admits two: the half left over holds the values but no
  // third replica.
  for (auto c : {Case{false, 1ull << 32, 6}, Case{false, 2 * plain + plain / 2, 2}, Case{false, plain + slack, 1},
                 Case{true, 1ull << 32, 6}, Case{true, 3 * with_triangles + slack, 3},
                 Case{true, with_triangles + slack, 1}}) {
    SCOPED_TRACE(c.budget);
    auto r = run_null(view, null_params(6, 3, c.transitivity), c.budget);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    // The replicas that run at once are the fewest of the replicas, the pool's
    // threads and what the budget holds: the threads are as many as the
    // machine or ORBEL_THREADS gives the test.
    EXPECT_EQ(*r->meta.summary.find("concurrent_replicas")->as_unsigned(), std::min(c.concurrent, threads));
    auto rows = testing::table_numbers(*r, "replicas");
    auto& ref = reference[c.transitivity];
    if (!ref) ref = rows;
    else EXPECT_EQ(rows, *ref);
  }
  // One unit less than a single replica needs is refused outright, since the run cannot go below
  // one at a time.
  for (auto [transitivity, budget] : {std::pair{false, plain - 1}, std::pair{true, with_triangles - 1}}) {
    auto refused = run_null(view, null_params(6, 3, transitivity), budget);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::AdmissionRefused);
    EXPECT_NE(refused.error().display().find("null-model replicas"), std::string::npos);
  }
  // One thread gives the same replicas as eight.
  // A replica count beyond any budget is refused before anything runs.
  auto huge = run_null(view, null_params(4000000000ull, 3), 1ull << 32);
  ASSERT_FALSE(huge.has_value());
  // This wording differs from the refusals above, which shows that the reservation for the values
  // failed and not the one for a replica's working memory.
  EXPECT_NE(huge.error().display().find("null-model replica values"), std::string::npos);

  auto one = run_null(view, null_params(6, 3, true), 1ull << 32, 1);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(*one->meta.summary.find("concurrent_replicas")->as_unsigned(), 1u);
  // Relies on the loop above having filled the reference for transitivity.
  EXPECT_EQ(testing::table_numbers(*one, "replicas"), *reference[1]);
}

TEST(NullModel, CancelledRunStoresNothing) {
  auto const g = testing::random_graph(50, 300, 2);
  testing::AdapterCall call;
  call.params = null_params(3, 1);
  // The flag is set before the call, so the run has to notice it by itself and return the
  // cancellation as its error.
  call.cancel();
  auto r = call(&run_null_model, testing::full_view(g));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), core::CoreError::Kind::Cancelled);
}

using NullRuns = testing::RegistryRunTest;

TEST_F(NullRuns, PartitionFromAStoredResult) {
  // Two triangles joined by one edge, grouped by triangle: Q = 2 (3/7 - 1/4).
  store::testing::SmallGraph g;
  g.directed = false;
  g.nodes = {"a", "b", "c", "d", "e", "f"};
  g.edges = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {2, 3}};
  auto ds = open(g);
  ASSERT_TRUE(ds);
  AnalysisResult groups = new_analysis_result("groups", "test", "none");
  // The hand-made result carries this dataset's id, tying the partition to the graph it labels.
  groups.meta.dataset_id = ds->manifest().dataset_id;
  add_result_column(groups, "community", ColumnEntity::Node, column_kind::Partition{2, 0}, "labels",
                    std::vector<std::uint32_t>{0, 0, 0, 7, 7, 7});
  ASSERT_TRUE(save_result(*ds, groups).has_value());
  // Stored so that `degree` exists below: its refusal must be about the kind of result, not about
  // a missing one.
  ASSERT_TRUE(run(*ds, "degree").has_value());

  // The partition is named as result/column. Each triangle holds 3 of the 7 edges and half of the
  // total degree, so Q is 5/14, about 0.357.
  auto r = run(*ds, "null", {{"partition", "groups/community"}, {"replicas", "2"}});
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_NEAR(r->meta.stats.at("modularity_groups_community").value, 2 * (3.0 / 7 - 0.25), 1e-12);
  EXPECT_TRUE(load_result_meta(*ds, "null").has_value());

  for (auto [text, message] :
       {std::pair{"degree", "validation error: `null` --param partition=degree: `degree` is not a partition"},
        std::pair{"nothing",
                  "validation error: `null` --param partition=nothing: no stored result `nothing`; run the analysis "
                  "that stores it first"}}) {
    auto refused = run(*ds, "null", {{"partition", text}});
    ASSERT_FALSE(refused.has_value()) << text;
    if (*message) {
      EXPECT_EQ(refused.error().display(), message);
    }
  }
}

}  // namespace
}  // namespace orbel::analysis
