// The peeling analyses through the registry's run path on bundles: stored
// and loaded back, the requirement refusal of klcore, and a scope taken from
// decompose's "core" mask; and their results on one thread and on many.

#include "analysis/peeling_runs.hpp"

#include <gtest/gtest.h>

#include "analysis/result_fixture.hpp"
#include "analysis/result_store.hpp"
#include "analysis/run.hpp"
#include "core/pool.hpp"
#include "run_fixture.hpp"
#include "structure_fixtures.hpp"

namespace orbel::analysis {
namespace {

using PeelingRuns = testing::RegistryRunTest;

TEST_F(PeelingRuns, EveryAnalysisIsStoredAndLoadsBack) {
  // a <-> b, b -> c, c -> d, d -> d.
  auto ds = open(testing::four_nodes());
  ASSERT_TRUE(ds);
  struct Case {
    char const* name;
    char const* column;
    ColumnValues values;
  };
  Case const cases[] = {
      {"cores", "core", std::vector<std::int64_t>{1, 1, 1, 1}},
      {"klcore", "member", std::vector<std::uint8_t>{0, 0, 0, 0}},
      {"densest", "densest", std::vector<std::uint8_t>{1, 1, 1, 1}},
      {"decompose", "role", std::vector<std::uint8_t>{3, 3, 3, 2}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(*ds, c.name);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    auto loaded = load_result_column(*ds, c.name, c.column);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    EXPECT_EQ(loaded->values, c.values);
    EXPECT_EQ(loaded->meta.analysis, c.name);
  }
  // decompose names its hubs by their external IDs: b holds a, c holds d.
  auto tables = load_result_tables(*ds, "decompose");
  ASSERT_TRUE(tables.has_value());
  AnalysisResult stored;
  stored.tables = std::move(*tables);
  EXPECT_EQ(testing::table_row_texts(stored, "leaf_hubs"), (std::vector<std::string>{"1|b|1", "2|c|1"}));
}

TEST_F(PeelingRuns, KlcoreRefusesAnUndirectedDatasetBeforeItsRun) {
  auto ds = open(testing::four_nodes(false));
  ASSERT_TRUE(ds);
  auto r = run(*ds, "klcore");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "unsupported: `klcore` needs a directed graph; this graph is undirected");
}

TEST_F(PeelingRuns, DecomposeCoreScopesTheNextRun) {
  auto ds = open(testing::four_nodes());
  ASSERT_TRUE(ds);
  ASSERT_TRUE(run(*ds, "decompose").has_value());
  // The transit core is a, b, c (d only receives); on it the projection is the path a - b - c.
  auto r = run(*ds, "cores", {}, "decompose/core");
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(r->meta.scope, "decompose/core");
  auto loaded = load_result_column(*ds, "cores", "onion");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_EQ(loaded->values, ColumnValues(std::vector<std::int64_t>{1, 2, 1, -1}));
}

TEST(PeelingThreads, OneAndManyThreadsGiveTheSameResult) {
  auto g = testing::random_graph(300, 1500, 7);
  std::vector<std::uint32_t> keep;
  for (std::uint32_t v = 0; v < g.n; v += 1 + v % 3) keep.push_back(v);
  auto const view = testing::scoped_view(g, keep);  // the projection is built, in parallel
  testing::AdapterCall call;
  call.params["connector_max_degree"] = json::Value(std::uint64_t{64});
  call.params["k"] = call.params["l"] = json::Value(std::uint64_t{1});
  call.params["frontier_k"] = json::Value(std::uint64_t{8});
  call.params["passes"] = json::Value(std::uint64_t{3});
  call.params["directed"] = json::Value(true);
  for (auto fn : {&run_cores, &run_klcore, &run_densest, &run_decompose}) {
    core::PrivatePool one(1), many(4);
    auto a = one.run([&] { return call(fn, view); });
    auto b = many.run([&] { return call(fn, view); });
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->meta.name, b->meta.name);
    EXPECT_EQ(a->values, b->values) << a->meta.name;
    EXPECT_EQ(a->meta.stats, b->meta.stats) << a->meta.name;
    EXPECT_EQ(a->tables, b->tables) << a->meta.name;
    EXPECT_EQ(a->meta.summary, b->meta.summary) << a->meta.name;
  }
}

}  // namespace
}  // namespace orbel::analysis
