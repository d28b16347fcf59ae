// The louvain, infomap, roles and mixing analyses through the run path on
// small bundles: result shapes, parameter refusals, memory admission, the
// comparison with a stored leiden partition and the default groupings.

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "analysis/community_helpers.hpp"
#include "analysis/group_runs.hpp"
#include "analysis/mixing.hpp"
#include "analysis/result_store.hpp"
#include "analysis/run.hpp"
#include "result_fixture.hpp"
#include "run_fixture.hpp"

namespace orbel::analysis {
namespace {

using testing::cliques;
using testing::column_of;
using testing::stat_of;
using testing::table_row_texts;
using Names = std::vector<std::string>;

// Adds group-specific helpers to the registry fixture. The tests change the inherited budget_ and
// job_ in place, and every later run in the same test sees the change, so the order of steps
// within a test matters.
class GroupRuns : public testing::RegistryRunTest {
 protected:
  // Returns the names in the container's own order, which the expected lists below follow
  // alphabetically. A new statistic has to be put in its sorted place there.
  static Names stat_names(AnalysisResult const& r) {
    Names names;
    for (auto const& [name, stat] : r.meta.stats) names.push_back(name);
    return names;
  }
  // A star around node 0 (group x) over y = {1, 2, 3} and z = {4, 5, 6},
  // stored as "teams" by the tests that use it.
  static store::testing::SmallGraph star_of_teams() {
    // Every edge touches node 0, so no edge joins two nodes of y or of z, nor one of y with one of
    // z. The expected matrices rely on that.
    store::testing::SmallGraph g;
    g.directed = false;
    for (int v = 0; v < 7; ++v) g.nodes.push_back("v" + std::to_string(v));
    g.edges = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}};
    return g;
  }
  // Stores a categorical node column "team" under the result `name`.
  static void store_groups(store::Dataset const& ds, std::string const& name, Names labels,
                           std::vector<std::uint8_t> codes) {
    // The name given here is what the tests later pass as `partition`, `attribute` or `groups`.
    // The result carries the dataset's own ID and has to be stored for each dataset separately.
    auto r = new_analysis_result(name, "test", "none");
    r.meta.dataset_id = ds.manifest().dataset_id;
    // Codes hold one entry per node and index into the labels: with labels {"y", "z", "x"} a code
    // of 2 puts the node in x. The order of the labels is thus independent of the order of the
    // nodes.
    add_result_column(r, "team", ColumnEntity::Node, column_kind::Categorical{std::move(labels)}, "teams",
                      ColumnValues(std::move(codes)));
    // A fatal gtest assertion can only be used in a function returning void, so this helper
    // reports a failed save itself instead of returning it.
    ASSERT_TRUE(save_result(ds, r).has_value());
  }
};

TEST_F(GroupRuns, LouvainResult) {
  // Three cliques of five nodes give 15 nodes and one obvious partition, which lets the test state
  // exact group counts and sizes.
  auto ds = open(cliques(3, 5));
  ASSERT_TRUE(ds);
  auto r = run(*ds, "louvain");
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(r->meta.algorithm, "louvain-modularity");
  EXPECT_EQ(r->meta.direction, "symmetric projection (edge multiplicity as weight, loops dropped)");
  EXPECT_EQ(column_names(*r), (Names{"community"}));
  EXPECT_EQ(r->meta.columns[0].kind, ColumnKind(column_kind::Partition{3, 0}));
  EXPECT_EQ(stat_names(*r), (Names{"communities", "modularity"}));
  EXPECT_EQ(stat_of(*r, "communities"), 3);
  EXPECT_EQ(table_row_texts(*r, "sizes"), (Names{"0|5", "1|5", "2|5"}));
  EXPECT_EQ(r->tables[0].columns, (Names{"group", "size"}));
  auto const levels = r->meta.summary.as_object()->find("levels");
  ASSERT_NE(levels, nullptr);
  // The first entry of `levels` equals the node count, 15, the number of groups when each node
  // stands alone.
  EXPECT_EQ(levels->as_array()->front(), json::Value(std::uint64_t{15}));
  auto const labels = column_of<std::uint32_t>(*r, "community");
  // Integer division finds the first node of each clique: for v = 7, 7 / 5 * 5 = 5. Together with
  // the three groups of five checked above, equal labels within each clique mean that no two
  // cliques share one.
  for (std::uint32_t v = 0; v < 15; ++v) EXPECT_EQ(labels[v], labels[v / 5 * 5]) << v;
}

TEST_F(GroupRuns, LouvainSizesTableStopsAtAThousandRows) {
  store::testing::SmallGraph g;
  for (int v = 0; v < 1500; ++v) g.nodes.push_back("v" + std::to_string(v));
  // A single edge among 1500 nodes merges one pair and leaves 1498 nodes alone, which makes 1499
  // communities.
  g.edges = {{0, 1}};
  auto ds = open(g);
  ASSERT_TRUE(ds);
  auto r = run(*ds, "louvain");
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(stat_of(*r, "communities"), 1499);
  auto const rows = table_row_texts(*r, "sizes");
  // Only the table is cut; the statistic above still counts every community. Row 999 is the
  // thousandth, as group numbers start at 0, and the one pair comes first as the largest group.
  ASSERT_EQ(rows.size(), 1000u);
  EXPECT_EQ(rows.front(), "0|2");
  EXPECT_EQ(rows.back(), "999|1");
}

TEST_F(GroupRuns, LouvainRefusals) {
  auto ds = open(cliques(2, 4));
  ASSERT_TRUE(ds);
  for (double gamma : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    // run_with passes typed JSON values, so infinity and NaN reach the parameter check directly
    // instead of being parsed from text as with run.
    auto r = run_with(*ds, "louvain", {{"resolution", json::Value(gamma)}});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "`resolution` takes a finite number");
  }
  // The clique fixture has no weights, so asking for them must fail rather than quietly count each
  // edge as 1.
  auto unweighted = run(*ds, "louvain", {{"weighted", "true"}});
  ASSERT_FALSE(unweighted.has_value());
  EXPECT_EQ(unweighted.error().text(), "`louvain` --param weighted=true: weighted=true needs a weight role; this dataset declares none");

  auto g = cliques(2, 4);
  g.weights.assign(g.edges.size(), 1.0);
  // Row 3 of the first clique joins n1 and n2, after the three edges of n0. The message has to
  // name the row, the value and both ends so that a user can find the bad entry.
  g.weights[3] = -2.0;
  auto weighted = open(g, "weighted");
  ASSERT_TRUE(weighted);
  auto negative = run(*weighted, "louvain", {{"weighted", "true"}});
  ASSERT_FALSE(negative.has_value());
  EXPECT_EQ(negative.error().text(), "`louvain` --param weighted=true: edge row 3 (weight -2, between n1 and n2): tie strengths must be finite and non-negative");
  // The negative weight is put right first, so that the refusal that follows can only come from
  // the kind of the weight role.
  g.weights[3] = 1.0;
  g.weight_kind = store::WeightKind::Distance;
  auto distance = open(g, "distance");
  ASSERT_TRUE(distance);
  auto refused = run(*distance, "louvain", {{"weighted", "true"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "`louvain` --param weighted=true: the weight role `w` is a Distance, not a tie strength; it cannot weight a random walk");

  // Comes last because the flag stays set in the shared job, and each run after it would be
  // cancelled too.
  job_.cancel->store(true);
  auto cancelled = run(*ds, "louvain");
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_TRUE(cancelled.error().is(core::CoreError::Kind::Cancelled));
}

TEST_F(GroupRuns, InfomapResultAndTheLeidenComparison) {
  auto ds = open(cliques(3, 6));
  ASSERT_TRUE(ds);
  // Run before any leiden result is stored, so the list of statistics below must lack nmi_leiden.
  // Moving the leiden run up would break it.
  auto first = run(*ds, "infomap");
  ASSERT_TRUE(first.has_value()) << first.error().display();
  EXPECT_EQ(first->meta.direction, "directed flow");
  EXPECT_EQ(stat_names(*first),
            (Names{"budget_hit", "codelength_bits", "levels", "modules", "one_module_bits", "savings"}));
  EXPECT_EQ(stat_of(*first, "modules"), 3);
  EXPECT_EQ(stat_of(*first, "budget_hit"), 0);
  EXPECT_GT(stat_of(*first, "savings"), 0);
  // Putting all nodes in one module is always a possible answer, so the search may not report a
  // longer code than that.
  EXPECT_LE(stat_of(*first, "codelength_bits"), stat_of(*first, "one_module_bits"));
  auto const rows = table_row_texts(*first, "modules");
  ASSERT_EQ(rows.size(), 3u);
  // The row begins with the module number and its node count: module 0 has six nodes, one clique.
  EXPECT_TRUE(rows[0].starts_with("0|6|")) << rows[0];

  // The run stores its result under the name leiden, and that is enough for the next infomap run
  // to add the comparison.
  ASSERT_TRUE(run(*ds, "leiden").has_value());
  auto second = run(*ds, "infomap");
  ASSERT_TRUE(second.has_value());
  // Both methods find the three cliques, and normalised mutual information is 1 for identical
  // partitions whatever numbers the groups carry.
  EXPECT_DOUBLE_EQ(stat_of(*second, "nmi_leiden"), 1.0);

  // A stored "leiden" whose first column holds floats: no comparison.
  auto floats = new_analysis_result("leiden", "test", "none");
  // Saved under the same name, this result is what the third run finds as leiden. It claims to be
  // a partition but holds doubles, so the values' type has to be checked, not just the column
  // kind.
  floats.meta.dataset_id = ds->manifest().dataset_id;
  add_result_column(floats, "community", ColumnEntity::Node, column_kind::Partition{1, 0}, "floats",
                    ColumnValues(std::vector<double>(18, 0.0)));
  ASSERT_TRUE(save_result(*ds, floats).has_value());
  auto third = run(*ds, "infomap");
  ASSERT_TRUE(third.has_value());
  // The unusable column costs only the comparison; the run itself still succeeds.
  EXPECT_EQ(third->meta.stats.count("nmi_leiden"), 0u);

  // An empty scope: no modules, every node outside.
  auto full = build_full_view(*ds, {});
  ASSERT_TRUE(full.has_value());
  // The mask has the right length, 18, but no bit set: a valid scope that contains nothing.
  auto empty = view_with_scope(std::move(*full), bitset_with_len(18), "nothing");
  ASSERT_TRUE(empty.has_value());
  auto const params = resolve_params_from_texts(*registry_find("infomap"), {});
  ASSERT_TRUE(params.has_value());
  // Called directly because the view is built by hand, while the fixture's run starts from a
  // dataset. The parameters are therefore resolved from the registry first, which fills in the
  // defaults.
  auto none = run_infomap(RunContext{*empty, *params, job_, budget_});
  ASSERT_TRUE(none.has_value()) << none.error().display();
  EXPECT_EQ(stat_of(*none, "modules"), 0);
  EXPECT_EQ(stat_of(*none, "levels"), 0);
  EXPECT_TRUE(table_row_texts(*none, "modules").empty());
  // The column still has an entry for each of the 18 nodes of the dataset, all with the marker for
  // no community, so it stays aligned with the node order.
  EXPECT_EQ(column_of<std::uint32_t>(*none, "module"), std::vector<std::uint32_t>(18, kNoCommunity));
}

TEST_F(GroupRuns, InfomapParameters) {
  auto ds = open(cliques(3, 6));
  ASSERT_TRUE(ds);
  // The cap is inclusive: 18 nodes pass a limit of 18 and are refused further down at 17.
  auto settled = run(*ds, "infomap", {{"max-nodes", "18"}});
  ASSERT_TRUE(settled.has_value());
  // Yields an empty string when there is no note or it is not text, so the searches below need no
  // null check and simply find nothing.
  auto note_text = [](AnalysisResult const& r) {
    auto const* note = r.meta.summary.find("note");
    return note && note->as_string() ? *note->as_string() : std::string();
  };
  EXPECT_EQ(note_text(*settled).find("time budget"), std::string::npos) << note_text(*settled);
  // A search cut by its time budget says so beside its flag.
  auto cut = run(*ds, "infomap", {{"budget", "0"}});
  ASSERT_TRUE(cut.has_value()) << cut.error().display();
  EXPECT_EQ(stat_of(*cut, "budget_hit"), 1);
  EXPECT_NE(note_text(*cut).find("stopped at its time budget (budget=0 s) before the search settled: the modules "
                                 "are the best found by then; raise budget for a settled search"),
            std::string::npos)
      << note_text(*cut);
  auto capped = run(*ds, "infomap", {{"max-nodes", "17"}});
  ASSERT_FALSE(capped.has_value());
  EXPECT_EQ(capped.error().text(),
            "`infomap` --param max-nodes=17: Infomap is capped at 17 nodes and this view has 18; scope it, e.g. --scope "
            "decompose/core");

  // The values lie just below the range, above it, outside any order (NaN) and of the wrong type.
  // All four get the same message.
  for (auto const& tau : {json::Value(-0.01), json::Value(1.5), json::Value(std::nan("")), json::Value("x")}) {
    auto r = run_with(*ds, "infomap", {{"teleport", tau}});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "`teleport` takes a number from 0 to 1");
  }
  // The upper bound belongs to the range, and an integer JSON value is accepted where a fraction
  // is the usual form.
  EXPECT_TRUE(run_with(*ds, "infomap", {{"teleport", json::Value(std::uint64_t{1})}}).has_value());

  // With no time to search, the starting state is returned: each of the 18 nodes in its own
  // module, no levels and no savings. It is a valid result with a flag, not an error.
  auto none = run(*ds, "infomap", {{"budget", "0"}});
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(stat_of(*none, "budget_hit"), 1);
  EXPECT_EQ(stat_of(*none, "modules"), 18);
  EXPECT_EQ(stat_of(*none, "levels"), 0);
  EXPECT_EQ(stat_of(*none, "savings"), 0);
  // This is the largest signed 64-bit number, taken as seconds. A deadline that wrapped around
  // would lie in the past and set budget_hit, so a 0 there and the three settled modules show that
  // the search ran to its end.
  auto endless = run_with(*ds, "infomap", {{"budget", json::Value(std::uint64_t{9223372036854775807ull})}});
  ASSERT_TRUE(endless.has_value());
  EXPECT_EQ(stat_of(*endless, "budget_hit"), 0);
  EXPECT_EQ(stat_of(*endless, "modules"), 3);

  // 100 bytes cannot hold the flow graph, so the refusal must name that step and arrive as an
  // admission error rather than a failed allocation.
  budget_ = core::MemoryBudget(100);
  auto tight = run(*ds, "infomap");
  ASSERT_FALSE(tight.has_value());
  EXPECT_TRUE(tight.error().is(core::CoreError::Kind::AdmissionRefused));
  EXPECT_TRUE(tight.error().text().starts_with("Infomap flow graph needs ")) << tight.error().text();
  // Memory is made ample again before cancelling; otherwise the run could stop at the admission
  // check and the test would not see the cancellation.
  budget_ = core::MemoryBudget(1ull << 30);
  job_.cancel->store(true);
  auto cancelled = run(*ds, "infomap");
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_TRUE(cancelled.error().is(core::CoreError::Kind::Cancelled));
}

TEST_F(GroupRuns, InfomapTableListsFiftyModulesAndDistanceWeightsCountOne) {
  // 60 disjoint triangles of equal flow: modules numbered by their lowest
  // node ID (IDs in text order: the last is v96's triangle, v96 < v97 < v98).
  store::testing::SmallGraph g;
  // Undirected edges with no weights give all triangles the same flow, so size cannot order the
  // modules and the tie-break by node ID decides.
  g.directed = false;
  for (std::uint32_t v = 0; v < 180; ++v) g.nodes.push_back("v" + std::to_string(v));
  for (std::uint32_t t = 0; t < 60; ++t)
    g.edges.insert(g.edges.end(), {{3 * t, 3 * t + 1}, {3 * t + 1, 3 * t + 2}, {3 * t, 3 * t + 2}});
  auto ds = open(g);
  ASSERT_TRUE(ds);
  auto r = run(*ds, "infomap");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(stat_of(*r, "modules"), 60);
  auto const rows = table_row_texts(*r, "modules");
  // All 60 modules are counted in the statistic, but the table ends after 50 rows, so row 49 is
  // the last.
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_TRUE(rows[49].starts_with("49|3|")) << rows[49];
  // The module column is not cut like the table: number 59 appears here without a row of its own.
  // The triangle v99, v100, v101 comes earlier because its lowest ID in text order is v100.
  for (std::uint32_t v : {96u, 97u, 98u}) EXPECT_EQ(column_of<std::uint32_t>(*r, "module")[v], 59u) << v;

  // Two cliques joined by a bridge: a distance weight role is no flow
  // strength, so heavy weights change nothing; strengths of the same
  // numbers do.
  auto pair = cliques(2, 5);
  auto plain = open(pair, "plain");
  pair.weights.assign(pair.edges.size(), 1.0);
  // The bridge is the last edge the clique fixture adds. Giving it a weight far above the others
  // makes any use of the weights visible in the result.
  pair.weights.back() = 1000.0;  // the bridge
  pair.weight_kind = store::WeightKind::Distance;
  auto distance = open(pair, "distance");
  pair.weight_kind = store::WeightKind::Strength;
  auto strength = open(pair, "strength");
  ASSERT_TRUE(plain && distance && strength);
  // Three datasets with the same edges: no weights, the weights as distances, and the same numbers
  // as strengths.
  auto a = run(*plain, "infomap"), b = run(*distance, "infomap"), c = run(*strength, "infomap");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(column_of<std::uint32_t>(*a, "module"), column_of<std::uint32_t>(*b, "module"));
  EXPECT_EQ(stat_of(*a, "codelength_bits"), stat_of(*b, "codelength_bits"));
  // The one-module code length depends on how flow is spread over the nodes. A bridge of strength
  // 1000 draws most of it to its two ends, so the value must move, whichever modules the search
  // picks.
  EXPECT_NE(stat_of(*a, "one_module_bits"), stat_of(*c, "one_module_bits"));
}

TEST_F(GroupRuns, RolesColumnsAndStatistics) {
  auto g = cliques(2, 4);
  g.directed = true;
  auto ds = open(g);
  ASSERT_TRUE(ds);
  // Roles falls back on the stored leiden partition when none is named, so this has to run before
  // anything of that name is stored.
  auto refused = run(*ds, "roles");
  ASSERT_FALSE(refused.has_value());  // no stored leiden yet
  // The teams follow the two cliques, while the colours alternate within each, so the
  // participation over colours differs from that over teams.
  store_groups(*ds, "teams", {"left", "right"}, {0, 0, 0, 0, 1, 1, 1, 1});
  store_groups(*ds, "colours", {"red", "blue"}, {0, 1, 0, 1, 0, 1, 0, 1});

  auto r = run(*ds, "roles", {{"partition", "teams"}, {"attribute", "colours"}});
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(r->meta.direction, "both directions; in/out variants separately");
  // A directed graph adds the four in and out columns, and naming an attribute adds the last one.
  // The undirected run below, without an attribute, has just the first three.
  EXPECT_EQ(column_names(*r), (Names{"role", "z", "participation", "z_in", "participation_in", "z_out",
                                     "participation_out", "attribute_participation"}));
  EXPECT_EQ(r->meta.columns[3].description, "within-group degree z over incoming links: draws from many groups");
  EXPECT_EQ(r->meta.columns[7].description, "participation over the `colours` values of neighbours");
  EXPECT_EQ(stat_names(*r), (Names{"R1", "R2", "R3", "R4", "R5", "R6", "R7"}));
  // Nodes 3 and 4 carry the bridge: one link of four leaves their group.
  auto const roles = column_of<std::uint8_t>(*r, "role");
  auto const participation = column_of<double>(*r, "participation");
  // Participation is 1 minus the sum of squared link shares per group: (3/4)² inside and (1/4)²
  // across the bridge leave 1 - 10/16 = 0.375.
  EXPECT_DOUBLE_EQ(participation[3], 1 - (9.0 / 16 + 1.0 / 16));
  // Node 0 has all its links in its own group, so its participation is 0. The stored code counts
  // from 0 while the statistics start at R1.
  EXPECT_EQ(roles[0], 0);
  EXPECT_EQ(roles[3], 1);
  // The six nodes without a bridge and the two that carry it make up all eight.
  EXPECT_EQ(stat_of(*r, "R1"), 6);
  EXPECT_EQ(stat_of(*r, "R2"), 2);

  auto undirected = open(cliques(2, 4), "undirected");
  ASSERT_TRUE(undirected);
  // Stores the default partition for this second dataset; what was saved for the first one does
  // not carry over.
  ASSERT_TRUE(run(*undirected, "leiden").has_value());
  auto u = run(*undirected, "roles");
  ASSERT_TRUE(u.has_value()) << u.error().display();
  EXPECT_EQ(u->meta.direction, "undirected");
  EXPECT_EQ(column_names(*u), (Names{"role", "z", "participation"}));
  // The partition is available by now, so the refusal comes from the attribute that names no
  // stored result.
  auto missing = run(*undirected, "roles", {{"attribute", "nothing"}});
  ASSERT_FALSE(missing.has_value());
}

TEST_F(GroupRuns, AResultIsMadeFromTheStoredResultsItsRunRead) {
  auto g = cliques(2, 4);
  g.directed = true;
  auto ds = open(g);
  ASSERT_TRUE(ds);
  store_groups(*ds, "teams", {"left", "right"}, {0, 0, 0, 0, 1, 1, 1, 1});
  store_groups(*ds, "colours", {"red", "blue"}, {0, 1, 0, 1, 0, 1, 0, 1});
  // made_from is optional: a missing value means that no stored result was read, which is kept
  // apart from an empty list.
  struct Case {
    std::string analysis;
    std::vector<std::pair<std::string, std::string>> params;
    std::optional<Names> made_from;
  };
  for (auto const& c : std::vector<Case>{
           {"roles", {{"partition", "teams"}, {"attribute", "colours"}}, Names{"analysis:colours", "analysis:teams"}},
           {"mixing", {{"groups", "colours"}}, Names{"analysis:colours"}},
           // Structure alone: nothing stored is read.
           {"louvain", {}, std::nullopt},
       }) {
    SCOPED_TRACE(c.analysis);
    // The run also saves its result, and the metadata is loaded again by name below, so both the
    // returned and the saved copy are checked.
    auto r = run(*ds, c.analysis, c.params);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(r->meta.made_from, c.made_from);
    // As stored, so that whoever reads the result later judges it by them.
    auto stored = load_result_meta(*ds, r->meta.name);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->made_from, c.made_from);
  }
}

TEST_F(GroupRuns, MixingMatrixRows) {
  // The worked fixture: A = {0, 1}, B = {2, 3}, edges 0–1, 2–3, 1–2.
  store::testing::SmallGraph g;
  g.directed = false;
  // Small enough to work by hand: both orientations of three edges make six link ends, three in
  // each group.
  g.nodes = {"a", "b", "c", "d"};
  g.edges = {{0, 1}, {2, 3}, {1, 2}};
  auto ds = open(g);
  ASSERT_TRUE(ds);
  store_groups(*ds, "teams", {"A", "B"}, {0, 0, 1, 1});
  auto r = run(*ds, "mixing", {{"groups", "teams"}});
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(r->meta.direction, "undirected (both orientations)");
  // Of the six oriented links four stay within a group, a share of 2/3, where chance gives 1/2:
  // (2/3 - 1/2) / (1 - 1/2) = 1/3.
  EXPECT_NEAR(stat_of(*r, "assortativity"), 1.0 / 3, 1e-15);
  EXPECT_EQ(stat_of(*r, "groups"), 2);
  EXPECT_EQ(r->tables[0].columns, (Names{"from", "to", "observed", "expected", "ratio"}));
  // The expected count is 3 * 3 / 6 = 1.5 in every cell. A|A is observed twice because edge 0–1 is
  // counted from both ends, and 2 / 1.5 = 1.33333.
  EXPECT_EQ(table_row_texts(*r, "matrix"),
            (Names{"A|A|2|1.5|1.33333", "A|B|1|1.5|0.666667", "B|A|1|1.5|0.666667", "B|B|2|1.5|1.33333"}));
  // Nodes 0 and 3 link only within their group and score 1. Nodes 1 and 2 have one link inside and
  // one outside, just the even split that the group shares predict, and score 0.
  EXPECT_EQ(column_of<double>(*r, "local"), (std::vector<double>{1, 0, 0, 1}));
  EXPECT_EQ(column_names(*r), (Names{"local", "local_smoothed"}));

  // The same edges are now read one way only, so sources and targets have separate totals: A is
  // the source of two edges and the target of one, B the reverse.
  g.directed = true;
  auto directed = open(g, "directed");
  ASSERT_TRUE(directed);
  store_groups(*directed, "teams", {"A", "B"}, {0, 0, 1, 1});
  auto d = run(*directed, "mixing", {{"groups", "teams"}});
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->meta.direction, "directed (source group × target group)");
  // B → A never occurs but is expected: a row with ratio 0.
  EXPECT_EQ(table_row_texts(*d, "matrix"),
            (Names{"A|A|1|0.666667|1.5", "A|B|1|1.33333|0.75", "B|A|0|0.333333|0", "B|B|1|0.666667|1.5"}));
}

TEST_F(GroupRuns, MixingMergesSmallGroupsIntoOther) {
  // A star around node 0 (group x) over y = {1, 2, 3} and z = {4, 5, 6}:
  // link ends x 12, y 6, z 6.
  auto ds = open(star_of_teams());
  ASSERT_TRUE(ds);
  // Node 0 gets code 2, which is x, the last label. The group kept by top=1 is thus chosen by its
  // link ends and not by its place in the label list.
  store_groups(*ds, "teams", {"y", "z", "x"}, {2, 0, 0, 0, 1, 1, 1});
  auto top1 = run(*ds, "mixing", {{"groups", "teams"}, {"top", "1"}});
  ASSERT_TRUE(top1.has_value()) << top1.error().display();
  // Over both orientations x is the source of 6 links out of 12 and y and z together of the other
  // 6, so each cell expects 6 * 6 / 12 = 3. All links run between x and the rest, hence ratios of
  // 0 and 2.
  EXPECT_EQ(table_row_texts(*top1, "matrix"),
            (Names{"x|x|0|3|0", "x|other|6|3|2", "other|x|6|3|2", "other|other|0|3|0"}));
  // Counts the groups of the stored grouping, not the two rows left after merging.
  EXPECT_EQ(stat_of(*top1, "groups"), 3);
  // At or above the number of groups nothing is merged, so no row may be called other, even for a
  // limit far above the three that exist.
  for (std::string top : {"3", "40"}) {
    auto all = run(*ds, "mixing", {{"groups", "teams"}, {"top", top}});
    ASSERT_TRUE(all.has_value());
    auto const rows = table_row_texts(*all, "matrix");
    EXPECT_EQ(rows.size(), 9u) << top;  // every cell is expected, observed or not
    for (auto const& row : rows) EXPECT_EQ(row.find("other"), std::string::npos) << row;
  }
  auto none = run(*ds, "mixing", {{"groups", "teams"}, {"top", "0"}});
  ASSERT_TRUE(none.has_value());
  // With nothing kept, every link falls into a single cell, where observed and expected are both
  // 12.
  EXPECT_EQ(table_row_texts(*none, "matrix"), (Names{"other|other|12|12|1"}));

  // One byte below the need, so the test fails if the requirement is computed even slightly too
  // low.
  budget_ = core::MemoryBudget(4 * 128 - 1);  // K = 2 needs 4 cells of 128 bytes
  auto tight = run(*ds, "mixing", {{"groups", "teams"}, {"top", "1"}});
  ASSERT_FALSE(tight.has_value());
  EXPECT_TRUE(tight.error().is(core::CoreError::Kind::AdmissionRefused));
  // Refused before the run, on the groups the grouping has.
  EXPECT_TRUE(tight.error().text().starts_with("`mixing` --param top=1: mixing matrix needs ")) << tight.error().text();
}

// The matrix is sized by the groups there are, not by `top`: a budget at
// 85 % to 100 % of what the kept groups need is refused below it and runs
// at it, before anything runs and with the same figure the run reserves.
TEST_F(GroupRuns, MixingIsAdmittedOnTheGroupsThereAre) {
  auto ds = open(star_of_teams());
  ASSERT_TRUE(ds);
  store_groups(*ds, "teams", {"y", "z", "x"}, {2, 0, 0, 0, 1, 1, 1});
  struct Case {
    std::string top;
    std::uint64_t cells;  // (kept groups + "other")²
  };
  // Every limit from 3 up keeps all three groups and needs no "other", giving 3² = 9 cells.
  // 4294967296 is 2^32: cut to 32 bits it would become 0 and ask for one cell instead of nine.
  Case const cases[] = {{"100000", 9}, {"4294967296", 9}, {"3", 9}, {"1", 4}, {"0", 1}};
  for (auto const& c : cases) {
    // Each limit saves under its own name, so a result stored for an earlier limit cannot be
    // mistaken for one left behind by a refused run.
    std::string const name = "mix_" + c.top;
    // Reads budget_ at the time of the call, so the loop below can replace the budget and run
    // again with the same request.
    auto const run_named = [&] {
      auto request = new_analysis_request("mixing");
      request.params = {{"groups", "teams"}, {"top", c.top}};
      request.result_name = name;
      return run_analysis_by_name(*ds, request, job_, budget_);
    };
    std::uint64_t const need = c.cells * 128;
    // Compares the estimate with the table first: three groups at top=1 need 4 * 128 = 512 bytes.
    EXPECT_EQ(mixing_matrix_bytes(3, std::stoull(c.top)), need) << c.top;
    // The full share comes last on purpose. Only that run may save a result, so the check for a
    // stored one after each refusal still finds the name unused.
    for (double const share : {0.85, 0.9, 0.99, 1.0}) {
      // Rounding down keeps each partial share below the need: 1152 * 0.85 = 979.2 becomes 979. At
      // 1.0 the limit equals the need exactly.
      auto const limit = static_cast<std::uint64_t>(std::floor(static_cast<double>(need) * share));
      SCOPED_TRACE(fmt::format("top={} budget {} of {} bytes", c.top, limit, need));
      budget_ = core::MemoryBudget(limit);
      auto r = run_named();
      if (limit >= need) {
        ASSERT_TRUE(r.has_value()) << r.error().display();
        continue;
      }
      ASSERT_FALSE(r.has_value());
      EXPECT_TRUE(r.error().is(core::CoreError::Kind::AdmissionRefused));
      EXPECT_TRUE(r.error().text().starts_with(fmt::format("`mixing` --param top={}: mixing matrix needs ", c.top)))
          << r.error().text();
      // The refusal must come before anything is written, so no result may exist under this name.
      EXPECT_FALSE(stored_result_analysis(*ds, name).has_value());
    }
    // The tightest case, one byte short, is tried after the successful run, so a stored result of
    // the same name must not let the request through.
    budget_ = core::MemoryBudget(need - 1);
    EXPECT_FALSE(run_named().has_value()) << c.top;
  }
}

}  // namespace
}  // namespace orbel::analysis
