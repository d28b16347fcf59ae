// The walk rankings and spectra through the registry's run path on bundles:
// stored and loaded back, requirement refusals, ppr's seeds, HITS within the
// groups of a stored partition, the tie-strength check of the weighted
// spectral runs and cancellation.

#include "analysis/rank_runs.hpp"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "analysis/result_fixture.hpp"
#include "analysis/result_store.hpp"
#include "analysis/run.hpp"
#include "core/progress.hpp"
#include "rank_fixture.hpp"

namespace orbel::analysis {
namespace {

using RankRuns = testing::RegistryRunTest;

TEST_F(RankRuns, EveryAnalysisIsStoredAndLoadsBack) {
  // a <-> b, b -> c, c -> d, d -> d.
  auto ds = open(testing::four_nodes());
  ASSERT_TRUE(ds);
  struct Case {
    char const* name;
    std::vector<ParamText> params;
    char const* column;
  };
  // Only ppr is given a parameter, because it refuses to run without a seed.
  Case const cases[] = {
      {"pagerank", {}, "pagerank"},        {"ppr", {{"seeds", "a"}}, "ppr"}, {"hits", {}, "authority"},
      {"katz", {}, "katz"},                {"eigenvector", {}, "eigenvector"}, {"maglap", {}, "phase0"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(*ds, c.name, c.params);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    // This reads back from the dataset what the run has just stored, under the analysis's own
    // name. The comparison below is exact, so storing must not round a double.
    auto loaded = load_result_column(*ds, c.name, c.column);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    EXPECT_EQ(loaded->meta.analysis, c.name);
    EXPECT_EQ(loaded->values, ColumnValues(testing::column_of<double>(*r, c.column)));
  }
  // PageRank sums to 1; its residuals are stored in the summary.
  auto meta = load_result_meta(*ds, "pagerank");
  ASSERT_TRUE(meta.has_value());
  ASSERT_NE(meta->summary.find("residuals"), nullptr);
}

// Every iterative analysis that stops at its cap says what a user can do; a
// converged run says nothing of the kind.
TEST_F(RankRuns, RunsStoppedAtTheIterationCapSayWhatToDo) {
  auto ds = open(testing::cliques(2, 5));
  ASSERT_TRUE(ds);
  struct Case {
    std::string analysis;
    std::string tolerance;  // its default, as the note prints it
  } const cases[] = {{"pagerank", "1e-08"}, {"katz", "1e-09"}, {"eigenvector", "1e-09"}};
  for (auto const& c : cases) {
    // A run that hits its cap still succeeds and returns its values. What marks it is the status
    // NotConverged and the note in its summary, not an error.
    auto capped = run(*ds, c.analysis, {{"max_iterations", "1"}});
    ASSERT_TRUE(capped.has_value()) << c.analysis << ": " << capped.error().display();
    ASSERT_TRUE(std::holds_alternative<result_status::NotConverged>(capped->meta.status)) << c.analysis;
    auto const* note = capped->meta.summary.find("note");
    ASSERT_NE(note, nullptr) << c.analysis;
    auto const& text = *note->as_string();
    // Only the two ends of the note are pinned. The change printed between them depends on the
    // analysis and the graph.
    EXPECT_TRUE(text.starts_with("stopped at the iteration cap (1) with change ")) << text;
    EXPECT_TRUE(text.ends_with(": raise `max_iterations` or loosen `tolerance` (" + c.tolerance +
                               ") for a converged result"))
        << text;

    auto converged = run(*ds, c.analysis);
    ASSERT_TRUE(converged.has_value()) << c.analysis;
    EXPECT_TRUE(std::holds_alternative<result_status::Completed>(converged->meta.status)) << c.analysis;
    EXPECT_EQ(converged->meta.summary.find("note"), nullptr) << c.analysis;
  }
  // No cap to raise, no note.
  EXPECT_EQ(not_converged_note(result_status::NotConverged{0.5, 3}, {}), std::nullopt);
}

TEST_F(RankRuns, DirectedOnlyAnalysesAreRefusedOnUndirectedData) {
  auto ds = open(testing::four_nodes(false));
  ASSERT_TRUE(ds);
  for (std::string name : {"hits", "maglap"}) {
    auto r = run(*ds, name);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "unsupported: `" + name + "` needs a directed graph; this graph is undirected");
  }
  // Katz runs on the same dataset, so the refusals above come from what the analysis needs and not
  // from the data.
  EXPECT_TRUE(run(*ds, "katz").has_value());
}

TEST_F(RankRuns, PprSeeds) {
  auto ds = open(testing::four_nodes());
  ASSERT_TRUE(ds);
  // The list is split at commas, the blank before the second `a` is dropped and repeats are kept.
  // With three entries `a` starts with 2/3 of the mass and `b` with 1/3.
  auto r = run(*ds, "ppr", {{"seeds", "a, a,b"}});
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(*r->meta.summary.find("seeds"), json_value_list_of_texts(std::vector<std::string>{"a", "a", "b"}));
  auto top = testing::table_row_texts(*r, "top");
  ASSERT_FALSE(top.empty());
  // d keeps what reaches it: its only edge is its own loop.
  EXPECT_TRUE(top[0].starts_with("3|d|")) << top[0];
  // From a and b the mass follows b -> c and c -> d, so all four nodes are touched.
  EXPECT_EQ(testing::stat_of(*r, "touched"), 4);
  EXPECT_EQ(r->meta.direction, "forward (along edges)");

  struct Refusal {
    std::vector<ParamText> params;
    char const* error;
  };
  // Errors about seeds quote the whole --param text, while range errors name just the parameter
  // and its value. One unknown ID refuses the run even when the other seeds exist. Damping may be
  // 0 but not 1.
  Refusal const refusals[] = {
      {{}, "validation error: `ppr` --param seeds=null: ppr needs at least one seed"},
      {{{"seeds", "a,zz"}}, "validation error: `ppr` --param seeds=a,zz: unknown node ID `zz`"},
      {{{"seeds", "a"}, {"damping", "1"}}, "validation error: `damping` must be at least 0 and below 1, not `1`"},
      {{{"seeds", "a"}, {"damping", "-0.5"}}, "validation error: `damping` must be at least 0 and below 1, not `-0.5`"},
      {{{"seeds", "a"}, {"epsilon", "0"}}, "validation error: `epsilon` must be above 0, not `0`"},
      {{{"seeds", "a"}, {"hub_cap", "-1"}}, "validation error: `hub_cap` must be at least 1, not `-1`"},
  };
  for (auto const& c : refusals) {
    auto bad = run(*ds, "ppr", c.params);
    ASSERT_FALSE(bad.has_value()) << c.error;
    EXPECT_EQ(bad.error().display(), c.error);
  }
}

TEST_F(RankRuns, PprOnUndirectedDataIgnoresDirectionAndWhichColumnHoldsWhichEnd) {
  // The same undirected edges written both ways round; every run from seed
  // n0 must give the same vector, the exact personalised PageRank of the
  // undirected walk (power iteration here, to 1e-15).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> const edges = {{0, 1}, {1, 2}, {2, 0}, {2, 3},
                                                                      {3, 4}, {4, 5}, {5, 3}, {1, 4}};
  // Swapping exchanges the two ends of each edge and leaves the order of the edges and nodes
  // alone, so node numbers mean the same in both datasets.
  auto graph = [&](bool swapped) {
    store::testing::SmallGraph g;
    g.directed = false;
    g.nodes = {"n0", "n1", "n2", "n3", "n4", "n5"};
    for (auto [u, v] : edges) g.edges.emplace_back(swapped ? v : u, swapped ? u : v);
    return g;
  };
  auto as_written = open(graph(false), "written");
  auto swapped = open(graph(true), "swapped");
  ASSERT_TRUE(as_written && swapped);

  std::vector<double> degree(6, 0.0);
  // Each edge counts at both ends, giving the degrees 2, 3, 3, 3, 3, 2. None is 0, so the
  // divisions below are defined.
  for (auto [u, v] : edges) degree[u] += 1, degree[v] += 1;
  double const d = 0.85;
  std::vector<double> exact(6, 0.0);
  // Starting from zero, the vector holds a total mass of 1 − 0.85^k after k steps. After 400 steps
  // the missing part is about 6e-29, far below a double's rounding.
  for (int step = 0; step < 400; ++step) {
    std::vector<double> next(6, 0.0);
    // The restart mass goes to the seed alone. The first step gives n0 0.15; the second passes
    // 0.85 · 0.15 / 2 = 0.06375 to each of n1 and n2. It is assigned before the edge loop, which
    // adds to the same entry.
    next[0] = 1 - d;
    for (auto [u, v] : edges) {
      next[v] += d * exact[u] / degree[u];
      next[u] += d * exact[v] / degree[v];
    }
    // The old vector is replaced only after all the edges are done, so each step reads one
    // consistent state.
    exact = next;
  }

  std::optional<std::vector<double>> first;
  for (auto const* ds : {&as_written, &swapped}) {
    for (char const* direction : {"forward", "reverse"}) {
      // A node is left unpushed once its residual is within epsilon times its degree. The degrees
      // sum to 16, so at most about 1.6e-12 of the mass stays unassigned, well inside the 1e-10
      // allowed below.
      auto r = run(**ds, "ppr", {{"seeds", "n0"}, {"direction", direction}, {"epsilon", "1e-13"}});
      ASSERT_TRUE(r.has_value()) << r.error().display();
      EXPECT_EQ(r->meta.direction, "undirected (both ways)");
      auto const* note = r->meta.summary.find("note");
      ASSERT_TRUE(note && note->as_string());
      EXPECT_EQ(*note->as_string(), "undirected data: edges are walked both ways, `direction` is ignored");
      auto const scores = std::get<std::vector<double>>(r->values[0]);
      for (std::size_t v = 0; v < 6; ++v) EXPECT_NEAR(scores[v], exact[v], 1e-10) << direction << " " << v;
      // The first of the four runs becomes the reference for the other three, across both datasets
      // and both directions.
      if (!first) first = scores;
      EXPECT_EQ(scores, *first) << direction;  // bit for bit
    }
  }
}

TEST_F(RankRuns, HitsWithinTheGroupsOfAStoredPartition) {
  auto ds = open(testing::four_nodes());
  ASSERT_TRUE(ds);
  // Components of the transit core a, b, c: d belongs to no group.
  ASSERT_TRUE(run(*ds, "decompose").has_value());
  ASSERT_TRUE(run(*ds, "wcc", {}, "decompose/core").has_value());
  // PageRank is stored only for the refusal below, which needs a result that exists but holds
  // scores and not groups.
  ASSERT_TRUE(run(*ds, "pagerank").has_value());
  auto r = run(*ds, "hits", {{"within", "wcc/component"}});
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(r->meta.direction, "directed, within groups of `wcc/component`");
  for (auto const* column : {"authority", "hub"}) {
    // The group keeps a <-> b and b -> c. There b is the leading hub, and a and c share the
    // authority at about 1/√2 each, so the squares over the group sum to 1. Node d, outside every
    // group, must be exactly 0.
    auto v = testing::column_of<double>(*r, column);
    EXPECT_EQ(v[3], 0.0) << column;
    EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0, 1e-12) << column;
  }
  // Edge c -> d crosses out of the group: c is no hub.
  EXPECT_EQ(testing::column_of<double>(*r, "hub")[2], 0.0);

  struct Refusal {
    char const* within;
    char const* error;
  };
  // The cases are a stored result that is no partition, a column of a stored result that is none
  // either, and a name under which nothing is stored.
  Refusal const refusals[] = {
      {"pagerank", "validation error: `hits` --param within=pagerank: `pagerank` is not a node partition"},
      {"decompose/leaf_hub",
       "validation error: `hits` --param within=decompose/leaf_hub: `decompose/leaf_hub` is not a node partition"},
      {"nothing",
       "validation error: `hits` --param within=nothing: no stored result `nothing`; run the analysis that stores it "
       "first"},
  };
  for (auto const& c : refusals) {
    auto bad = run(*ds, "hits", {{"within", c.within}});
    ASSERT_FALSE(bad.has_value()) << c.within;
    EXPECT_EQ(bad.error().display(), c.error);
  }
  EXPECT_FALSE(run(*ds, "hits", {{"within", "nothing"}}).has_value());
}

TEST_F(RankRuns, CancelledRunsStoreNothing) {
  auto ds = open(testing::four_nodes());
  ASSERT_TRUE(ds);
  // The flag is set before the first run and stays set for all five, so each analysis has to look
  // at it at least once, even on four nodes. GoogleTest builds a new fixture for each test, so the
  // flag does not carry over.
  job_.cancel->store(true);
  for (std::string name : {"pagerank", "hits", "katz", "eigenvector", "maglap"}) {
    auto r = run(*ds, name);
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_TRUE(r.error().is(core::CoreError::Kind::Cancelled)) << name << ": " << r.error().display();
    EXPECT_FALSE(load_result_meta(*ds, name).has_value()) << name;
  }
}

TEST_F(RankRuns, CancelledMidRunStoresNothing) {
  auto ds = open(testing::four_nodes());
  ASSERT_TRUE(ds);
  // Tolerance 0 never converges, so each run iterates until the flag is seen.
  for (std::string name : {"pagerank", "hits", "eigenvector"}) {
    // The cancel flag of the previous turn is still set, so each turn needs a new job. It must be
    // in place before the thread starts, because the thread reads `job_` by reference.
    job_ = core::new_job_handle("test");
    // Ends the canceller's wait if the run returns without ever publishing a progress message;
    // otherwise the join below would hang.
    std::atomic<bool> returned{false};
    // Waiting for the first progress message makes the cancellation arrive after the run has begun
    // its work, unlike in the test above, where it is there from the start.
    std::thread canceller([&] {
      while (!returned && !core::progress_snapshot(job_.progress).message) std::this_thread::yield();
      job_.cancel->store(true);
    });
    // The cap is the largest 32-bit unsigned value, so the run does not end by reaching it in any
    // practical time.
    auto r = run(*ds, name, {{"tolerance", "0"}, {"max_iterations", "4294967295"}});
    returned = true;
    // The join comes before the assertions because a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable terminates the program.
    canceller.join();
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_TRUE(r.error().is(core::CoreError::Kind::Cancelled)) << name << ": " << r.error().display();
    EXPECT_FALSE(load_result_meta(*ds, name).has_value()) << name;
  }
}

TEST(RankWeights, WeightedSpectralRunsRefuseBadTieStrengths) {
  double const nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  struct Case {
    double bad;
    bool refused;
  };
  // Negative zero compares equal to 0 and so counts as non-negative.
  Case const cases[] = {{nan, true}, {-1.0, true}, {inf, true}, {-0.0, false}};
  for (auto fn : {&run_hits, &run_katz, &run_eigenvector}) {
    for (auto const& c : cases) {
      auto g = testing::make_graph(3, {{0, 1}, {1, 2}, {2, 0}, {0, 2}});
      // The last two edges both get the bad weight, and the error must name the first of them, row
      // 2, which runs from 2 to 0.
      g.weight = std::vector<float>{1.0f, 1.0f, static_cast<float>(c.bad), static_cast<float>(c.bad)};
      g.build();
      // The catalogue name is derived from the function pointer, with eigenvector as the fallback.
      // A function added to the loop needs its own branch here, or it would run with eigenvector's
      // parameters.
      auto r = testing::rank_call(fn == &run_hits ? "hits" : fn == &run_katz ? "katz" : "eigenvector",
                                  {{"weighted", "true"}})(fn, testing::full_view(g));
      // With −0.0 on the last two edges only 0 -> 1 -> 2 carries weight, which leaves no cycle,
      // and all three analyses must still return a result.
      if (!c.refused) {
        EXPECT_TRUE(r.has_value()) << r.error().display();
        continue;
      }
      ASSERT_FALSE(r.has_value()) << c.bad;
      // A NaN weight is reported as `missing`; the others print as numbers, such as -1 or inf.
      EXPECT_EQ(r.error().display(),
                fmt::format("validation error: edge row 2 (weight {}, from 2 to 0): tie strengths must be finite and non-negative",
                            std::isnan(c.bad) ? std::string("missing") : fmt::format("{}", c.bad)));
    }
  }
}

}  // namespace
}  // namespace orbel::analysis
