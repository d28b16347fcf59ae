// The Leiden analyses through the run path: result shapes, parameter
// refusals, warm starts, the resolution ladder, seed stability, memory
// admission and cancellation.

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "analysis/community_helpers.hpp"
#include "analysis/leiden_runs.hpp"
#include "analysis/result_store.hpp"
#include "analysis/run.hpp"
#include "result_fixture.hpp"

namespace orbel::analysis {
namespace {

// The tests run the registered analyses by name on small bundles whose communities are known in
// advance, then read back columns, stats, tables, summary notes and the stored files. Cliques make
// the expected labels exact, so partitions are compared label by label rather than by quality. The
// warm-start tests depend on order: a result must be stored in a bundle before another run can
// name it as a start. The budget and cancellation tests change the fixture's own budget_ and job_,
// which its runs use. X stands for a node without a community in expected labels.
constexpr std::uint32_t X = kNoCommunity;

using testing::cliques;

using LeidenRuns = testing::RegistryRunTest;

TEST_F(LeidenRuns, LeidenResult) {
  auto ds = open(cliques(3, 4));
  ASSERT_TRUE(ds);
  auto r = run(*ds, "leiden");
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(r->meta.algorithm, "parallel Leiden (modularity)");
  EXPECT_EQ(r->meta.direction, "symmetric projection (edge multiplicity as weight, loops dropped)");
  // Must hold before the next lines, which read column 0 and subtract 1 from an unsigned size.
  ASSERT_FALSE(r->meta.columns.empty());
  EXPECT_EQ(r->meta.columns[0].name, "community");
  auto const levels = static_cast<std::uint32_t>(r->meta.columns.size() - 1);
  // The partition kind carries the number of communities and the number of level columns that
  // follow.
  EXPECT_EQ(r->meta.columns[0].kind, ColumnKind(column_kind::Partition{3, levels}));
  // Equal sizes are numbered by their smallest node ID, in text order: n10
  // (third clique) comes before n4 (second).
  EXPECT_EQ(std::get<std::vector<std::uint32_t>>(r->values[0]),
            (std::vector<std::uint32_t>{0, 0, 0, 0, 2, 2, 2, 2, 1, 1, 1, 1}));
  for (std::uint32_t i = 0; i < levels; ++i) EXPECT_EQ(r->meta.columns[i + 1].name, "level" + std::to_string(i));
  for (auto const* stat : {"communities", "passes", "modularity", "coverage", "conductance_mean",
                           "conductance_median", "singletons", "largest_share", "disconnected"})
    EXPECT_TRUE(r->meta.stats.contains(stat)) << stat;
  // Together with the nine names above, the exact count shows that a default run adds neither
  // `modularity_gamma1` nor `cpm`.
  EXPECT_EQ(r->meta.stats.size(), 9u);
  EXPECT_EQ(r->meta.stats["communities"].value, 3.0);
  ASSERT_EQ(r->tables.size(), 1u);
  EXPECT_EQ(r->tables[0].columns, (std::vector<std::string>{"community", "size"}));
  EXPECT_EQ(r->tables[0].rows.size(), 3u);
  // A cold run with default parameters has nothing to remark on, so the summary stays null.
  EXPECT_TRUE(r->meta.summary.is_null());
  EXPECT_TRUE(load_result_meta(*ds, "leiden").has_value());

  struct Case {
    std::vector<ParamText> params;
    // Whether the stats `modularity_gamma1` and `cpm` are expected; absence is checked as strictly
    // as presence.
    bool gamma1, cpm;
  };
  // The last case gives no resolution: a CPM run reports Q at γ = 1 all the same.
  Case const cases[] = {
      {{{"resolution", "0.5"}}, true, false},
      {{{"objective", "cpm"}, {"resolution", "0.5"}}, true, true},
      {{{"objective", "cpm"}}, true, true},
  };
  for (auto const& c : cases) {
    auto q = run(*ds, "leiden", c.params);
    ASSERT_TRUE(q.has_value()) << q.error().display();
    EXPECT_EQ(q->meta.stats.contains("modularity_gamma1"), c.gamma1);
    EXPECT_EQ(q->meta.stats.contains("cpm"), c.cpm);
    EXPECT_EQ(q->meta.algorithm, c.cpm ? "parallel Leiden (CPM)" : "parallel Leiden (modularity)");
  }

  // CPM at 0.5 finds the three cliques, as the modularity run did: its Q at
  // γ = 1 is that run's modularity, and its note says which γ `modularity` has.
  auto cpm = run(*ds, "leiden", {{"objective", "cpm"}, {"resolution", "0.5"}});
  ASSERT_TRUE(cpm.has_value()) << cpm.error().display();
  EXPECT_EQ(std::get<std::vector<std::uint32_t>>(cpm->values[0]), std::get<std::vector<std::uint32_t>>(r->values[0]));
  EXPECT_DOUBLE_EQ(cpm->meta.stats["modularity_gamma1"].value, r->meta.stats["modularity"].value);
  // The labels are equal, but γ scales the expected-edges term of Q, so 0.5 and 1 give different
  // values for one partition.
  EXPECT_NE(cpm->meta.stats["modularity"].value, r->meta.stats["modularity"].value);
  auto const* note = cpm->meta.summary.find("note");
  // Stops the test before the note is dereferenced.
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(*note->as_string(),
            "`modularity` is Q at γ = 0.5, the CPM resolution; `modularity_gamma1` is Q at γ = 1");
}

// The stage of a run counts the passes as the driver reports them, so a
// long run does not show 0 passes throughout.
TEST(LeidenProgress, EachPassRaisesTheStageCount) {
  auto cell = core::new_progress_cell("leiden");
  core::set_progress_stage(cell, "Leiden passes");
  auto const progress = leiden_pass_progress(cell);
  progress("pass 1: 12 nodes, 8 moved, 4 communities");
  // The count rises by one per report; the node and community numbers in the message do not enter
  // it.
  EXPECT_EQ(core::progress_snapshot(cell).done, 1u);
  progress("pass 2: 4 nodes, 1 moved, 3 communities");
  auto const snap = core::progress_snapshot(cell);
  EXPECT_EQ(snap.done, 2u);
  // A report replaces the message but leaves the stage name as it was set.
  EXPECT_EQ(snap.stage, "Leiden passes");
  EXPECT_EQ(snap.message, std::optional<std::string>("pass 2: 4 nodes, 1 moved, 3 communities"));
}

TEST_F(LeidenRuns, RefusedParameters) {
  auto ds = open(cliques(2, 3));
  auto weighted = cliques(2, 3);
  weighted.weights.assign(weighted.edges.size(), 1.0);
  // A single bad row among weights of 1, so the refusals can be checked for naming that row, its
  // weight and its two end nodes.
  weighted.weights[4] = -1.0;
  auto dw = open(weighted, "weighted");
  ASSERT_TRUE(ds && dw);
  struct Case {
    store::Dataset const* ds;
    std::string_view analysis;
    std::vector<ParamText> params;
    // Empty where only the refusal is checked and not its wording.
    std::string message;
  };
  Case const cases[] = {
      {ds.get(), "leiden", {{"resolution", "inf"}}, "validation error: `resolution` takes a finite number, not `inf`"},
      {ds.get(), "leiden_stability", {{"resolution", "NaN"}}, "validation error: `resolution` takes a finite number, not `NaN`"},
      {ds.get(), "leiden", {{"weighted", "true"}},
       "validation error: `leiden` --param weighted=true: weighted=true needs a weight role; this dataset declares none"},
      {dw.get(), "leiden", {{"weighted", "true"}},
       "validation error: `leiden` --param weighted=true: edge row 4 (weight -1, between n3 and n4): tie strengths must be finite and non-negative"},
      {dw.get(), "leiden_ladder", {{"weighted", "true"}},
       "validation error: `leiden_ladder` --param weighted=true: edge row 4 (weight -1, between n3 and n4): tie strengths must be finite and non-negative"},
      {dw.get(), "leiden_stability", {{"weighted", "true"}},
       "validation error: `leiden_stability` --param weighted=true: edge row 4 (weight -1, between n3 and n4): tie strengths must be finite and non-negative"},
      {ds.get(), "leiden", {{"warm_start", "nothing"}}, ""},
  };
  for (auto const& c : cases) {
    auto r = run(*c.ds, c.analysis, c.params);
    ASSERT_FALSE(r.has_value()) << c.analysis;
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().display(), c.message) << c.analysis;
    }
  }
  // Refused runs must leave nothing in the bundle's results.
  EXPECT_TRUE(list_stored_results(ds->root(), std::nullopt).readable.empty());
  // Unweighted runs ignore the bad weight.
  EXPECT_TRUE(run(*dw, "leiden").has_value());
}

TEST_F(LeidenRuns, WarmStarts) {
  auto ds = open(cliques(2, 4));
  // An earlier bundle without n3 and n7 (matched by ID, not by row).
  auto earlier = cliques(2, 4);
  // Rows 3 and 7 keep their edges under other IDs. The old run still labels all eight rows, but n3
  // and n7 find no match and load as X; matching by row would have given them labels 0 and 1.
  earlier.nodes = {"n0", "n1", "n2", "x", "n4", "n5", "n6", "y"};
  auto old = open(earlier, "earlier");
  ASSERT_TRUE(ds && old);
  // Degree is stored so that naming it later is refused for its kind and not because the result is
  // absent.
  ASSERT_TRUE(run(*ds, "degree").has_value());
  ASSERT_TRUE(run(*ds, "leiden").has_value());
  ASSERT_TRUE(run(*old, "leiden").has_value());

  // Stored labels of every width and size, on a node column and an edge column.
  AnalysisResult stored = new_analysis_result("labels", "test", "none");
  stored.meta.dataset_id = ds->manifest().dataset_id;
  // Labels up to 2^32 − 2 are kept as they are; 2^32 − 1 and 2^40 load as X. The column therefore
  // loads as {4294967294, X, X, 0, 0, 0, 0, 0}.
  add_result_column(stored, "big", ColumnEntity::Node, column_kind::Partition{2, 0}, "u64 labels",
                    std::vector<std::uint64_t>{4294967294ull, 4294967295ull, 1ull << 40, 0, 0, 0, 0, 0});
  // A partition by kind, but on edges, so it cannot label nodes.
  add_result_column(stored, "edges", ColumnEntity::Edge, column_kind::Partition{1, 0}, "edge labels",
                    std::vector<std::uint32_t>(ds->edge_count(), 0));
  // A partition by kind and on nodes, but its values are floats; the declared kind alone is not
  // enough.
  add_result_column(stored, "floats", ColumnEntity::Node, column_kind::Partition{1, 0}, "float labels",
                    std::vector<double>(8, 0.0));
  ASSERT_TRUE(save_result(*ds, stored).has_value());

  auto const other = old->root().string();
  struct Case {
    std::string text;
    RequestOrigin origin;
    std::vector<std::uint32_t> labels;  // empty: refused with `message`
    std::string message;
  };
  // One text naming another bundle appears with three origins, and only the command line may use
  // it. A bare result name gives the same labels as naming its community column.
  std::vector<Case> const cases = {
      {"leiden", RequestOrigin::Agent, {0, 0, 0, 0, 1, 1, 1, 1}, ""},
      {"leiden/community", RequestOrigin::StoredFile, {0, 0, 0, 0, 1, 1, 1, 1}, ""},
      {other + ":leiden", RequestOrigin::CommandLine, {0, 0, 0, X, 1, 1, 1, X}, ""},
      {other + ":leiden", RequestOrigin::Agent, {},
       "validation error: a warm start from another bundle is accepted only on the command line"},
      {other + ":leiden", RequestOrigin::StoredFile, {},
       "validation error: a warm start from another bundle is accepted only on the command line"},
      {"degree", RequestOrigin::Agent, {}, "validation error: `degree` is not a partition"},
      {"labels/edges", RequestOrigin::Agent, {}, "validation error: `labels/edges` is not a partition"},
      {"labels/floats", RequestOrigin::Agent, {}, "validation error: `labels/floats` is not a partition"},
      {"labels/big", RequestOrigin::Agent, {4294967294u, X, X, 0, 0, 0, 0, 0}, ""},
  };
  for (auto const& c : cases) {
    auto labels = load_warm_start(*ds, c.text, c.origin);
    // Refused cases end here, before the labels are dereferenced.
    if (c.labels.empty()) {
      ASSERT_FALSE(labels.has_value()) << c.text;
      EXPECT_EQ(labels.error().display(), c.message) << c.text;
      continue;
    }
    ASSERT_TRUE(labels.has_value()) << c.text << ": " << labels.error().display();
    EXPECT_EQ(*labels, c.labels) << c.text;
  }

  // Through the analysis: the summary names the start, and stored labels
  // near 2^32 still give the cliques.
  for (auto const& text : {other + ":leiden", std::string("labels/big")}) {
    auto r = run(*ds, "leiden", {{"warm_start", text}});
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(*r->meta.summary.find("warm_start")->as_string(), text);
    EXPECT_EQ(*r->meta.summary.find("note")->as_string(), "started from the given partition (naive dynamic Leiden)");
    // The result is renumbered from 0, so the huge stored label does not show through, and the
    // nodes that started as X have joined their cliques.
    EXPECT_EQ(std::get<std::vector<std::uint32_t>>(r->values[0]),
              (std::vector<std::uint32_t>{0, 0, 0, 0, 1, 1, 1, 1}));
  }
  auto agent = run(*ds, "leiden", {{"warm_start", other + ":leiden"}}, {}, RequestOrigin::Agent);
  ASSERT_FALSE(agent.has_value());
  // The refusal given to an agent must not repeat the path of the other bundle.
  EXPECT_EQ(agent.error().display().find(other), std::string::npos);
}

// A start that labels none of this graph's nodes is a cold start: the note
// says so instead of claiming the given partition, and the labels are a cold
// run's.
TEST_F(LeidenRuns, AWarmStartMatchingNoNodeSaysItStartedCold) {
  auto ds = open(cliques(3, 4));
  auto elsewhere = cliques(3, 4);
  // The graph keeps its shape and only the IDs change, so the stranger's run stores proper labels
  // that match nobody here.
  for (auto& id : elsewhere.nodes) id = "other-" + id;
  auto stranger = open(elsewhere, "stranger");
  ASSERT_TRUE(ds && stranger);
  ASSERT_TRUE(run(*stranger, "leiden").has_value());
  // The baseline that both useless starts must reproduce.
  auto cold = run(*ds, "leiden");
  ASSERT_TRUE(cold.has_value()) << cold.error().display();

  // Stored labels that leave every node unassigned, in this bundle.
  AnalysisResult unlabelled = new_analysis_result("unlabelled", "test", "none");
  unlabelled.meta.dataset_id = ds->manifest().dataset_id;
  // Zero communities and X for all nodes: the IDs match this time, but there is no label to start
  // from, which is why the two notes differ.
  add_result_column(unlabelled, "group", ColumnEntity::Node, column_kind::Partition{0, 0}, "no labels",
                    std::vector<std::uint32_t>(ds->node_count(), X));
  ASSERT_TRUE(save_result(*ds, unlabelled).has_value());

  auto const other = stranger->root().string() + ":leiden";
  struct Case {
    std::string text, note;
  };
  std::vector<Case> const cases = {
      {other, "no node ID of `" + other + "` is a node of this graph: started cold, from singletons"},
      {"unlabelled/group", "`unlabelled/group` labels no node of this graph: started cold, from singletons"},
  };
  for (auto const& c : cases) {
    // The command-line origin is needed because the first case names another bundle.
    auto r = run(*ds, "leiden", {{"warm_start", c.text}}, {}, RequestOrigin::CommandLine);
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().display();
    EXPECT_EQ(r->meta.summary.find("warm_start"), nullptr) << c.text << ": no warm start was used";
    ASSERT_NE(r->meta.summary.find("note"), nullptr) << c.text;
    EXPECT_EQ(*r->meta.summary.find("note")->as_string(), c.note);
    EXPECT_EQ(r->values[0], cold->values[0]) << c.text;
  }
}

TEST_F(LeidenRuns, LadderResolutions) {
  auto ds = open(cliques(3, 4));
  ASSERT_TRUE(ds);
  struct Case {
    std::string text;
    std::vector<std::string> columns;  // empty: refused with `bad`
    std::string bad;
  };
  // Accepted values come out ascending and without repeats: `1, 0.5 ,1` gives 0.5 then 1, with the
  // spaces ignored. A refusal quotes the entry as written, so ` inf` keeps its space and an empty
  // entry shows as an empty pair of backticks. 1e300 and 1e-300 are finite but still refused.
  Case const cases[] = {
      {"0.25,0.5,1,2,4,8", {"gamma_0.25", "gamma_0.5", "gamma_1", "gamma_2", "gamma_4", "gamma_8"}, ""},
      {"1, 0.5 ,1", {"gamma_0.5", "gamma_1"}, ""},
      {"0.00001", {"gamma_0.00001"}, ""},
      {"0.5,word", {}, "word"},
      {"1,,2", {}, ""},
      {"1,", {}, ""},
      {"", {}, ""},
      {"1, inf", {}, " inf"},
      {"1e300", {}, "1e300"},
      {"1e-300", {}, "1e-300"},
  };
  for (auto const& c : cases) {
    auto r = run(*ds, "leiden_ladder", {{"resolutions", c.text}});
    if (c.columns.empty()) {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error().display(), "validation error: `leiden_ladder` --param resolutions=" + c.text + ": `" + c.bad +
                                         "` is not a resolution")
          << c.text;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().display();
    EXPECT_EQ(column_names(*r), c.columns) << c.text;
    // A value named twice runs once, and the note says so.
    auto const* note = r->meta.summary.find("note");
    if (c.text == "1, 0.5 ,1") {
      ASSERT_NE(note, nullptr);
      EXPECT_EQ(*note->as_string(), "`resolutions` names 3 values, 1 of them more than once: each value ran once, 2 rungs");
    } else {
      EXPECT_EQ(note, nullptr) << c.text;
    }
    ASSERT_EQ(r->tables.size(), 1u);
    auto const& table = r->tables[0];
    EXPECT_EQ(table.columns, (std::vector<std::string>{"gamma", "communities", "quality_at_gamma", "modularity",
                                                       "coverage", "nmi_to_previous"}));
    // One row per rung, in the order of the columns.
    ASSERT_EQ(table.rows.size(), c.columns.size());
    // Cell 5 is `nmi_to_previous`; the first rung has no previous one, so it is null there and a
    // number in later rows.
    EXPECT_TRUE(table.rows[0][5].is_null());
    for (std::size_t i = 1; i < table.rows.size(); ++i) EXPECT_TRUE(table.rows[i][5].is_number());
    // In a ladder the second field is the rung's index: with six resolutions the last column has
    // 5. The first field must agree with the community count in the last table row.
    EXPECT_EQ(r->meta.columns.back().kind,
              ColumnKind(column_kind::Partition{*table.rows.back()[1].as_unsigned(),
                                                static_cast<std::uint32_t>(c.columns.size() - 1)}));
  }
  auto r = run(*ds, "leiden_ladder", {{"resolutions", "1"}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->meta.columns[0].description, "communities at resolution γ = 1");
  EXPECT_TRUE(r->meta.stats.empty());
  // The text is plain decimal without an exponent, as it becomes part of column names such as
  // gamma_0.00001.
  EXPECT_EQ(gamma_text(0.1), "0.1");
  EXPECT_EQ(gamma_text(1e20), "100000000000000000000");
}

TEST_F(LeidenRuns, StabilityRuns) {
  auto ds = open(cliques(3, 4));
  ASSERT_TRUE(ds);
  for (auto runs : {"0", "1", "2"}) {
    auto r = run(*ds, "leiden_stability", {{"runs", runs}});
    ASSERT_TRUE(r.has_value()) << r.error().display();
    ASSERT_EQ(r->tables.size(), 1u);
    // The table is the square matrix of NMI between runs, so two columns show that 0 and 1 were
    // raised to 2.
    EXPECT_EQ(r->tables[0].columns, (std::vector<std::string>{"run0", "run1"})) << runs;
    // Identical runs: every NMI 1, the later run is the medoid, all stable.
    EXPECT_EQ(r->meta.stats["mean_nmi"].value, 1.0);
    EXPECT_EQ(r->meta.stats["min_nmi"].value, 1.0);
    EXPECT_EQ(r->meta.stats["medoid_run"].value, 1.0);
    EXPECT_EQ(r->meta.stats["unstable_share"].value, 0.0);
    // One value for each of the 12 nodes; 1.0 throughout because the runs agree on all of them.
    EXPECT_EQ(std::get<std::vector<double>>(r->values[1]), std::vector<double>(12, 1.0));
    EXPECT_TRUE(r->meta.stats.contains("consensus_modularity"));
    EXPECT_EQ(r->meta.stats.size(), 11u);
    // Fewer than two runs run as two, and the note says so.
    auto const* note = r->meta.summary.find("note");
    // The loop variable is a char pointer, so it is wrapped to compare the text and not the
    // address.
    if (std::string_view(runs) == "2") {
      EXPECT_EQ(note, nullptr);
    } else {
      ASSERT_NE(note, nullptr) << runs;
      EXPECT_EQ(*note->as_string(), fmt::format("`runs={}` is below 2: ran with 2", runs));
    }
  }
  auto five = run(*ds, "leiden_stability", {{"runs", "5"}});
  ASSERT_TRUE(five.has_value());
  // All five runs agree and tie as medoid; the tie goes to the last, index 4.
  EXPECT_EQ(five->meta.stats["medoid_run"].value, 4.0);
  EXPECT_EQ(five->tables[0].rows.size(), 5u);

  // A seed of 2^64 − 1: the second run has seed 0 and, with equal row sums,
  // is the consensus.
  auto random = store::testing::SmallGraph{};
  random.directed = false;
  for (int v = 0; v < 60; ++v) random.nodes.push_back("r" + std::to_string(v));
  std::uint64_t x = 12345;
  for (int e = 0; e < 150; ++e) {
    // A fixed start value and unsigned arithmetic that wraps modulo 2^64 give the same 150 edges
    // on every platform.
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    // The remainder keeps both ends within the 60 nodes; loops and repeated edges may occur.
    random.edges.emplace_back(static_cast<std::uint32_t>((x >> 33) % 60), static_cast<std::uint32_t>((x >> 17) % 60));
  }
  auto rd = open(random, "random");
  ASSERT_TRUE(rd);
  // With two runs each row of the symmetric NMI matrix sums to 1 plus the same value, so the tie
  // picks the second run. Its seed is 2^64 − 1 plus 1, which wraps to 0, so its labels must equal
  // those of a plain run with seed 0.
  auto wrap = run_with(*rd, "leiden_stability", {{"runs", json::Value(std::uint64_t{2})},
                                                 {"seed", json::Value(std::numeric_limits<std::uint64_t>::max())}});
  ASSERT_TRUE(wrap.has_value()) << wrap.error().display();
  auto zero = run(*rd, "leiden", {{"seed", "0"}});
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(wrap->values[0], zero->values[0]);
}

TEST_F(LeidenRuns, BudgetTooSmall) {
  auto ds = open(cliques(2, 4));
  ASSERT_TRUE(ds);
  // Set after the bundle is open, so the limit meets the runs and not the import. The rungs alone
  // take 6 × 8 × 4 = 192 bytes, above the 100 allowed.
  budget_ = core::MemoryBudget(100);
  auto ladder = run(*ds, "leiden_ladder");  // 6 rungs × 8 nodes × 4 bytes
  ASSERT_FALSE(ladder.has_value());
  EXPECT_TRUE(ladder.error().is(core::CoreError::Kind::AdmissionRefused));
  EXPECT_TRUE(ladder.error().text().starts_with("`leiden_ladder` --param resolutions=0.25,0.5,1,2,4,8: Leiden ladder rungs needs ")) << ladder.error().text();
  // The largest count a parameter can hold must be turned down by admission before the runs are
  // attempted.
  auto stability =
      run_with(*ds, "leiden_stability", {{"runs", json::Value(std::numeric_limits<std::uint64_t>::max())}});
  ASSERT_FALSE(stability.has_value());
  EXPECT_TRUE(stability.error().text().starts_with("Leiden stability runs needs ")) << stability.error().text();
}

TEST_F(LeidenRuns, CancelledLadderStoresNothing) {
  // 4,800 nodes and 40 rungs keep the ladder busy long enough for the watcher to see a rung in
  // progress.
  auto ds = open(cliques(400, 12));
  ASSERT_TRUE(ds);
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    while (!done.load()) {
      // Cancelling waits for a rung's stage name, so the run is stopped midway and not before it
      // has begun.
      if (core::progress_snapshot(job_.progress).stage.starts_with("γ = ")) {
        core::cancel_job(job_);
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  std::string many;
  // Forty values from 0.1 to 4.0, with a comma before all but the first, since an empty entry
  // would be refused.
  for (int i = 1; i <= 40; ++i) many += (i > 1 ? "," : "") + std::to_string(i * 0.1);
  auto r = run(*ds, "leiden_ladder", {{"resolutions", many}});
  // Must come before the join: if the watcher never saw a rung, this flag is what ends its loop.
  done.store(true);
  watcher.join();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(core::CoreError::Kind::Cancelled));
  // Rungs finished before the cancellation are not stored either.
  EXPECT_FALSE(load_result_meta(*ds, "leiden_ladder").has_value());
}

TEST_F(LeidenRuns, SizesTables) {
  // wcc and scc store the table they always stored.
  auto ds = open(testing::four_nodes());
  ASSERT_TRUE(ds);
  // Spells out the indentation of the stored JSON, because the file is compared character by
  // character.
  auto const row = [](int group, int size) {
    return "      [\n        " + std::to_string(group) + ",\n        " + std::to_string(size) + "\n      ]";
  };
  auto const table = [](std::string rows) {
    return "[\n  {\n    \"name\": \"sizes\",\n    \"columns\": [\n      \"group\",\n      \"size\"\n    ],\n"
           "    \"rows\": [\n" + rows + "\n    ]\n  }\n]";
  };
  struct Case {
    std::string_view name;
    std::string tables;
  };
  // The four nodes form one weak component of 4 and strong components of 2, 1 and 1, listed from
  // the largest.
  Case const cases[] = {
      {"wcc", table(row(0, 4))},
      {"scc", table(row(0, 2) + ",\n" + row(1, 1) + ",\n" + row(2, 1))},
  };
  for (auto const& c : cases) {
    ASSERT_TRUE(run(*ds, c.name).has_value());
    // Binary mode keeps line endings as they are on disk, which an exact comparison needs.
    std::ifstream in(results_folder(ds->root()) / c.name / "tables.json", std::ios::binary);
    // The parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string const text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, c.tables) << c.name;
  }
  // At most 1,000 rows.
  auto big = group_sizes_table(std::vector<std::uint64_t>(1500, 1), "community");
  // 1,500 groups of size 1 are cut to the first 1,000 rows.
  EXPECT_EQ(big.rows.size(), 1000u);
  EXPECT_EQ(big.columns, (std::vector<std::string>{"community", "size"}));
}

}  // namespace
}  // namespace orbel::analysis
