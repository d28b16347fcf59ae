// The temporal analysis through the registry's run path on timed bundles:
// the result's columns, statistics and tables, refusals in their order,
// memory admission and cancellation.

#include "analysis/temporal_run.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <tuple>
#include <sstream>
#include <variant>

#include <gtest/gtest.h>

#include "analysis/community_helpers.hpp"
#include "analysis/result_store.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "result_fixture.hpp"
#include "python_peer.hpp"
#include "run_fixture.hpp"
#include "timed_bundle.hpp"

namespace orbel::analysis {
namespace {

using testing::TimedEdge;
using testing::TimedGraph;
constexpr std::int64_t kDay = 86'400'000'000;
constexpr std::uint32_t X = kNoCommunity;

// Three weeks: two 6-cliques in week 0, one 12-clique of the same nodes in
// week 1 (a merge), the two 6-cliques again in week 2 (a split), node 12
// alone and untimed edges on the side.
TimedGraph weeks() {
  TimedGraph g;
  for (int v = 0; v < 13; ++v) g.nodes.emplace_back("v" + std::to_string(v));
  auto clique = [&](std::uint32_t lo, std::uint32_t hi, std::int64_t day) {
    for (auto a = lo; a < hi; ++a)
      for (auto b = a + 1; b < hi; ++b) g.edges.push_back({a, b, day * kDay + a * 1000 + b, std::nullopt});
  };
  clique(0, 6, 0);
  clique(6, 12, 1);
  clique(0, 12, 8);
  clique(0, 6, 15);
  clique(6, 12, 16);
  g.edges.push_back({12, 0, std::nullopt, std::nullopt});
  return g;
}

class TemporalRun : public testing::RegistryRunTest {
 protected:
  store::DatasetHandle timed(TimedGraph const& g, std::string const& name = "timed") {
    return testing::build_timed(path(name), g);
  }
  core::Result<AnalysisResult> direct(store::Dataset const& ds, std::vector<std::pair<std::string, json::Value>> values) {
    return run_with(ds, "temporal", std::move(values));
  }
};

TEST_F(TemporalRun, ResultLayout) {
  auto ds = timed(weeks());
  ASSERT_TRUE(ds);
  auto r = run(*ds, "temporal", {{"min-size", "5"}, {"bootstrap", "3"}});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->meta.algorithm,
            "time slices; Leiden per slice; overlap matching with subsample significance; PELT; MIDAS-R");
  EXPECT_EQ(r->meta.direction, "event times");
  EXPECT_EQ(column_names(*r), (std::vector<std::string>{"midas", "slice0", "slice1", "slice2"}));
  EXPECT_EQ(r->meta.columns[0].entity, ColumnEntity::Edge);
  EXPECT_EQ(r->meta.columns[1].kind, ColumnKind(column_kind::Partition{2, 0}));
  EXPECT_EQ(r->meta.columns[2].kind, ColumnKind(column_kind::Partition{1, 0}));
  auto const slice1 = std::get<std::vector<std::uint32_t>>(r->values[2]);
  EXPECT_EQ(slice1, (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, X}));
  auto const midas = std::get<std::vector<double>>(r->values[0]);
  EXPECT_TRUE(std::isnan(midas.back()));  // the untimed edge
  EXPECT_EQ(midas[0], 0.0);               // first tick

  auto stat = [&](char const* name) { return r->meta.stats.at(name).value; };
  EXPECT_EQ(stat("slices"), 3.0);
  EXPECT_EQ(stat("approximate_times"), 0.0);
  EXPECT_EQ(stat("events"), 2.0);  // the merge into week 1, the split out of it
  EXPECT_GE(stat("ordered_two_path_share"), 0.0);
  EXPECT_LE(stat("ordered_two_path_share_shuffled"), 1.0);

  ASSERT_EQ(r->meta.tables, (std::vector<std::string>{"slices", "events", "rising", "change_points"}));
  auto const& slices = r->tables[0];
  EXPECT_EQ(slices.columns, (std::vector<std::string>{"slice", "start", "edges", "active_nodes", "communities",
                                                      "modularity", "inter_share", "in_gini"}));
  ASSERT_EQ(slices.rows.size(), 3u);
  EXPECT_EQ(slices.rows[1][1], json::Value("1970-01-08T00:00:00Z"));
  EXPECT_EQ(slices.rows[1][2], json::Value(std::uint64_t{66}));
  EXPECT_EQ(slices.rows[1][3], json::Value(std::uint64_t{12}));
  EXPECT_EQ(slices.rows[1][4], json::Value(std::uint64_t{1}));
  auto const& events = r->tables[1];
  ASSERT_EQ(events.rows.size(), 2u);
  EXPECT_EQ(events.rows[0][1], json::Value("merge"));
  EXPECT_EQ(events.rows[0][2], json::Value("0 1"));
  EXPECT_EQ(events.rows[0][3], json::Value("0"));
  EXPECT_EQ(events.rows[1][0], json::Value(std::uint64_t{2}));
  EXPECT_EQ(events.rows[1][1], json::Value("split"));
  EXPECT_EQ(events.rows[1][3], json::Value("0 1"));
  for (auto const& row : events.rows) {
    double const s = testing::json_number(row[4]);
    EXPECT_TRUE(s >= 0 && s <= 1) << s;
  }
  auto const& rising = r->tables[2];
  ASSERT_EQ(rising.rows.size(), 20u);
  EXPECT_EQ(rising.columns, (std::vector<std::string>{"slice", "node", "dz"}));
  EXPECT_TRUE(rising.rows[0][1].as_string());
  EXPECT_EQ(r->tables[3].columns, (std::vector<std::string>{"bucket", "time"}));
  EXPECT_TRUE(load_result_meta(*ds, "temporal").has_value());
}

TEST_F(TemporalRun, OneSliceAndObservationTimes) {
  TimedGraph g;
  g.nodes = {std::int64_t{10}, std::int64_t{-4}, std::int64_t{7}};
  g.edges = {{0, 1, 5, 9}, {1, 2, 5, std::nullopt}};
  g.with_end = true;
  g.semantics = store::TimeSemantics::ValidInterval;
  auto ds = timed(g);
  ASSERT_TRUE(ds);
  auto r = run(*ds, "temporal");
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->meta.direction, "edge times are observation times: reachability and orderings are upper bounds");
  EXPECT_EQ(r->meta.stats.at("approximate_times").value, 1.0);
  EXPECT_EQ(column_names(*r), (std::vector<std::string>{"midas", "slice0"}));
  EXPECT_EQ(r->meta.stats.at("events").value, 0.0);
  EXPECT_EQ(r->tables[0].rows.size(), 1u);
  EXPECT_TRUE(r->tables[1].rows.empty());
  EXPECT_TRUE(r->tables[2].rows.empty());
  EXPECT_EQ(r->meta.stats.at("ordered_two_path_share").value, 1.0);  // in at 5, out at 5
}

TEST_F(TemporalRun, RefusalsInOrder) {
  TimedGraph plain = weeks();
  plain.timed = false;
  auto untimed = timed(plain, "untimed");
  ASSERT_TRUE(untimed);
  // The registry refuses the missing role before the run reads `slice`.
  EXPECT_EQ(run(*untimed, "temporal", {{"slice", "x"}}).error().display(),
            "unsupported: `temporal` needs a time role; this dataset declares none");
  // Called directly, the duration comes first.
  EXPECT_EQ(direct(*untimed, {{"slice", json::Value("x")}}).error().display(), "validation error: `x` is not a duration");
  EXPECT_EQ(direct(*untimed, {}).error().display(), "validation error: this dataset declares no time role");

  auto ds = timed(weeks());
  ASSERT_TRUE(ds);
  for (std::string text : {" 1.5 h", "0d", "7D", "", "-1d"})
    EXPECT_EQ(direct(*ds, {{"slice", json::Value(text)}}).error().display(),
              "validation error: `" + text + "` is not a duration");
  EXPECT_EQ(direct(*ds, {{"slice", json::Value(std::uint64_t{3})}}).error().display(),
            "validation error: `` is not a duration");
  EXPECT_EQ(direct(*ds, {{"slice", json::Value("6h")}}).error().display(),
            "validation error: 65 slices; use a wider `slice` (at most 64)");

  TimedGraph none = weeks();
  for (auto& e : none.edges) e.start.reset();
  auto empty = timed(none, "no-times");
  ASSERT_TRUE(empty);
  EXPECT_EQ(direct(*empty, {}).error().display(), "validation error: no edge has a time");
}

TEST_F(TemporalRun, MemoryAdmissionAndCancellation) {
  auto ds = timed(weeks());
  ASSERT_TRUE(ds);
  auto view = build_full_view(*ds, {});
  ASSERT_TRUE(view);
  auto params = resolve_params_from_texts(*registry_find("temporal"), {});
  ASSERT_TRUE(params);
  // The slice labels (3 × 13 × 4 bytes) plus one replicate's working set.
  std::uint64_t const needed = temporal_label_bytes(3, 13) + temporal_replicate_bytes(13, 66);
  core::MemoryBudget small(needed - 1);
  auto refused = run_temporal(RunContext{*view, *params, job_, small});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::AdmissionRefused) << refused.error().display();
  EXPECT_NE(refused.error().display().find("temporal labels"), std::string::npos);
  core::MemoryBudget exact(needed);
  EXPECT_TRUE(run_temporal(RunContext{*view, *params, job_, exact}));
  EXPECT_EQ(exact.reserved(), 0u);

  EXPECT_EQ(temporal_replicate_threads(0, 8, 1000, 10), 0u);
  EXPECT_EQ(temporal_replicate_threads(10, 8, 1000, 10), 8u);
  EXPECT_EQ(temporal_replicate_threads(10, 8, 35, 10), 3u);
  EXPECT_EQ(temporal_replicate_threads(10, 8, 5, 10), 1u);

  core::cancel_job(job_);
  EXPECT_EQ(run_temporal(RunContext{*view, *params, job_, budget_}).error().display(), "cancelled");
}

// The same timed events imported with the nodes numbered in two orders (as
// swapping the file's columns does): enough nodes and pairs that the
// sketches' buckets collide, so scores keyed by node number would differ.
TEST_F(TemporalRun, MidasScoresDoNotDependOnNodeNumbering) {
  constexpr std::uint32_t n = 30'000;
  constexpr std::uint32_t m = 60'000;
  TimedGraph forward, backward;
  for (std::uint32_t v = 0; v < n; ++v) {
    forward.nodes.emplace_back("v" + std::to_string(v));
    backward.nodes.emplace_back("v" + std::to_string(n - 1 - v));
  }
  std::uint64_t state = 7;
  auto next = [&] { return static_cast<std::uint32_t>((state = core::item_seed(state, 1)) % n); };
  for (std::uint32_t e = 0; e < m; ++e) {
    // A few hubs among many sparse nodes, as event streams have.
    std::uint32_t const s = e % 5 == 0 ? e % 7 : next(), d = next();
    std::int64_t const t = std::int64_t{e} * 10'000'000;  // ten seconds apart: a week in all
    forward.edges.push_back({s, d, t, std::nullopt});
    backward.edges.push_back({n - 1 - s, n - 1 - d, t, std::nullopt});
  }
  for (bool directed : {true, false}) {
    forward.directed = backward.directed = directed;
    auto a = timed(forward, directed ? "forward" : "forward-undirected");
    auto b = timed(backward, directed ? "backward" : "backward-undirected");
    ASSERT_TRUE(a && b);
    std::vector<std::pair<std::string, json::Value>> const params = {{"slice", json::Value("1d")},
                                                                     {"bootstrap", json::Value(std::uint64_t{0})}};
    auto ra = direct(*a, params);
    auto rb = direct(*b, params);
    ASSERT_TRUE(ra && rb);
    auto const ma = testing::column_of<double>(*ra, "midas");
    auto const mb = testing::column_of<double>(*rb, "midas");
    ASSERT_EQ(ma.size(), std::size_t{m});
    ASSERT_EQ(mb.size(), std::size_t{m});
    std::size_t differ = 0;
    for (std::size_t e = 0; e < m; ++e) differ += std::memcmp(&ma[e], &mb[e], sizeof(double)) != 0;
    EXPECT_EQ(differ, 0u) << (directed ? "directed" : "undirected");
    EXPECT_GT(*std::max_element(ma.begin(), ma.end()), 0.0);
  }
}

// The same events at day resolution, so that many share a time, written the
// other way round: nodes numbered backwards, the lines in reverse order and,
// undirected, each edge's columns swapped. Ties of time are taken by the
// ends' keys and equal rises by node ID, so each edge's MIDAS score and the
// rising table are the same; only events with one pair and one time (left
// out here) keep file order among themselves.
TEST_F(TemporalRun, EqualTimesAndEqualRisesDoNotFollowTheFileOrder) {
  constexpr std::uint32_t n = 300;
  constexpr std::uint32_t m = 3'000;
  std::uint64_t state = 11;
  auto next = [&] { return static_cast<std::uint32_t>((state = core::item_seed(state, 1)) % n); };
  std::vector<TimedEdge> events;
  std::set<std::tuple<std::int64_t, std::uint32_t, std::uint32_t>> seen;
  while (events.size() < m) {
    std::uint32_t const s = events.size() % 4 == 0 ? next() % 5 : next(), d = next();
    std::int64_t const t = static_cast<std::int64_t>(events.size() / 100) * kDay;
    if (s == d || !seen.insert({t, std::min(s, d), std::max(s, d)}).second) continue;
    events.push_back({s, d, t, std::nullopt});
  }
  for (bool directed : {true, false}) {
    TimedGraph forward, backward;
    forward.directed = backward.directed = directed;
    for (std::uint32_t v = 0; v < n; ++v) {
      forward.nodes.emplace_back("v" + std::to_string(v));
      backward.nodes.emplace_back("v" + std::to_string(n - 1 - v));
    }
    forward.edges = events;
    for (std::size_t e = m; e-- > 0;) {
      auto [s, d, t, end] = events[e];
      if (directed) backward.edges.push_back({n - 1 - s, n - 1 - d, t, end});
      else backward.edges.push_back({n - 1 - d, n - 1 - s, t, end});
    }
    std::string const kind = directed ? "directed" : "undirected";
    auto a = timed(forward, "ties-forward-" + kind), b = timed(backward, "ties-backward-" + kind);
    ASSERT_TRUE(a && b);
    std::vector<std::pair<std::string, json::Value>> const params = {{"slice", json::Value("1d")},
                                                                     {"bootstrap", json::Value(std::uint64_t{0})}};
    auto ra = direct(*a, params), rb = direct(*b, params);
    ASSERT_TRUE(ra && rb) << kind;
    auto const ma = testing::column_of<double>(*ra, "midas"), mb = testing::column_of<double>(*rb, "midas");
    ASSERT_EQ(ma.size(), std::size_t{m});
    ASSERT_EQ(mb.size(), std::size_t{m});
    std::size_t differ = 0;
    for (std::size_t e = 0; e < m; ++e) differ += std::memcmp(&ma[e], &mb[m - 1 - e], sizeof(double)) != 0;
    EXPECT_EQ(differ, 0u) << kind;
    EXPECT_GT(*std::max_element(ma.begin(), ma.end()), 0.0) << kind;
    ASSERT_EQ(ra->meta.tables[2], "rising");
    ASSERT_FALSE(ra->tables[2].rows.empty());
    auto const& rows_a = ra->tables[2].rows;
    auto const& rows_b = rb->tables[2].rows;
    ASSERT_EQ(rows_a.size(), rows_b.size()) << kind;
    auto row_text = [](std::vector<json::Value> const& row) {
      auto const node = row[1].as_string();
      return (node ? std::string(*node) : std::string("?")) + " " + std::to_string(testing::json_number(row[2]));
    };
    for (std::size_t i = 0; i < rows_a.size(); ++i)
      EXPECT_EQ(rows_a[i], rows_b[i]) << kind << ", row " << i << ": " << row_text(rows_a[i]) << " against "
                                      << row_text(rows_b[i]);
  }
}

TEST_F(TemporalRun, SameResultOnOneAndManyThreads) {
  auto ds = timed(weeks());
  ASSERT_TRUE(ds);
  auto view = build_full_view(*ds, {});
  ASSERT_TRUE(view);
  std::vector<ParamText> const texts = {{"min-size", "3"}, {"bootstrap", "4"}, {"keep", "0.6"}, {"warm-start", "true"}};
  auto params = resolve_params_from_texts(*registry_find("temporal"), texts);
  ASSERT_TRUE(params);
  auto once = [&] { return run_temporal(RunContext{*view, *params, job_, budget_}); };
  auto one = core::PrivatePool(1).run(once);
  auto many = core::PrivatePool(4).run(once);
  ASSERT_TRUE(one && many);
  // Bit for bit (the untimed edge's NaN included).
  ASSERT_EQ(one->values.size(), many->values.size());
  for (std::size_t i = 0; i < one->values.size(); ++i) {
    std::visit(
        [&](auto const& a) {
          auto const& b = std::get<std::decay_t<decltype(a)>>(many->values[i]);
          ASSERT_EQ(a.size(), b.size());
          EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])), 0) << i;
        },
        one->values[i]);
  }
  EXPECT_EQ(one->tables, many->tables);
  EXPECT_EQ(one->meta.stats, many->meta.stats);
  EXPECT_EQ(one->meta.summary.find("note"), nullptr);

  // A share outside what the subsampling supports runs at its bound, said
  // beside the undirected note when there is one.
  auto both_ways = weeks();
  both_ways.directed = false;
  auto undirected = timed(both_ways, "undirected");
  ASSERT_TRUE(undirected);
  auto uview = build_full_view(*undirected, {});
  ASSERT_TRUE(uview);
  for (auto const& [keep, text] : {std::pair<char const*, char const*>{"1", "`keep=1` is outside 0.5–0.99: ran with 0.99"},
                                   {"0.2", "`keep=0.2` is outside 0.5–0.99: ran with 0.5"}}) {
    std::vector<ParamText> const asked = {{"bootstrap", "2"}, {"keep", keep}};
    auto bounded = resolve_params_from_texts(*registry_find("temporal"), asked);
    ASSERT_TRUE(bounded);
    auto r = run_and_record(*undirected, *registry_find("temporal"), *bounded, *uview, {}, std::nullopt, job_,
                            budget_);
    ASSERT_TRUE(r) << r.error().display();
    ASSERT_NE(r->meta.summary.find("note"), nullptr);
    EXPECT_TRUE(r->meta.summary.find("note")->as_string()->starts_with("undirected data:"));
    auto const* notes = r->meta.summary.find("notes");
    ASSERT_TRUE(notes && notes->as_array() && notes->as_array()->size() == 1u) << keep;
    EXPECT_EQ(*(*notes->as_array())[0].as_string(), text);
  }
}

TEST_F(TemporalRun, UndirectedIgnoresWhichColumnAnEdgeIsWrittenInDegreeGiniAsNetworkxPeer) {
  // Five weekly slices over a ring of 29 nodes that repeats every week, and
  // node 0 gaining three more contacts each week: a planted riser. Written
  // once with node 0 (and every ring edge's first node) as the source and
  // once as the target, the undirected run must give the same answer.
  auto build = [&](bool flip, std::string const& name) {
    TimedGraph g;
    g.directed = false;
    for (int v = 0; v < 30; ++v) g.nodes.emplace_back("v" + std::to_string(v));
    auto add = [&](std::uint32_t a, std::uint32_t b, std::int64_t t) {
      g.edges.push_back(flip ? TimedEdge{b, a, t, std::nullopt} : TimedEdge{a, b, t, std::nullopt});
    };
    for (std::int64_t week = 0; week < 5; ++week) {
      for (std::uint32_t v = 1; v < 30; ++v) add(v, v % 29 + 1, week * 7 * kDay + v * 3'600'000'000);
      for (std::uint32_t k = 0; k < 3 * week; ++k) add(0, 2 + k, week * 7 * kDay + kDay + k * 60'000'000);
    }
    return timed(g, name);
  };
  auto as_source = build(false, "riser-source");
  auto as_target = build(true, "riser-target");
  ASSERT_TRUE(as_source && as_target);
  std::vector<ParamText> const params = {{"bootstrap", "0"}, {"min-size", "3"}};
  auto a = run(*as_source, "temporal", params);
  auto b = run(*as_target, "temporal", params);
  ASSERT_TRUE(a && b) << (a ? b.error().display() : a.error().display());
  auto const& rising = a->tables[2];
  ASSERT_EQ(rising.rows.size(), 40u);
  EXPECT_EQ(rising.rows[0][1], json::Value("v0"));  // its first contacts: the largest rise of the first step
  EXPECT_EQ(rising, b->tables[2]);
  // The ordered two-path shares are 1/2 by symmetry on undirected data:
  // left out, with a note saying so.
  for (auto const* r : {&*a, &*b}) {
    EXPECT_FALSE(r->meta.stats.contains("ordered_two_path_share"));
    EXPECT_FALSE(r->meta.stats.contains("ordered_two_path_share_shuffled"));
    auto const* note = r->meta.summary.find("note");
    ASSERT_TRUE(note && note->as_string());
    EXPECT_NE(note->as_string()->find("two-path shares are left out"), std::string::npos);
  }
  // The slices table gives the Gini of the degrees in each slice, the same
  // for both bundles: week k has the 29 ring edges and 3k more at node 0.
  auto const& slices = a->tables[0];
  EXPECT_EQ(slices.columns.back(), "degree_gini");
  EXPECT_EQ(slices, b->tables[0]);
  ASSERT_EQ(slices.rows.size(), 5u);
  for (std::uint32_t week = 0; week < 5; ++week) {
    std::vector<double> degree(30, 0.0);
    for (std::uint32_t v = 1; v < 30; ++v) {
      degree[v] += 1;
      degree[v % 29 + 1] += 1;
    }
    for (std::uint32_t k = 0; k < 3 * week; ++k) {
      degree[0] += 1;
      degree[2 + k] += 1;
    }
    std::vector<double> active;
    for (double d : degree)
      if (d > 0) active.push_back(d);
    EXPECT_NEAR(testing::json_number(slices.rows[week].back()), gini_coefficient(active), 1e-12) << week;
  }
  // The edge rows are the same in both bundles, so are their scores.
  EXPECT_EQ(std::get<std::vector<double>>(a->values[0]), std::get<std::vector<double>>(b->values[0]));
  // networkx's degrees of each week's graph, through the same formula.
  if (!testing::python_module_available("networkx")) GTEST_SKIP() << "python3-networkx is not installed";
  std::string script =
      "import networkx as nx\n"
      "for week in range(5):\n"
      "    G = nx.Graph()\n"
      "    G.add_edges_from((v, v % 29 + 1) for v in range(1, 30))\n"
      "    G.add_edges_from((0, 2 + k) for k in range(3 * week))\n"
      "    x = sorted(d for _, d in G.degree() if d > 0)\n"
      "    m, s = len(x), sum(x)\n"
      "    print(repr(2 * sum((i + 1) * v for i, v in enumerate(x)) / (m * s) - (m + 1) / m))\n";
  std::istringstream peer(testing::run_python_peer(script, testing::TestGraph{}, "temporal-gini"));
  for (std::uint32_t week = 0; week < 5; ++week) {
    double expected = 0;
    ASSERT_TRUE(peer >> expected) << week;
    EXPECT_NEAR(testing::json_number(slices.rows[week].back()), expected, 1e-12) << week;
  }
}

}  // namespace
}  // namespace orbel::analysis
