// The community profile: its counts against networkx, the naming of groups,
// the summary sentences at their thresholds, the member pages, the zoom box,
// the failure texts, the job and its requests, and the node-set button.
#include <cmath>
#include <functional>
#include <random>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "analysis/result.hpp"
#include "analysis/result_store.hpp"
#include "analysis/timed_bundle.hpp"
#include "app/jobs/community_view_jobs.hpp"
#include "app/kit/facade.hpp"
#include "app/kit/kit_test_support.hpp"
#include "app/state/actions.hpp"
#include "app/state/app_state.hpp"
#include "app/state/derived_views.hpp"
#include "app/support/gui_harness.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/side_tabs/stat_rows.hpp"
#include "app/views/community_profile.hpp"
#include "core/job.hpp"
#include "core/pool.hpp"
#include "peer_script.hpp"
#include "store/manifest.hpp"

namespace orbel::app::views {
namespace {

using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
// The label of a node without a group. As the largest std::uint32_t it sorts after every real
// label, and the tests leave it out of the group count they store: labels {5, kNone, 3, 3} go with
// a count of 6.
constexpr std::uint32_t kNone = 4294967295u;

// Adds the two steps most tests here share: store_partition saves a node column under a result
// name, then profile_of reads it back through the key "analysis:" plus that name. The order
// matters, since the key is resolved against what the dataset holds at the time of the call.
class Profile : public testing::ViewBundles {
 protected:
  // Stores a node partition column named `column` of result `name`.
  static void store_partition(store::Dataset const& ds, std::string const& name, std::vector<std::uint32_t> labels,
                              std::uint64_t groups) {
    // `labels` holds one entry per node in node order, each below `groups` or kNone. `groups` is
    // the size of the label range and not the number of labels in use, so it may exceed the
    // distinct labels present.
    auto result = analysis::new_analysis_result(name, "test", "none");
    result.meta.dataset_id = ds.manifest().dataset_id;
    analysis::add_result_column(result, "community", analysis::ColumnEntity::Node,
                                analysis::column_kind::Partition{groups, 0}, "", std::move(labels));
    // ASSERT_TRUE returns from this helper only. After a failed save the calling test runs on, and
    // its later expectations fail as well.
    auto saved = analysis::save_result(ds, result);
    ASSERT_TRUE(saved) << saved.error().display();
  }

  // Computes without node positions. A gtest ASSERT cannot be used in a function that returns a
  // value, so a failure is recorded with EXPECT and an empty profile is returned, which lets the
  // caller go on without dereferencing an error.
  static CommunityProfile profile_of(store::Dataset const& ds, std::string_view key, std::uint32_t mode,
                                     std::uint32_t value) {
    auto p = compute_community_profile(ds, key, mode, value, std::nullopt);
    EXPECT_TRUE(p) << p.error();
    return p ? *p : CommunityProfile{};
  }
};

// The peer gets the same edges and groups and prints four fields for each group, which are read
// back in the order the groups were sent.
TEST_F(Profile, CountsMatchNetworkxPeer) {
  if (auto why = test::python_module_missing("networkx"); !why.empty()) GTEST_SKIP() << why;
  // Three groups with parallel edges, a self-loop and edges both ways.
  Edges const edges{{0, 1}, {1, 2}, {2, 0}, {0, 1}, {2, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 3},
                    {5, 6}, {6, 7}, {7, 8}, {8, 6}, {8, 0}, {1, 7}, {4, 4}, {3, 1}};
  // Worked example for label 1, nodes 3, 4 and 5: the edges 3-4, 4-5, 5-3 and the loop 4-4 are
  // internal, 5-6 and 3-1 leave, 2-3 arrives. The cut is 2 + 1 = 3 and the volume 3 + 2 * 4 = 11,
  // the sum of the members' degrees with the loop counted twice.
  std::vector<std::uint32_t> const labels{0, 0, 0, 1, 1, 1, 2, 2, 2};
  auto ds = plain(9, edges);
  store_partition(*ds, "leiden", labels, 3);

  std::ostringstream input;
  input << R"({"n": 9, "edges": [)";
  for (std::size_t i = 0; i < edges.size(); ++i) input << (i ? "," : "") << "[" << edges[i].first << "," << edges[i].second << "]";
  // The first three groups are the labels 0, 1 and 2 of the partition above. The fourth, node 4
  // alone, belongs to the second partition stored further down.
  input << R"(], "groups": [[0,1,2],[3,4,5],[6,7,8],[4]]})";
  auto out = test::run_peer(test::kPython, "app", "community_profile_networkx.py", input.str());
  ASSERT_TRUE(out) << "the networkx peer failed";
  std::istringstream lines(*out);

  struct Ask {
    std::uint32_t mode, value;
  };
  // The asks must keep the order of the peer's groups, because the stream is read in step with
  // them. Node 7 carries label 2, so asking by node covers the third group.
  for (Ask const ask : {Ask{kProfileByLabel, 0}, Ask{kProfileByLabel, 1}, Ask{kProfileByNode, 7}}) {
    auto const p = profile_of(*ds, "analysis:leiden", ask.mode, ask.value);
    std::uint64_t cut = 0, volume = 0;
    double conductance = 0, density = 0;
    lines >> cut >> volume >> conductance >> density;
    EXPECT_EQ(p.edges_out + p.edges_in, cut) << p.label;
    // Each internal edge adds to the degree of both its ends, hence the factor 2; a boundary edge
    // adds to one member only.
    EXPECT_EQ(p.edges_out + p.edges_in + 2 * p.internal_edges, volume) << p.label;
    EXPECT_DOUBLE_EQ(p.conductance, conductance) << p.label;
    EXPECT_DOUBLE_EQ(p.internal_density, density) << p.label;
  }
  // A one-member group of a fresh partition: node 4 alone, with its self-loop.
  std::vector<std::uint32_t> alone(9, 0);
  // Every other node shares label 0, so group 1 has one internal edge (the loop), one edge out
  // (4-5) and one in (3-4): cut 2, volume 4.
  alone[4] = 1;
  store_partition(*ds, "single", alone, 2);
  auto const p = profile_of(*ds, "analysis:single", kProfileByLabel, 1);
  std::uint64_t cut = 0, volume = 0;
  double conductance = 0;
  // Read as text and not compared: one member has 1 * 0 = 0 ordered pairs to divide by, so this
  // field need not be a number.
  std::string density;
  lines >> cut >> volume >> conductance >> density;
  EXPECT_EQ(p.edges_out + p.edges_in, cut);
  EXPECT_EQ(p.edges_out + p.edges_in + 2 * p.internal_edges, volume);
  EXPECT_DOUBLE_EQ(p.conductance, conductance);
}

// Pins what a group of one reports, and how groups are named when the key is an analysis result
// and when it is a node property.
TEST_F(Profile, SelfLoopGroupAndGroupNames) {
  // Node 0 alone in group 5 with a self-loop; its neighbours: node 1 without
  // a group, node 2 in group 3.
  auto ds = plain(4, {{0, 0}, {0, 1}, {0, 2}, {2, 0}, {3, 2}});
  // Only labels 3 and 5 are in use, but the group count has to be 6 for label 5 to lie in range.
  store_partition(*ds, "leiden", {5, kNone, 3, 3}, 6);
  auto const p = profile_of(*ds, "analysis:leiden", kProfileByNode, 0);
  EXPECT_EQ(p.title, "#5");
  EXPECT_EQ(p.label, 5u);
  EXPECT_EQ(p.member_count, 1u);
  EXPECT_EQ(p.internal_edges, 1u);
  // The loop gives the single member a density of 1, where dividing by the number of pairs would
  // divide by zero.
  EXPECT_DOUBLE_EQ(p.internal_density, 1.0);
  // The edges 0-1 and 0-2 leave and 2-0 arrives. The loop is internal and appears in neither
  // count, and 3-2 does not touch the group.
  EXPECT_EQ(p.edges_out, 2u);
  EXPECT_EQ(p.edges_in, 1u);
  // Equal counts in label order: 3 before the no-group label.
  std::vector<lists::ProfileRow> const out{{"#3", 1}, {"(none)", 1}};
  EXPECT_EQ(p.out_to, out);
  EXPECT_EQ(p.in_from, (std::vector<lists::ProfileRow>{{"#3", 1}}));

  // A categorical result column carries names; an "analysis:" key still
  // numbers its groups, a property key names them.
  auto result = analysis::new_analysis_result("roles", "test", "none");
  result.meta.dataset_id = ds->manifest().dataset_id;
  analysis::add_result_column(result, "role", analysis::ColumnEntity::Node,
                              analysis::column_kind::Categorical{{"hub", "leaf"}}, "",
                              std::vector<std::uint32_t>{0, 1, 1, 0});
  ASSERT_TRUE(analysis::save_result(*ds, result));
  // Label 1 is named "leaf" in this column, yet the title stays the number.
  EXPECT_EQ(profile_of(*ds, "analysis:roles", kProfileByLabel, 1).title, "#1");

  // The second field of each row is the node's `side`. Labels follow first appearance, so "left"
  // is 0 and "right" is 1; asking by node 2 finds "left" with members 0 and 2, whose one outgoing
  // edge is 0-1.
  auto named = bundle({{{}, "left", {}}, {{}, "right", {}}, {{}, "left", {}}}, {{0, 1}, {1, 2}});
  auto const left = profile_of(*named, "prop:side", kProfileByNode, 2);
  EXPECT_EQ(left.title, "left");
  EXPECT_EQ(left.member_count, 2u);
  EXPECT_EQ(left.out_to, (std::vector<lists::ProfileRow>{{"right", 1}}));
}

// The active span takes every edge out of a member and every edge into one
// from outside; a null start is not a start, a missing or null end is the
// start, and an edge among other groups does not count.
TEST_F(Profile, ActiveSpanOfTheGroupsEdgeTimes) {
  analysis::testing::TimedGraph g;
  g.nodes = {"a", "b", "c", "d", "e"};
  g.with_end = true;
  g.edges = {
      {0, 1, 100, 150},           // inside the first group
      {1, 0, 5, 6},               // inside too: seen as an out-edge of b only
      {2, 0, 500, std::nullopt},  // into the first group from outside: ends at its start
      {3, 2, 1, 60},              // inside the second group
      {4, 3, std::nullopt, 800},  // into the second group without a start
  };
  auto ds = analysis::testing::build_timed(dir_ / "timed", g);
  ASSERT_TRUE(ds);
  ASSERT_TRUE(ds->t0());
  // The groups are {a, b}, {c, d} and {e}. The last has no edge of its own inside; it is there to
  // send an edge into the second group.
  std::vector<std::uint32_t> const groups{0, 0, 1, 1, 2};
  store_partition(*ds, "leiden", groups, 3);
  auto const first = profile_of(*ds, "analysis:leiden", kProfileByLabel, 0);
  ASSERT_TRUE(first.active);
  // The edges that count start at 100, 5 and 500 and end at 150, 6 and, for want of an end, 500.
  // The smallest start is 5 and the largest end 500.
  EXPECT_EQ(*first.active, (std::pair<std::int64_t, std::int64_t>{5, 500}));
  auto const second = profile_of(*ds, "analysis:leiden", kProfileByLabel, 1);
  ASSERT_TRUE(second.active);
  // The edge 2-0 leaves this group and counts as 500 to 500, 3-2 gives 1 to 60, and 4-3 has no
  // start but still gives its end of 800. The span is therefore 1 to 800.
  EXPECT_EQ(*second.active, (std::pair<std::int64_t, std::int64_t>{1, 800}));

  // Only null starts: no span. Without edge times: none either.
  analysis::testing::TimedGraph nulls = g;
  // The ends 150, 6, 60 and 800 stay in place, so this shows that ends alone do not make a span.
  for (auto& e : nulls.edges) e.start.reset();
  auto unstarted = analysis::testing::build_timed(dir_ / "unstarted", nulls);
  ASSERT_TRUE(unstarted);
  store_partition(*unstarted, "leiden", groups, 3);
  EXPECT_FALSE(profile_of(*unstarted, "analysis:leiden", kProfileByLabel, 0).active);
  auto untimed = plain(4, {{0, 1}, {2, 0}});
  store_partition(*untimed, "leiden", {0, 0, 1, 1}, 2);
  EXPECT_FALSE(profile_of(*untimed, "analysis:leiden", kProfileByLabel, 0).active);
}

// Node 0 has both a `side` and a `rank`; node 1 has a `rank` but no `side`. That one small bundle
// is enough to reach each of the error texts listed.
TEST_F(Profile, FailureTexts) {
  auto ds = bundle({{{}, "left", 1.0}, {{}, {}, 2.0}}, {{0, 1}});
  struct Case {
    std::string_view key;
    std::uint32_t mode, value;
    std::string expected;
  };
  // The first two keys resolve to numeric columns, which have no groups. Node 9 lies beyond the
  // two nodes and gets the same text as node 1, which exists but has no value; label 7 is out of
  // range, as `side` has a single name.
  Case const cases[] = {
      {"prop:rank", kProfileByNode, 0, "`prop:rank` is not a partition or categorical node column"},
      {"in-degree", kProfileByNode, 0, "`in-degree` is not a partition or categorical node column"},
      {"prop:side", kProfileByNode, 1, "the node has no value in `prop:side`"},
      {"prop:side", kProfileByLabel, 7, "`prop:side` has no group 7"},
      {"prop:side", kProfileByNode, 9, "the node has no value in `prop:side`"},
  };
  for (auto const& c : cases) {
    auto p = compute_community_profile(*ds, c.key, c.mode, c.value, std::nullopt);
    ASSERT_FALSE(p) << c.key;
    EXPECT_EQ(p.error(), c.expected);
  }
  // A source that does not resolve fails with the resolver's own text.
  auto missing = compute_community_profile(*ds, "analysis:nothing", kProfileByNode, 0, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("nothing"), std::string::npos) << missing.error();
}

// Runs on hand-built profiles without a dataset. Each case starts from a profile that yields only
// the first sentence and changes just the fields behind one more, so an unexpected sentence points
// at its own threshold.
TEST(ProfileSummary, SentencesAtTheirThresholds) {
  auto base = [] {
    CommunityProfile p;
    p.member_count = 10;
    // 0.4 lies between the two separation limits, 0.2 and 0.6.
    p.conductance = 0.4;  // no separation sentence
    return p;
  };
  struct Case {
    std::string name;
    CommunityProfile profile;
    std::vector<std::string> extra;  // the sentences after the first
  };
  std::vector<Case> cases;
  cases.push_back({"plain", base(), {}});
  {
    auto p = base();
    // Even with nothing arriving, 29 edges are too few for a source sentence. From 30 on, the
    // larger side must be more than three times the smaller: 30 against 9 passes (27), 30 against
    // 10 does not (30), and 31 against 10 does.
    p.edges_out = 29;
    cases.push_back({"29 out, 0 in", p, {}});
    p.edges_out = 30;
    p.edges_in = 9;
    cases.push_back({"30 out, 9 in", p, {"Mostly a source: 30 edges leave, 9 arrive."}});
    p.edges_in = 10;
    cases.push_back({"30 out, 10 in", p, {}});
    p.edges_out = 10;
    p.edges_in = 31;
    cases.push_back({"31 in, 10 out", p, {"Mostly a sink: 31 edges arrive, 10 leave."}});
  }
  // Both limits are exclusive: a conductance exactly on 0.2 or 0.6 adds no sentence.
  for (double c : {0.2, 0.6}) {
    auto p = base();
    p.conductance = c;
    cases.push_back({fmt::format("conductance {}", c), p, {}});
  }
  {
    auto p = base();
    // 0.125 is exact in binary, so the percentage is a true tie at 12.5, which formatting rounds
    // to the even 12.
    p.conductance = 0.125;
    cases.push_back({"well", p, {"Well separated: 12% of its edge volume crosses its boundary."}});
    p.conductance = 0.75;
    cases.push_back({"weakly", p, {"Weakly separated: 75% of its edge volume crosses its boundary."}});
  }
  {
    auto p = base();
    p.overrepresented = {{"kind", "bot", 0.5, 0.1}};
    // The same shares are reported or not depending on group size alone: 19 members are too few,
    // 20 are enough.
    p.member_count = 19;
    cases.push_back({"19 members", p, {}});
    p.member_count = 20;
    cases.push_back({"20 members", p, {"kind = bot: 50% here vs 10.0% overall."}});
  }
  {
    auto p = base();
    // The pair is the group's mean, then the mean over all nodes. Lying 0.1 below the average is
    // not enough for the sentence; 0.25 against 0.50 is.
    p.stability = std::pair{0.6 - 0.1, 0.6};
    cases.push_back({"stability 0.1 below", p, {}});
    p.stability = std::pair{0.25, 0.5};
    cases.push_back({"stability lower", p,
                     {"Less stable than average (0.25 vs 0.50): its membership changes between runs."}});
  }
  {
    auto p = base();
    // Equal counts both ways keep the source and sink sentences out. The largest outgoing target
    // has 13 of 40 edges, 32.5% and printed as 32%, while 12 of 40 incoming edges, 30%, add no
    // sentence.
    p.edges_out = 40;
    p.edges_in = 40;
    p.out_to = {{"#2", 13}};
    p.in_from = {{"(none)", 12}};
    cases.push_back({"out share", p, {"32% of outgoing edges go to #2."}});
  }
  {
    auto p = base();
    p.internal_density = 0.5;
    p.graph_density = 0.1;
    cases.push_back({"dense", p, {"Internal density is 5\u00d7 the graph's (0.50 vs 0.10)."}});
  }
  for (auto const& c : cases) {
    // The second argument is the node count of the whole graph, so 10 members make 1.00% and 20
    // make 2.00%.
    auto const lines = profile_summary(c.profile, 1000);
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines[0], fmt::format("{} nodes, {:.2f}% of the graph.", c.profile.member_count,
                                    static_cast<double>(c.profile.member_count) * 100.0 / 1000.0))
        << c.name;
    // Comparing the whole remainder also fails on a surplus sentence or a changed order, not just
    // on a missing one.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.extra) << c.name;
  }
}

TEST_F(Profile, MembersByDegreeArePagedTwentyAtATime) {
  // 1,001 members of group 0 (node 0 the hub), one node outside.
  Edges edges;
  for (std::uint32_t v = 1; v <= 1000; ++v) edges.push_back({0, v});
  // This edge leads to the outsider, yet it counts towards node 1000's degree: the ranking uses
  // edges in the whole graph, not only those inside the group.
  edges.push_back({1000, 1001});
  edges.push_back({999, 1});
  auto ds = plain(1002, edges);
  std::vector<std::uint32_t> labels(1002, 0);
  labels[1001] = 1;
  store_partition(*ds, "leiden", labels, 2);
  auto const p = profile_of(*ds, "analysis:leiden", kProfileByLabel, 0);
  EXPECT_EQ(p.member_count, 1001u);
  // The list stops at 1,000 entries while member_count keeps the true total of 1,001, so code that
  // needs the size of the group must not use members.size().
  ASSERT_EQ(p.members.size(), 1000u);
  // Degree first (the hub, then 1, 999 and 1000 with two edges), then node
  // ID, directed too: "1" < "1000" < "999", and "10" first of the rest.
  EXPECT_EQ((std::vector<std::uint32_t>(p.members.begin(), p.members.begin() + 5)),
            (std::vector<std::uint32_t>{0, 1, 1000, 999, 10}));
  // 1,000 listed members at twenty a page.
  EXPECT_EQ(profile_page_count(p.members.size()), 50u);
  struct Page {
    std::uint64_t asked;
    std::size_t listed;
    std::uint64_t shown;
  };
  // Pages count from 0. With 1,000 listed the last is 49, so 50 is brought back to it; an empty
  // list gives 0; 20 entries fill one page, so page 1 becomes 0, while the 21st entry makes page 1
  // exist.
  for (auto const c : {Page{0, 1000, 0}, Page{49, 1000, 49}, Page{50, 1000, 49}, Page{7, 0, 0}, Page{1, 20, 0},
                       Page{1, 21, 1}})
    EXPECT_EQ(clamp_profile_page(c.asked, c.listed), c.shown) << c.asked << " of " << c.listed;
}

// The bounds are the minimum x and y, then the maximum x and y; the second argument is the size of
// the view. The zoom is the smaller of the two axis ratios times 0.92, so that the box fits both
// ways with a margin.
TEST(ProfileZoom, SingleMemberUsesThePaddingFloor) {
  auto const one = zoom_to_bounds({1.0f, 2.0f, 1.0f, 2.0f}, {800.0f, 600.0f});
  EXPECT_DOUBLE_EQ(one.center[0], 1.0);
  EXPECT_DOUBLE_EQ(one.center[1], 2.0);
  // A single point has no extent, so both sides are raised to 0.001 rather than dividing by zero.
  // The height decides, as 600 is smaller than 800.
  EXPECT_DOUBLE_EQ(one.zoom, 600.0 / 0.001 * 0.92);
  // A 100 x 50 box: 5 points of padding, 110 x 60 padded.
  auto const box = zoom_to_bounds({0.0f, 0.0f, 100.0f, 50.0f}, {1100.0f, 300.0f});
  EXPECT_DOUBLE_EQ(box.center[0], 50.0);
  EXPECT_DOUBLE_EQ(box.center[1], 25.0);
  // The width would allow 1100 / 110 = 10 and the height 300 / 60 = 5. The smaller ratio wins,
  // giving 4.6 after the margin.
  EXPECT_DOUBLE_EQ(box.zoom, 300.0 / 60.0 * 0.92);
}

// The stability values come from another stored result, "robust", that the profile's key does not
// mention; the profile finds the column by itself.
TEST_F(Profile, StabilityOnlyFromAColumnOfEveryNode) {
  auto ds = plain(4, {{0, 1}, {2, 3}});
  store_partition(*ds, "leiden", {0, 0, 1, 1}, 2);
  auto store_stability = [&](std::vector<double> values) {
    auto result = analysis::new_analysis_result("robust", "test", "none");
    result.meta.dataset_id = ds->manifest().dataset_id;
    // A column with fewer values than the four nodes cannot be a node column, so it is stored
    // under another entity.
    auto const entity = values.size() == 4 ? analysis::ColumnEntity::Node : analysis::ColumnEntity::Other;
    analysis::add_result_column(result, "stability", entity, analysis::column_kind::Numeric{}, "", std::move(values));
    auto saved = analysis::save_result(*ds, result);
    ASSERT_TRUE(saved) << saved.error().display();
  };
  store_stability({0.5, 0.25, 1.0, 1.0});
  auto const p = profile_of(*ds, "analysis:leiden", kProfileByLabel, 0);
  ASSERT_TRUE(p.stability);
  // The members 0 and 1 average (0.5 + 0.25) / 2 = 0.375, and all four nodes 2.75 / 4 = 0.6875.
  EXPECT_DOUBLE_EQ(p.stability->first, 0.375);
  EXPECT_DOUBLE_EQ(p.stability->second, 0.6875);
  // Saved under the same result name as before, so the complete column stored first must not be
  // used any longer.
  store_stability({0.5, 0.25, 1.0});
  EXPECT_FALSE(profile_of(*ds, "analysis:leiden", kProfileByLabel, 0).stability);
}

// The profile must not depend on how the work is split among threads.
TEST_F(Profile, SameProfileOnOneThreadAndOnEight) {
  // The output of std::mt19937 for a given seed is fixed by the C++ standard, so the graph, labels
  // and positions are the same on every run.
  std::mt19937 rng(7);
  std::uint32_t const n = 30000;
  Edges edges;
  for (int i = 0; i < 200000; ++i) edges.push_back({rng() % n, rng() % n});
  auto ds = plain(n, edges);
  std::vector<std::uint32_t> labels(n);
  // About one node in forty has no group, which makes the no-group row appear among the targets
  // too.
  for (auto& l : labels) l = rng() % 40 == 0 ? kNone : rng() % 5;
  store_partition(*ds, "leiden", labels, 5);
  std::vector<render::Point> positions(n);
  for (auto& p : positions) p = {static_cast<float>(rng() % 1000), static_cast<float>(rng() % 1000)};
  auto run = [&](std::size_t threads) {
    // Each run gets a pool of its own, so the thread count is the only thing that differs between
    // the two.
    core::PrivatePool pool(threads);
    return pool.run([&] {
      return compute_community_profile(*ds, "analysis:leiden", kProfileByLabel, 2, std::span<render::Point const>(positions));
    });
  };
  auto const one = run(1);
  auto const eight = run(8);
  ASSERT_TRUE(one) << one.error();
  ASSERT_TRUE(eight) << eight.error();
  // Compares the complete profiles, floating-point fields included, so a sum whose order changed
  // with the thread count could show up here.
  EXPECT_EQ(*one, *eight);
  // The expected size is 30,000 * 39/40 / 5, about 5,850. The bound makes sure the group is large
  // enough to be worth splitting.
  EXPECT_GT(one->member_count, 5000u);
  EXPECT_EQ(one->out_to.size(), 5u);  // four other groups and no group
  EXPECT_TRUE(one->bounds);
}

TEST_F(Profile, OverRepresentedValueTiesGoToTheSmallerLabel) {
  // Members 0..3: side a, b, b, a; others: c, c. "a" and "b" both have
  // member count 2 of overall 2; the smaller label (a, first seen) wins.
  auto ds = bundle({{{}, "a", {}}, {{}, "b", {}}, {{}, "b", {}}, {{}, "a", {}}, {{}, "c", {}}, {{}, "c", {}}},
                   {{0, 1}, {4, 5}});
  store_partition(*ds, "leiden", {0, 0, 0, 0, 1, 1}, 2);
  auto const p = profile_of(*ds, "analysis:leiden", kProfileByLabel, 0);
  // One entry for the property `side`, not one for each tied value. Its shares are 2 of 4 members
  // against 2 of 6 nodes.
  ASSERT_EQ(p.overrepresented.size(), 1u);
  EXPECT_EQ(p.overrepresented[0], (lists::ProfileEntry{"side", "a", 0.5, 2.0 / 6.0}));
}

// ---- the job, the requests and the panel's node set ------------------------

class ProfileState : public Profile {
 protected:
  // The base fixture is set up first; then the shared test home is reset, so that nothing an
  // earlier test left there reaches this one.
  void SetUp() override {
    Profile::SetUp();
    test::TestHome::get().reset();
  }
  // Replaces the whole workspace, which also drops any profile, page or pending flag of the one
  // before. The fresh epoch matters because job results carry the epoch of the workspace they were
  // made for.
  static void open(AppState& state, store::DatasetHandle dataset) {
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = std::move(dataset);
    // Left empty even if the dataset holds results; a test that needs a result listed adds its
    // name afterwards.
    ws.stored_results = {};
    state.workspace = std::move(ws);
  }
};

TEST_F(ProfileState, ScriptCommandStartsTheJobAndOffOnlyHides) {
  AppState state(no_resources());
  open(state, bundle({{{}, "left", 1.0}, {{}, "right", 2.0}, {{}, "left", 3.0}}, {{0, 1}, {1, 2}}));
  // The flags change within the call, but the profile itself arrives only once the job's messages
  // are drained. Label 0 is "left", the first value seen.
  ASSERT_TRUE(apply_action(state, script::ProfileCommand{script::ProfileGroup{"prop:side", 0}},
                           analysis::RequestOrigin::CommandLine));
  EXPECT_TRUE(state.show_profile);
  EXPECT_TRUE(state.workspace->profile_pending);
  test::drain_until_idle(state);
  ASSERT_TRUE(state.workspace->profile);
  EXPECT_FALSE(state.workspace->profile_pending);
  EXPECT_EQ(state.workspace->profile->title, "left");
  EXPECT_EQ(state.workspace->profile->member_count, 2u);

  state.workspace->profile_page = 3;
  // A command without a group means off: it hides the panel, starts no job and keeps the computed
  // profile.
  ASSERT_TRUE(apply_action(state, script::ProfileCommand{}, analysis::RequestOrigin::CommandLine));
  EXPECT_FALSE(state.show_profile);
  EXPECT_FALSE(state.workspace->profile_pending);
  EXPECT_TRUE(state.workspace->profile);
  // An upper bound and not an equality, since the finished job may or may not still be listed.
  EXPECT_TRUE(state.job_list.jobs().size() <= 1u);  // only the earlier job

  // A failing request: the notice says why, the flag clears and the earlier
  // profile stays shown.
  auto const before = state.workspace->profile;
  request_community_profile(state, "prop:rank", kProfileByNode, 0);
  test::drain_until_idle(state);
  EXPECT_FALSE(state.workspace->profile_pending);
  EXPECT_EQ(state.workspace->profile, before);
  auto const notices = test::notice_texts(state);
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back(), "E community profile: `prop:rank` is not a partition or categorical node column");
}

TEST_F(ProfileState, NodeSetOfExactlyTheMembers) {
  AppState state(no_resources());
  auto ds = bundle({{{}, "left", {}}, {{}, "right", {}}, {{}, "left", {}}, {{}, "left", {}}, {{}, {}, {}}},
                   {{0, 1}, {1, 2}, {3, 4}});
  store_partition(*ds, "leiden", {1, 1, 0, 1, 0}, 2);
  open(state, ds);
  state.workspace->stored_results = {"leiden"};
  // Node 0 is asked for under both keys but has different company: "left" holds nodes 0, 2 and 3,
  // label 1 of leiden holds 0, 1 and 3. The second round also shows that a new set replaces the
  // earlier one.
  for (std::string_view key : {"prop:side", "analysis:leiden"}) {
    auto const p = profile_of(*ds, key, kProfileByNode, 0);
    auto made = make_profile_node_set(state, p);
    ASSERT_TRUE(made) << key << ": " << made.error();
    ASSERT_TRUE(state.workspace->node_set) << key;
    EXPECT_EQ(state.workspace->node_set_count, p.member_count) << key;
    EXPECT_EQ(test::members(*state.workspace->node_set),
              (key == "prop:side" ? std::vector<std::uint32_t>{0, 2, 3} : std::vector<std::uint32_t>{0, 1, 3}))
        << key;
  }
}

// Draws the panel in a headless window and checks the painted texts. The state is set directly,
// without jobs, so each frame shows exactly the state the test has just written.
TEST_F(ProfileState, PanelHintsSummaryAndPager) {
  AppState state(no_resources());
  Edges edges;
  for (std::uint32_t v = 1; v < 1001; ++v) edges.push_back({0, v});
  auto ds = plain(1001, edges);
  store_partition(*ds, "leiden", std::vector<std::uint32_t>(1001, 0), 1);
  open(state, ds);
  test::GuiHarness gui(ImVec2(900, 900));
  // Draws one frame and returns a copy of the texts painted in it, with their rectangles, so the
  // result stays valid while later frames are drawn.
  auto frame = [&] {
    gui.frame([&] { test::in_window([&] { draw_community_profile(state); }, ImVec2(500, 880)); });
    std::vector<PaintedText> texts = painted_kit_texts();
    return texts;
  };
  auto find = [](std::vector<PaintedText> const& texts, std::string_view text) -> std::optional<ImRect> {
    for (auto const& t : texts)
      if (t.text == text) return t.rect;
    return std::nullopt;
  };
  EXPECT_TRUE(find(frame(), "Select a node while colouring by a partition or category, then Profile."));
  state.workspace->profile_pending = true;
  EXPECT_TRUE(find(frame(), "computing\u2026"));

  // profile_pending is still true from the step above, yet the profile is drawn: a profile at hand
  // takes precedence over the computing text.
  state.workspace->profile = std::make_shared<CommunityProfile const>(profile_of(*ds, "analysis:leiden", kProfileByNode, 3));
  auto texts = frame();
  EXPECT_TRUE(find(texts, "#0"));
  // The thousands are separated by a thin space (U+2009), so a plain space in the expected text
  // would not match.
  EXPECT_TRUE(find(texts, "\u00b7  1\u2009001 nodes, 100.00% of the graph."));
  auto pager = find(texts, "page 1 of 50");
  ASSERT_TRUE(pager);
  // "Previous page" on the first page stays there.
  ImVec2 const previous(pager->Min.x - 20.0f, pager->GetCenter().y);
  ImVec2 const next(pager->Max.x + 20.0f, pager->GetCenter().y);
  // ImGui reacts to a button over several frames: one to notice the mouse over it, one for the
  // press, one for the release. The texts returned are those of the release frame.
  auto click = [&](ImVec2 at) {
    gui.move(at);
    frame();
    gui.press();
    frame();
    gui.release();
    return frame();
  };
  EXPECT_TRUE(find(click(previous), "page 1 of 50"));
  EXPECT_EQ(state.workspace->profile_page, 0u);
  click(next);
  EXPECT_EQ(state.workspace->profile_page, 1u);
  EXPECT_TRUE(find(frame(), "page 2 of 50"));
  // The same spot as the first click does go back from the second page.
  EXPECT_TRUE(find(click(previous), "page 1 of 50"));
  EXPECT_EQ(state.workspace->profile_page, 0u);
  state.workspace->profile_page = 49;
  texts = frame();
  // Looked up again because "page 50 of 50" is wider than "page 1 of 50", which moves the button
  // to its right.
  pager = find(texts, "page 50 of 50");
  ASSERT_TRUE(pager);
  click(ImVec2(pager->Max.x + 20.0f, pager->GetCenter().y));
  EXPECT_EQ(state.workspace->profile_page, 49u);
  // A page beyond the list is brought back to its last page.
  state.workspace->profile_page = 70;
  EXPECT_TRUE(find(frame(), "page 50 of 50"));
}

// At the window's opening width (380 px) the statistics grid spans the
// window and its value column holds the widest value whole: sized to last
// frame's contents it once opened about 18 px wide and cut "395" to "3".
TEST_F(ProfileState, StatisticsGridHoldsItsValuesAtTheOpeningWidth) {
  AppState state(no_resources());
  Edges edges;
  // A path of 400 nodes in a single group, so the grid has three-digit values to show: 400 members
  // and 399 internal edges.
  for (std::uint32_t v = 1; v < 400; ++v) edges.push_back({v - 1, v});
  auto ds = plain(400, edges);
  store_partition(*ds, "leiden", std::vector<std::uint32_t>(400, 0), 1);
  open(state, ds);
  state.workspace->profile = std::make_shared<CommunityProfile const>(profile_of(*ds, "analysis:leiden", kProfileByNode, 3));
  test::GuiHarness gui(ImVec2(900, 900));
  float content = 0.0f;
  // ImGui sizes table columns with the help of widths measured in earlier frames, so the layout is
  // given three frames to settle before it is inspected.
  for (int i = 0; i < 3; ++i)
    gui.frame([&] {
      test::in_window([&] {
        // Taken before the panel draws, while the full width of the window is still available.
        content = ImGui::GetContentRegionAvail().x;
        draw_community_profile(state);
      }, ImVec2(380, 560));
    });
  ImGuiTable const* grid = nullptr;
  ImGuiContext& g = *ImGui::GetCurrentContext();
  // The table pool can have free slots, for which TryGetMapData returns null. The grid is
  // recognised by its two columns, so a second two-column table in the panel would make this pick
  // ambiguous.
  for (int n = 0; n < g.Tables.GetMapSize(); ++n)
    if (ImGuiTable* t = g.Tables.TryGetMapData(n); t && t->ColumnsCount == 2) grid = t;
  ASSERT_NE(grid, nullptr);
  // One pixel of tolerance for rounding.
  EXPECT_GE(grid->OuterRect.GetWidth(), content - 1.0f);
  float widest = 0.0f;
  for (auto const& row : ui::group_statistics_cells(ui::GroupStatistics{
           state.workspace->profile->member_count, state.workspace->profile->internal_edges,
           state.workspace->profile->edges_out, state.workspace->profile->edges_in,
           state.workspace->profile->internal_density, state.workspace->profile->graph_density,
           state.workspace->profile->conductance, state.workspace->profile->stability,
           state.workspace->profile->active, state.workspace->profile->directed}))
    if (row.size() > 1) widest = std::max(widest, ImGui::CalcTextSize(row[1].text.c_str()).x);
  EXPECT_GT(widest, 0.0f);
  EXPECT_GE(grid->Columns[1].WidthGiven, widest);
}

TEST_F(Profile, JobReportsItsStageAndFailure) {
  auto ds = plain(3, {{0, 1}});
  store_partition(*ds, "leiden", {0, 0, 1}, 2);
  auto handle = core::new_job_handle("community profile");
  // The body is called directly here and not started through a job list, so the running state is
  // set by hand.
  core::progress_set_state(handle.progress, core::kProgressRunning);
  auto const messages = test::run_body_now(
      "community profile", community_profile_job_body(1, 1, ds, "analysis:leiden", kProfileByNode, 2, nullptr), handle);
  auto const snapshot = core::progress_snapshot(handle.progress);
  // The stage names the key, so the job list can say which source is being profiled.
  EXPECT_EQ(snapshot.stage, "profile analysis:leiden");
  ASSERT_FALSE(messages.empty());
  auto const* ready = std::get_if<msg::CommunityProfileReady>(&messages.front().payload);
  ASSERT_NE(ready, nullptr);
  // Node 2 is the only one with label 1.
  EXPECT_EQ(ready->profile->member_count, 1u);

  auto const failed = test::run_body_now(
      "community profile", community_profile_job_body(1, 1, ds, "analysis:leiden", kProfileByLabel, 9, nullptr));
  ASSERT_FALSE(failed.empty());
  auto const* f = std::get_if<msg::Failed>(&failed.front().payload);
  ASSERT_NE(f, nullptr);
  // The computation's own error text, prefixed with the name of the job.
  EXPECT_EQ(f->text, "community profile: `analysis:leiden` has no group 9");
}

TEST_F(Profile, CancelledJobEndsWithoutAResultOrNotice) {
  auto ds = plain(3, {{0, 1}});
  store_partition(*ds, "leiden", {0, 0, 1}, 2);
  // Set before the call, so the outcome does not depend on how fast the computation runs.
  core::CancelFlag const set{true};
  auto const stopped = compute_community_profile(*ds, "analysis:leiden", kProfileByNode, 2, std::nullopt, &set);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), kProfileCancelled);
  // A request that would succeed and one that would fail: once cancelled,
  // neither sends its profile or its failure.
  for (std::uint32_t const label : {1u, 9u}) {
    // Label 1 exists and label 9 does not. Without the cancel the first would send a profile and
    // the second a failure text.
    auto handle = core::new_job_handle("community profile");
    core::progress_set_state(handle.progress, core::kProgressRunning);
    core::cancel_job(handle);
    auto const messages = test::run_body_now(
        "community profile", community_profile_job_body(1, 1, ds, "analysis:leiden", kProfileByLabel, label, nullptr),
        handle);
    // Exactly one message may come out, the one that ends the job; it is still needed so that the
    // job does not count as running for ever.
    ASSERT_EQ(messages.size(), 1u) << label;
    EXPECT_TRUE(std::holds_alternative<msg::Finished>(messages[0].payload)) << label;
    EXPECT_EQ(core::progress_snapshot(handle.progress).state, core::kProgressCancelled) << label;
  }
}

TEST_F(ProfileState, NewerRequestSupersedesTheOneInFlight) {
  AppState state(no_resources());
  auto ds = bundle({{{}, "left", 1.0}, {{}, "right", 2.0}, {{}, "left", 3.0}}, {{0, 1}, {1, 2}});
  open(state, ds);
  // Job threads are held back and run here, in the order the test chooses.
  std::vector<std::function<void()>> held;
  // Keeps each body instead of starting a thread and reports success, so the requests behave as if
  // their jobs had started.
  state.job_list.set_spawner([&](std::string, std::function<void()> body, FaultHandler) -> core::Status {
    held.push_back(std::move(body));
    return {};
  });
  request_community_profile(state, "prop:side", kProfileByNode, 0);  // "left"
  ASSERT_TRUE(state.workspace->profile_job);
  // Copied, because the second request puts its own handle in profile_job. The generation below is
  // saved for the same reason.
  core::JobHandle const older = *state.workspace->profile_job;
  std::uint64_t const older_generation = state.workspace->profile_generation;
  request_community_profile(state, "prop:side", kProfileByNode, 1);  // "right"
  ASSERT_EQ(held.size(), 2u);
  EXPECT_TRUE(older.cancel_requested());

  // The older job ends first, cancelled: the newer one still shows as computing.
  held[0]();
  app::poll_job_results(state);
  EXPECT_EQ(core::progress_snapshot(older.progress).state, core::kProgressCancelled);
  // The end of a cancelled job must not clear the flag or the handle, which by now belong to the
  // newer request.
  EXPECT_TRUE(state.workspace->profile_pending);
  EXPECT_TRUE(state.workspace->profile_job);
  EXPECT_FALSE(state.workspace->profile);

  // A result of the older request that got out before the cancel is dropped.
  auto late = compute_community_profile(*ds, "prop:side", kProfileByNode, 0, std::nullopt);
  ASSERT_TRUE(late) << late.error();
  // Carries the current epoch with the older generation, so the generation alone can tell that
  // this result is out of date.
  state.result_tx.send(msg::CommunityProfileReady{state.workspace->epoch,
                                                  std::make_shared<CommunityProfile const>(std::move(*late)),
                                                  older_generation});
  app::poll_job_results(state);
  EXPECT_FALSE(state.workspace->profile);
  EXPECT_TRUE(state.workspace->profile_pending);

  held[1]();
  app::poll_job_results(state);
  ASSERT_TRUE(state.workspace->profile);
  EXPECT_EQ(state.workspace->profile->title, "right");
  EXPECT_FALSE(state.workspace->profile_pending);
  // Accepting the matching result clears the handle along with the flag, which leaves nothing for
  // a later request to cancel.
  EXPECT_FALSE(state.workspace->profile_job);
}

}  // namespace
}  // namespace orbel::app::views
