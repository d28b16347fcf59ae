// Closeness: worked values on paths and stars, the pivot estimate against
// the exact values, the method and its explanation, and the refusals.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "analysis/closeness.hpp"
#include "core/pool.hpp"
#include "distance_fixture.hpp"

namespace orbel::analysis {
namespace {

using testing::column_of;
using testing::full_view;
using testing::make_graph;
using testing::run_named;
using testing::scoped_view;
using testing::stat_of;

// Returns a marker text when the summary or the key is absent, so a failed comparison prints what
// was wrong and no null pointer is followed. A value that is not text also reads as "<missing>".
std::string summary_text(AnalysisResult const& r, std::string_view key) {
  auto const* obj = r.meta.summary.as_object();
  if (!obj) return "<no summary>";
  auto const* v = obj->find(key);
  if (!v || !v->as_string()) return "<missing>";
  return *v->as_string();
}

TEST(Closeness, WorkedValuesOnPathsAndStars) {
  // Path a → b → c: out measures distances from the node, in towards it.
  auto path = make_graph(3, {{0, 1}, {1, 2}});
  // Star with centre 0 and four leaves: a leaf reaches 4 nodes at total distance 1 + 2·3.
  auto star = make_graph(5, {{0, 1}, {0, 2}, {0, 3}, {0, 4}}, false);
  // Each score is reached / total distance × reached / (N - 1). On the path going out, node 0
  // reaches two nodes at total distance 3, giving 2/3 × 2/2; node 1 reaches one node at distance
  // 1, giving 1 × 1/2; node 2 reaches none and scores 0.
  struct Case {
    testing::TestGraph const* g;
    std::string direction;
    std::vector<double> expected;
  } const cases[] = {
      {&path, "out", {2.0 / 3.0, 0.5, 0.0}},
      {&path, "in", {0.0, 0.5, 2.0 / 3.0}},
      {&path, "both", {2.0 / 3.0, 1.0, 2.0 / 3.0}},
      {&star, "in", {1.0, 4.0 / 7.0, 4.0 / 7.0, 4.0 / 7.0, 4.0 / 7.0}},
      {&star, "out", {1.0, 4.0 / 7.0, 4.0 / 7.0, 4.0 / 7.0, 4.0 / 7.0}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.direction);
    auto view = full_view(*c.g);
    auto r = run_named("closeness", view, {{"direction", c.direction}});
    ASSERT_TRUE(r) << r.error().display();
    auto values = column_of<double>(*r, "closeness");
    ASSERT_EQ(values.size(), c.expected.size());
    for (std::size_t v = 0; v < values.size(); ++v) EXPECT_DOUBLE_EQ(values[v], c.expected[v]) << v;
    EXPECT_EQ(stat_of(*r, "exact"), 1.0);
    EXPECT_EQ(r->meta.direction, c.g->directed ? (c.direction == "out" ? "directed: distances from this node to others (outgoing)"
                                                   : c.direction == "in" ? "directed: distances from other nodes to this one (incoming)"
                                                                         : "directed, direction ignored")
                                               : "undirected");
  }
}

TEST(Closeness, PivotsCoveringEveryNodeEqualExact) {
  auto g = testing::random_graph(60, 150, 7);
  // Keeps v and v + 1 for each multiple of 3, which is 40 of the 60 nodes; those with v % 3 == 2
  // stay outside.
  auto view = scoped_view(g, [] {
    std::vector<std::uint32_t> nodes;
    for (std::uint32_t v = 0; v < 60; v += 3) nodes.push_back(v), nodes.push_back(v + 1);
    return nodes;
  }());
  for (std::string direction : {"in", "out", "both"}) {
    SCOPED_TRACE(direction);
    auto exact = run_named("closeness", view, {{"direction", direction}, {"method", "exact"}});
    // 1000 pivots are cut to the 40 nodes in view. With each of them a pivot, the estimate sums
    // the same distances as the exact method and has to agree with it.
    auto sampled = run_named("closeness", view, {{"direction", direction}, {"method", "sampled"}, {"pivots", "1000"}});
    ASSERT_TRUE(exact && sampled);
    auto a = column_of<double>(*exact, "closeness");
    auto b = column_of<double>(*sampled, "closeness");
    for (std::size_t v = 0; v < a.size(); ++v) {
      if (v % 3 == 2) {
        EXPECT_TRUE(std::isnan(a[v]) && std::isnan(b[v])) << v;  // outside the scope
      } else {
        EXPECT_DOUBLE_EQ(a[v], b[v]) << v;
      }
    }
    // "exact" tells which method ran, so it stays 0 even though the values match.
    EXPECT_EQ(stat_of(*sampled, "exact"), 0.0);
    EXPECT_EQ(stat_of(*sampled, "pivots"), 40.0);
    EXPECT_EQ(summary_text(*sampled, "method"), "sampled");
    EXPECT_EQ(summary_text(*sampled, "note"), "`pivots=1000` is more than the 40 nodes in view: every node was a pivot");
  }
}

TEST(Closeness, OnePivotScoresItselfZeroAndOthersByInverseDistance) {
  // Undirected path 0 - 1 - 2 - 3 - 4: one pivot p, every other node gets 1 / d(p, v).
  auto g = make_graph(5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, false);
  auto view = full_view(g);
  std::uint32_t const all[] = {0, 1, 2, 3, 4};
  // Uses the same nodes, count and seed as the run below, so the test knows which pivot that run
  // picks. The run asks for 0 pivots, which is raised to 1.
  auto const pivot = choose_pivots(all, 1, 9).at(0);
  auto r = run_named("closeness", view, {{"method", "sampled"}, {"pivots", "0"}, {"seed", "9"}});
  ASSERT_TRUE(r) << r.error().display();
  auto values = column_of<double>(*r, "closeness");
  EXPECT_EQ(stat_of(*r, "pivots"), 1.0);
  for (std::uint32_t v = 0; v < 5; ++v) {
    // Converting v to double first keeps the subtraction from wrapping around when the pivot has
    // the larger number. With pivot 1, node 3 is at distance 2 and scores 0.5.
    double const d = std::abs(static_cast<double>(v) - pivot);
    EXPECT_DOUBLE_EQ(values[v], v == pivot ? 0.0 : 1.0 / d) << v;
  }
}

TEST(Closeness, SampledIsTheSameOnAnyThreadCount) {
  auto g = testing::random_graph(300, 900, 3);
  auto view = full_view(g);
  auto job = core::new_job_handle("t");
  // 37 pivots are fewer than the 300 nodes, so this is a true estimate. The values are compared
  // exactly, so the way work is split must not alter the rounding of the sums.
  auto run = [&] { return closeness_centrality(view, BfsDirection::In, ClosenessMethod::Sampled, 37, 5, job).value().values; };
  auto one = core::PrivatePool(1).run(run);
  auto many = core::PrivatePool(4).run(run);
  EXPECT_EQ(one, many);
}

TEST(Closeness, MethodExplanations) {
  auto g = make_graph(3, {{0, 1}, {1, 2}});  // 3 nodes × (3 + 2 in-rows) = 15
  auto view = full_view(g);
  struct Case {
    std::string method, used, why;
  } const cases[] = {
      {"auto", "exact", "auto: nodes × links = 1.50e1 ≤ 1e10"},
      {"exact", "exact", "chosen with method=exact"},
      {"sampled", "sampled", "chosen with method=sampled"},
  };
  for (auto const& c : cases) {
    auto r = run_named("closeness", view, {{"method", c.method}});
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(summary_text(*r, "method"), c.used);
    EXPECT_EQ(summary_text(*r, "why"), c.why);
    EXPECT_EQ(summary_text(*r, "correction"), "Wasserman–Faust: (r−1)/Σd × (r−1)/(N−1), r = nodes reached");
  }
  // Calls the wording function directly, because a graph small enough for a test cannot pass the
  // limit of 1e10.
  EXPECT_EQ(exact_search_why("auto", 2.35e10, false), "auto: nodes × links = 2.35e10 > 1e10; method=exact forces it");
}

TEST(Closeness, EmptyScopeSingleNodeAndCancellation) {
  auto g = make_graph(4, {{0, 1}, {1, 2}, {2, 3}});
  auto empty = scoped_view(g, {});
  // With no node in view the exact method succeeds and leaves every value NaN, while sampling
  // fails because it has no node to pick as a pivot.
  auto exact = run_named("closeness", empty, {{"method", "exact"}});
  ASSERT_TRUE(exact);
  for (double v : column_of<double>(*exact, "closeness")) EXPECT_TRUE(std::isnan(v));
  auto sampled = run_named("closeness", empty, {{"method", "sampled"}});
  ASSERT_FALSE(sampled);
  EXPECT_EQ(sampled.error(), core::CoreError::validation("no nodes in view"));

  // A lone node makes N - 1 zero, so the formula would divide by zero; the score is defined as 0
  // instead. The column is still indexed by the graph's own node number, here 2.
  auto one = run_named("closeness", scoped_view(g, {2}), {});
  ASSERT_TRUE(one);
  EXPECT_EQ(column_of<double>(*one, "closeness")[2], 0.0);

  // The call is cancelled before it starts, and both methods must report that instead of returning
  // values.
  for (std::string method : {"exact", "sampled"}) {
    testing::AdapterCall call;
    call.cancel();
    auto r = run_named("closeness", full_view(g), {{"method", method}}, &call);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(core::CoreError::Kind::Cancelled));
  }
}

}  // namespace
}  // namespace orbel::analysis
