// The layout entry over real bundles: components, packing, status bytes,
// request checks and the metadata texts.

#include "layout/entry.hpp"

#include <stdlib.h>

#include <algorithm>
#include <numeric>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numbers>
#include <set>
#include <string>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "core/pool.hpp"
#include "core/progress.hpp"
#include "core/random.hpp"
#include "layout/coarsen.hpp"
#include "layout/hooks.hpp"
#include "layout/kernels.hpp"
#include "layout/packing.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "store/layout/params.hpp"
#include "store/layout/params_json.hpp"
#include "test_graphs.hpp"
#include "near_pairs.hpp"

namespace orbel::layout {
namespace {

namespace fs = std::filesystem;
using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

class LayoutEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "orbel-entry-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Nodes "0" … "n-1"; each edge carries the f64 property "w" = its index + 1.
  store::DatasetHandle build(std::uint32_t n, Edges const& edges, std::string name = "bundle") {
    store::EntitySchema nodes, edge_schema;
    edge_schema.fields.push_back({"w", store::PropType::of(store::PropKind::F64), true});
    auto b = store::new_dataset_builder(dir_ / name, "test", false, nodes, edge_schema, true);
    EXPECT_TRUE(b) << b.error().display();
    for (std::uint32_t i = 0; i < n; ++i) {
      std::string id = std::to_string(i);
      EXPECT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(id)}, {}));
    }
    std::vector<std::uint32_t> src, dst;
    for (std::size_t e = 0; e < edges.size(); ++e) {
      store::PropValue cell{store::PropValue::F64{static_cast<double>(e + 1)}};
      EXPECT_TRUE(store::push_edge_row(*b, std::nullopt, std::span<const store::PropValue>(&cell, 1)));
      src.push_back(edges[e].first);
      dst.push_back(edges[e].second);
    }
    auto root = store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{}, core::MemoryBudget(1ull << 32));
    EXPECT_TRUE(root) << root.error().display();
    auto ds = store::open_dataset(*root);
    EXPECT_TRUE(ds) << ds.error().display();
    return *ds;
  }

  // Nodes "0" … "n-1" with the categorical node property "group" (null where
  // the text is empty), undirected edges.
  store::DatasetHandle build_grouped(std::vector<std::string> const& groups, Edges const& edges) {
    store::EntitySchema nodes, edge_schema;
    nodes.fields.push_back({"group", store::PropType::of(store::PropKind::Categorical), true});
    auto b = store::new_dataset_builder(dir_ / fmt::format("grouped-{}", grouped_++), "test", false, nodes,
                                        edge_schema, true);
    EXPECT_TRUE(b) << b.error().display();
    for (std::uint32_t i = 0; i < groups.size(); ++i) {
      std::string id = std::to_string(i);
      store::PropValue cell = groups[i].empty() ? store::PropValue(store::PropValue::Null{})
                                                : store::PropValue(store::PropValue::Str{groups[i]});
      EXPECT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(id)}, std::span<const store::PropValue>(&cell, 1)));
    }
    std::vector<std::uint32_t> src, dst;
    for (auto [u, v] : edges) {
      EXPECT_TRUE(store::push_edge_row(*b, std::nullopt, {}));
      src.push_back(u);
      dst.push_back(v);
    }
    auto root = store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{}, core::MemoryBudget(1ull << 32));
    EXPECT_TRUE(root) << root.error().display();
    auto ds = store::open_dataset(*root);
    EXPECT_TRUE(ds) << ds.error().display();
    return *ds;
  }
  int grouped_ = 0;

  // Nodes named by `ids` in that node-table order, each with the categorical
  // "group" `groups[i]`; edges between IDs, as listed.
  store::DatasetHandle build_named(std::vector<std::string> const& ids, std::vector<std::string> const& groups,
                                   std::vector<std::pair<std::string, std::string>> const& edges, bool directed) {
    store::EntitySchema nodes, edge_schema;
    nodes.fields.push_back({"group", store::PropType::of(store::PropKind::Categorical), true});
    auto b = store::new_dataset_builder(dir_ / fmt::format("named-{}", grouped_++), "test", directed, nodes,
                                        edge_schema, true);
    EXPECT_TRUE(b) << b.error().display();
    std::map<std::string, std::uint32_t> index;
    for (std::uint32_t i = 0; i < ids.size(); ++i) {
      index[ids[i]] = i;
      store::PropValue cell{store::PropValue::Str{groups[i]}};
      EXPECT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(ids[i])}, std::span<const store::PropValue>(&cell, 1)));
    }
    std::vector<std::uint32_t> src, dst;
    for (auto const& [u, v] : edges) {
      EXPECT_TRUE(store::push_edge_row(*b, std::nullopt, {}));
      src.push_back(index.at(u));
      dst.push_back(index.at(v));
    }
    auto root = store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{}, core::MemoryBudget(1ull << 32));
    EXPECT_TRUE(root) << root.error().display();
    auto ds = store::open_dataset(*root);
    EXPECT_TRUE(ds) << ds.error().display();
    return *ds;
  }

  // A mix of components, undirected: node i of component c named
  // "c<c>n<i>" (so two mixes that differ in one component name the others
  // alike), in group "c<c>".
  template <class Mix>
  store::DatasetHandle build_mix(Mix const& m) {
    std::vector<std::string> ids, groups;
    std::uint32_t local = 0;
    for (std::size_t v = 0; v < m.component.size(); ++v) {
      local = v > 0 && m.component[v] == m.component[v - 1] ? local + 1 : 0;
      ids.push_back(fmt::format("c{:04}n{:05}", m.component[v], local));
      groups.push_back(fmt::format("c{}", m.component[v]));
    }
    std::vector<std::pair<std::string, std::string>> named;
    for (auto [u, v] : m.edges) named.push_back({ids[u], ids[v]});
    return build_named(ids, groups, named, false);
  }

  // A 90-node cycle with chords (multilevel-sized), two triangles, a pair and
  // two isolated nodes: 6 components.
  store::DatasetHandle mixed() {
    Edges e;
    for (std::uint32_t i = 0; i < 90; ++i) {
      e.push_back({i, (i + 1) % 90});
      if (i % 9 == 0) e.push_back({i, (i + 30) % 90});
    }
    e.push_back({90, 91}), e.push_back({91, 92}), e.push_back({90, 92});
    e.push_back({93, 94}), e.push_back({94, 95}), e.push_back({93, 95});
    e.push_back({96, 97});
    return build(100, e);
  }

  fs::path dir_;
};

store::LayoutParams request(store::AlgorithmId id) {
  auto p = store::layout_params_for_algorithm(id);
  if (auto* s = p.algorithm.as_snap()) {
    s->epochs = 60;
    s->deterministic = true;
  }
  return p;
}

void expect_sound(store::LayoutResult const& r, std::size_t n, float box) {
  ASSERT_EQ(r.positions.size(), n);
  ASSERT_EQ(r.status.size(), n);
  for (auto const& p : r.positions) {
    ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]));
    EXPECT_LT(std::abs(p[0]), box);
    EXPECT_LT(std::abs(p[1]), box);
  }
  // No two nodes share a position.
  std::vector<Point> sorted(r.positions.begin(), r.positions.end());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

TEST_F(LayoutEntry, EveryAlgorithmGivesFinitePositionsInABoundedBox) {
  auto ds = mixed();
  for (auto id : {store::AlgorithmId::Multilevel, store::AlgorithmId::SnapTfdp, store::AlgorithmId::GraphNe}) {
    SCOPED_TRACE(store::algorithm_id_name(id));
    auto r = run_layout(*ds, request(id), LayoutHooks{});
    ASSERT_TRUE(r) << r.error().display();
    expect_sound(*r, 100, 1000.0f);
    // Isolated nodes are one-node components; 98 and 99 come last by size.
    EXPECT_EQ(r->status[98], kStatusSingleton);
    EXPECT_EQ(r->status[99], kStatusSingleton);
    EXPECT_EQ(r->meta.components, 6u);
    EXPECT_EQ(r->meta.largest_component, 90u);
    EXPECT_EQ(r->meta.algorithm_id, id);
    EXPECT_EQ(r->meta.dataset_id, ds->manifest().dataset_id);
    EXPECT_TRUE(r->meta.fringe.is_null());
    EXPECT_FALSE(r->hub.has_value());
    auto const b = r->meta.bounds;
    for (auto const& p : r->positions) {
      EXPECT_GE(p[0], b[0]);
      EXPECT_LE(p[1], b[3]);
    }
  }
}

// The packing's last stage counts every component it placed, shaped and
// isolated, against the components there are, under every per-component
// algorithm: a run's progress line ends at its total, a lone component's
// (which is placed where it lies) too.
TEST_F(LayoutEntry, PlacingComponentsCountsEachOneToTheTotal) {
  Edges path;
  for (std::uint32_t i = 0; i + 1 < 80; ++i) path.push_back({i, i + 1});
  auto const mix = mixed(), lone = build(80, path, "lone");
  for (auto const& ds : {mix, lone}) {
    for (auto id : {store::AlgorithmId::Multilevel, store::AlgorithmId::SnapTfdp, store::AlgorithmId::GraphNe}) {
      SCOPED_TRACE(fmt::format("{}, {} nodes", store::algorithm_id_name(id), ds->node_count()));
      core::ProgressCell const cell("layout");
      LayoutHooks hooks;
      hooks.progress = &cell;
      auto r = run_layout(*ds, request(id), hooks);
      ASSERT_TRUE(r) << r.error().display();
      auto const snap = core::progress_snapshot(cell);
      EXPECT_EQ(snap.stage, "place components");
      EXPECT_EQ(snap.unit, "components");
      ASSERT_TRUE(snap.total.has_value());
      EXPECT_EQ(*snap.total, r->meta.components);
      EXPECT_EQ(snap.done, r->meta.components);
    }
  }
}

TEST_F(LayoutEntry, LargeComponentsUseTheDriverSmallOnesTheExactSolver) {
  auto ds = mixed();
  auto p = request(store::AlgorithmId::Multilevel);
  auto r = run_layout(*ds, p, LayoutHooks{});
  ASSERT_TRUE(r) << r.error().display();
  // The giant (90 > 64 nodes) reports its levels; small components have status 0.
  ASSERT_NE(r->meta.giant.find("levels"), nullptr);
  EXPECT_NE(r->meta.giant.find("coarsen_stop"), nullptr);
  EXPECT_EQ(r->status[90], 0);
  // At exactly small_component nodes the giant is solved exactly: no report.
  p.small_component = 90;
  auto exact = run_layout(*ds, p, LayoutHooks{});
  ASSERT_TRUE(exact);
  EXPECT_TRUE(exact->meta.giant.is_null());
  EXPECT_EQ(exact->status[0], 0);
}

// The hierarchy is matched with the request's seed; the component's own seed
// only places and jitters. Seen through the coarsening summary of the giant.
TEST_F(LayoutEntry, CoarseningFollowsTheRequestSeed) {
  Edges e;
  core::Xoshiro256 rng(3);
  for (std::uint32_t i = 0; i < 300; ++i) {
    e.push_back({i, (i + 1) % 300});
    e.push_back({i, static_cast<std::uint32_t>(rng.below(300))});
  }
  Edges kept;
  for (auto [a, b] : e)
    if (a != b) kept.push_back({a, b});
  auto ds = build(300, kept);
  // The layout numbers an undirected component's nodes in ID order ("0",
  // "1", "10", "100", …): the hierarchy it reports is that graph's.
  std::vector<std::uint32_t> by_id(300), rank(300);
  std::iota(by_id.begin(), by_id.end(), 0u);
  std::sort(by_id.begin(), by_id.end(), [](auto a, auto b) { return std::to_string(a) < std::to_string(b); });
  for (std::uint32_t p = 0; p < 300; ++p) rank[by_id[p]] = p;
  Edges in_id_order;
  for (auto [a, b] : kept) in_id_order.push_back({rank[a], rank[b]});
  auto graph = testing::from_edges(300, in_id_order);
  auto summary = [&](std::uint64_t seed) {
    json::Value::Array a;
    for (auto const& r : coarsen_level(graph, store::CoarsenParams{}, seed).reports) a.push_back(level_report_value(r));
    return json::Value(std::move(a));
  };
  auto p = request(store::AlgorithmId::Multilevel);
  p.seed = 5;
  // The two seeds give different hierarchies, so the summary tells them apart.
  ASSERT_NE(summary(p.seed), summary(component_seed(p.seed, 0)));
  auto r = run_layout(*ds, p, LayoutHooks{});
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_NE(r->meta.giant.find("coarsening"), nullptr);
  EXPECT_EQ(*r->meta.giant.find("coarsening"), summary(p.seed));
}

TEST_F(LayoutEntry, SameLayoutOnOneThreadAndMany) {
  auto ds = mixed();
  for (auto [id, strip] : {std::pair{store::AlgorithmId::Multilevel, false}, std::pair{store::AlgorithmId::SnapTfdp, false},
                           std::pair{store::AlgorithmId::Multilevel, true}}) {
    auto p = request(id);
    p.fringe.strip_leaves = strip;
    p.fringe.strip_connectors = strip;
    auto one = core::PrivatePool(1).run([&] { return run_layout(*ds, p, LayoutHooks{}); });
    auto many = core::PrivatePool(4).run([&] { return run_layout(*ds, p, LayoutHooks{}); });
    ASSERT_TRUE(one && many);
    EXPECT_EQ(one->positions, many->positions) << store::algorithm_id_name(id);
    EXPECT_EQ(one->status, many->status);
  }
}

TEST_F(LayoutEntry, EmptyDatasetGivesAnEmptyLayoutWithNullBounds) {
  auto ds = build(0, {});
  auto r = run_layout(*ds, request(store::AlgorithmId::Multilevel), LayoutHooks{});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(r->positions.empty());
  EXPECT_EQ(r->meta.components, 0u);
  EXPECT_EQ(r->meta.largest_component, 0u);
  EXPECT_FALSE(std::isfinite(r->meta.bounds[0]));
  // Stored and read back with its null bounds.
  ASSERT_TRUE(store::save_layout_slot(*ds, *r));
  auto back = store::load_layout_slot(*ds, "multilevel");
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_TRUE(back->positions.empty());
}

TEST_F(LayoutEntry, WeightsComeFromANamedEdgeProperty) {
  auto ds = mixed();
  auto p = request(store::AlgorithmId::Multilevel);
  p.weight_field = "w";
  auto r = run_layout(*ds, p, LayoutHooks{});
  ASSERT_TRUE(r) << r.error().display();
  expect_sound(*r, 100, 1000.0f);
  EXPECT_EQ(*r->meta.projection.find("weight")->as_string(), "w");
  EXPECT_NE(r->positions, run_layout(*ds, request(store::AlgorithmId::Multilevel), LayoutHooks{})->positions);
}

TEST_F(LayoutEntry, RefusedRequests) {
  auto ds = mixed();
  struct Case {
    std::string label;
    store::LayoutParams params;
    std::string message;
  };
  std::vector<Case> cases;
  auto add = [&](std::string label, store::AlgorithmId id, auto change, std::string message) {
    auto p = request(id);
    change(p);
    cases.push_back({std::move(label), std::move(p), std::move(message)});
  };
  add("snap weights", store::AlgorithmId::SnapTfdp, [](auto& p) { p.weight_field = "w"; },
      "validation error: SNAP-tFDP does not support edge weights");
  add("graph-ne weights", store::AlgorithmId::GraphNe, [](auto& p) { p.weight_field = "w"; },
      "validation error: Graph neighbour embedding does not support edge weights");
  add("community weights", store::AlgorithmId::CommunityFirst, [](auto& p) { p.weight_field = "w"; },
      "validation error: Community-first does not support edge weights");
  add("unknown weight", store::AlgorithmId::Multilevel, [](auto& p) { p.weight_field = "nope"; },
      "validation error: no edge property `nope`");
  add("reversed schedule", store::AlgorithmId::Multilevel,
      [](auto& p) { p.algorithm.as_multilevel()->schedule.min_iterations = 999; },
      "validation error: schedule: min_iterations 999 is above max_iterations 250");
  add("nan level work", store::AlgorithmId::Multilevel,
      [](auto& p) { p.algorithm.as_multilevel()->schedule.level_work = INFINITY; },
      "validation error: schedule level_work must be a finite number");
  add("nan anchor weight", store::AlgorithmId::Multilevel,
      [](auto& p) { p.anchor = store::AnchorParams{std::nullopt, "multilevel", NAN}; },
      "validation error: anchor weight must be a finite number");
  add("nan category strength", store::AlgorithmId::Multilevel,
      [](auto& p) { p.category_anchor = store::CategoryAnchor{"kind", NAN}; },
      "validation error: category strength must be a finite number");
  add("community-first stripping", store::AlgorithmId::CommunityFirst, [](auto& p) { p.fringe.strip_leaves = true; },
      "unsupported: community-first layout does not strip leaves");
  for (auto const& c : cases) {
    auto r = run_layout(*ds, c.params, LayoutHooks{});
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().display(), c.message) << c.label;
  }
}

TEST_F(LayoutEntry, MetadataTexts) {
  auto ds = mixed();
  auto ml = run_layout(*ds, request(store::AlgorithmId::Multilevel), LayoutHooks{});
  ASSERT_TRUE(ml);
  EXPECT_EQ(ml->meta.name, "multilevel");
  EXPECT_EQ(ml->meta.status, "refined at every level");
  EXPECT_EQ(ml->meta.backend, "cpu");
  EXPECT_FALSE(ml->meta.stochastic);
  EXPECT_EQ(*ml->meta.projection.find("weight")->as_string(), "unit");

  auto p = request(store::AlgorithmId::SnapTfdp);
  p.algorithm.as_snap()->epochs = 0;  // automatic: 1000 for a tiny graph
  p.slot_name = "mine";
  auto snap = run_layout(*ds, p, LayoutHooks{});
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->meta.name, "mine");
  EXPECT_EQ(snap->meta.status, "completed 1000 epochs, k = 3 (deterministic)");
  EXPECT_EQ(snap->meta.backend, "cpu (sequential, deterministic)");
  EXPECT_EQ(*snap->meta.params.find("algorithm")->find("epochs")->as_unsigned(), 1000u)
      << "the stored request shows the epochs used";
}

// A real network's many two-node components beside a giant: fitted into the
// default render canvas (1600 × 1200 px at 92 %), no node disc (4 px across)
// of one component may touch a disc of another, whatever the giant's width,
// nor, in a component of two to five nodes, a disc of its own component.
TEST_F(LayoutEntry, PackedComponentsStayApartAtTheDefaultRenderSize) {
  // A 3,000-node path with a chord every 50 nodes (wide in multilevel's
  // units), 69 pairs, 12 triangles, 6 four-cliques, 4 five-cliques and 6
  // paths of 8.
  constexpr std::uint32_t giant = 3000;
  Edges e;
  std::vector<std::uint32_t> component;
  for (std::uint32_t i = 0; i + 1 < giant; ++i) {
    e.push_back({i, i + 1});
    if (i % 50 == 0 && i + 7 < giant) e.push_back({i, i + 7});
  }
  component.assign(giant, 0);
  std::uint32_t next = giant, label = 1;
  auto add_path = [&](std::uint32_t len, bool closed) {
    for (std::uint32_t i = 0; i + 1 < len; ++i) e.push_back({next + i, next + i + 1});
    if (closed) e.push_back({next, next + len - 1});
    for (std::uint32_t i = 0; i < len; ++i) component.push_back(label);
    next += len;
    ++label;
  };
  for (int i = 0; i < 69; ++i) add_path(2, false);
  for (int i = 0; i < 12; ++i) add_path(3, true);
  // Cliques pull their nodes closer than a unit.
  auto add_clique = [&](std::uint32_t k) {
    for (std::uint32_t i = 0; i < k; ++i)
      for (std::uint32_t j = i + 1; j < k; ++j) e.push_back({next + i, next + j});
    for (std::uint32_t i = 0; i < k; ++i) component.push_back(label);
    next += k;
    ++label;
  };
  for (int i = 0; i < 6; ++i) add_clique(4);
  for (int i = 0; i < 4; ++i) add_clique(5);
  for (int i = 0; i < 6; ++i) add_path(8, false);
  auto ds = build(next, e);
  for (auto id : {store::AlgorithmId::Multilevel, store::AlgorithmId::GraphNe}) {
    SCOPED_TRACE(store::algorithm_id_name(id));
    auto r = run_layout(*ds, request(id), LayoutHooks{});
    ASSERT_TRUE(r) << r.error().display();
    auto const b = point_bounds(r->positions);
    double const px = 0.92 * std::min(1600.0 / (b[2] - b[0]), 1200.0 / (b[3] - b[1]));
    double closest = HUGE_VAL, within = HUGE_VAL;
    for (std::uint32_t u = 0; u < next; ++u)
      for (std::uint32_t v = u + 1; v < next; ++v) {
        auto const& p = r->positions[u];
        auto const& q = r->positions[v];
        double const d = std::hypot(double(p[0]) - q[0], double(p[1]) - q[1]) * px;
        if (component[u] != component[v]) closest = std::min(closest, d);
        else if (component[u] >= 1 && component[u] <= 91) within = std::min(within, d);
      }
    EXPECT_GE(closest, 4.0) << "closest nodes of two components, in pixels";
    // Small components keep the drawing their layouts gave them; where its
    // nodes stand closer than the disc, the status says every component was
    // shrunk alike.
    if (r->meta.status.find("shrunk alike") == std::string::npos) {
      EXPECT_GE(within, 4.0 * (1 - 1e-3)) << "closest nodes of one component of two to five nodes, in pixels";
    }
  }
}

// Graphs of many small components, as co-authorship networks are: a giant
// beside components whose layouts put structurally equivalent nodes (twins)
// on one spot, and beside tens of thousands of isolated nodes. Under every
// algorithm, fitted as the render fits a layout, the giant's box keeps
// about its share of the nodes, and no node beside the giant is closer than
// a node disc to any other unless the layout says all were shrunk alike.
struct SmallComponentsGraph {
  std::string label;
  std::vector<std::string> group;  // per node; empty: no group (a community of its own)
  Edges edges;
  std::vector<std::uint32_t> component;  // 0: the giant
  // How far below its share of the nodes the giant's share of the area may
  // fall: at one edge length a component takes the room its edges span.
  double share_factor = 5;
};

// Zachary's karate club: 34 nodes, 78 edges.
Edges karate_edges() {
  return {
      {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 10}, {0, 11}, {0, 12}, {0, 13}, {0, 17},
      {0, 19}, {0, 21}, {0, 31}, {1, 2}, {1, 3}, {1, 7}, {1, 13}, {1, 17}, {1, 19}, {1, 21}, {1, 30}, {2, 3},
      {2, 7}, {2, 8}, {2, 9}, {2, 13}, {2, 27}, {2, 28}, {2, 32}, {3, 7}, {3, 12}, {3, 13}, {4, 6}, {4, 10},
      {5, 6}, {5, 10}, {5, 16}, {6, 16}, {8, 30}, {8, 32}, {8, 33}, {9, 33}, {13, 33}, {14, 32}, {14, 33},
      {15, 32}, {15, 33}, {18, 32}, {18, 33}, {19, 33}, {20, 32}, {20, 33}, {22, 32}, {22, 33}, {23, 25}, {23, 27},
      {23, 29}, {23, 32}, {23, 33}, {24, 25}, {24, 27}, {24, 31}, {25, 31}, {26, 29}, {26, 33}, {27, 33}, {28, 31},
      {28, 33}, {29, 32}, {29, 33}, {30, 32}, {30, 33}, {31, 32}, {31, 33}, {32, 33}};
}

SmallComponentsGraph karate_beside_twins() {
  SmallComponentsGraph g{"karate beside 30 components of twins", {}, karate_edges(), {}};
  for (std::uint32_t v = 0; v < 34; ++v) g.group.push_back(v < 17 ? "a" : "b"), g.component.push_back(0);
  std::uint32_t next = 34;
  for (std::uint32_t c = 1; c <= 30; ++c) {
    // A 6-clique of which five nodes share one closed neighbourhood, a hub
    // on the sixth with a triangle, and a leaf on the hub.
    std::uint32_t const b = next;
    for (std::uint32_t i = 0; i < 6; ++i)
      for (std::uint32_t j = i + 1; j < 6; ++j) g.edges.push_back({b + i, b + j});
    std::uint32_t const hub = b + 6, t1 = b + 7, t2 = b + 8, leaf = b + 9;
    g.edges.insert(g.edges.end(), {{hub, b}, {hub, t1}, {hub, t2}, {t1, t2}, {hub, leaf}});
    for (std::uint32_t i = 0; i < 10; ++i) g.group.push_back(fmt::format("c{}", c)), g.component.push_back(c);
    next += 10;
  }
  // Each component of twins spans four edges, as karate (34 nodes, five
  // edges across) nearly does.
  g.share_factor = 10;
  return g;
}

SmallComponentsGraph coauthorship_like() {
  SmallComponentsGraph g{"a co-authorship-like graph", {}, {}, {}};
  // The giant: 150 authors on a cycle with chords, every third with a leaf.
  constexpr std::uint32_t ring = 150;
  for (std::uint32_t i = 0; i < ring; ++i) {
    g.edges.push_back({i, (i + 1) % ring});
    if (i % 7 == 0) g.edges.push_back({i, (i + 40) % ring});
  }
  std::uint32_t next = ring;
  for (std::uint32_t i = 0; i < ring; i += 3) g.edges.push_back({i, next++});
  for (std::uint32_t v = 0; v < next; ++v) g.group.push_back(fmt::format("g{}", v / 40)), g.component.push_back(0);
  std::uint32_t label = 1;
  auto add = [&](std::uint32_t size, Edges local) {
    for (auto [u, v] : local) g.edges.push_back({next + u, next + v});
    for (std::uint32_t i = 0; i < size; ++i) {
      g.group.push_back(size == 1 ? std::string() : fmt::format("s{}", label));
      g.component.push_back(label);
    }
    next += size;
    ++label;
  };
  for (int k = 0; k < 40; ++k) add(5, {{0, 1}, {0, 2}, {0, 3}, {0, 4}});                       // stars: twin leaves
  for (int k = 0; k < 40; ++k) add(3, {{0, 1}, {1, 2}, {0, 2}});                               // triangles: all twins
  for (int k = 0; k < 30; ++k) add(2, {{0, 1}});
  for (int k = 0; k < 20; ++k) add(4, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}});       // 4-cliques
  for (int k = 0; k < 20; ++k) add(5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}});
  for (int k = 0; k < 10; ++k) add(12, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8},
                                        {0, 9}, {0, 10}, {0, 11}, {1, 2}});                    // papers of 12
  for (int k = 0; k < 40; ++k) add(1, {});
  return g;
}

// Isolated nodes fill whatever the giant's share leaves of the view, at the
// pitch that room allows: 50,000 need more of it than a block beside the
// giant has.
SmallComponentsGraph giant_beside_isolates(std::uint32_t isolated) {
  SmallComponentsGraph g{fmt::format("a 5,000-node grid beside {} isolated nodes", isolated), {}, {}, {}};
  constexpr std::uint32_t w = 100, h = 50;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint32_t const v = y * w + x;
      if (x + 1 < w) g.edges.push_back({v, v + 1});
      if (y + 1 < h) g.edges.push_back({v, v + w});
      g.group.push_back(fmt::format("q{}{}", x * 2 / w, y * 2 / h));
      g.component.push_back(0);
    }
  for (std::uint32_t i = 0; i < isolated; ++i) g.group.emplace_back(), g.component.push_back(i + 1);
  return g;
}

// A component of a few hundred nodes whose layouts put many nodes on one
// spot (600 leaves on three hubs, all twins), beside a larger giant: it is
// drawn as its layout drew it, never grown past its share.
SmallComponentsGraph giant_beside_twin_crowd() {
  SmallComponentsGraph g = giant_beside_isolates(0);
  g.label = "a 5,000-node grid beside 600 twins on three hubs";
  std::uint32_t const b = std::uint32_t(g.group.size());
  for (std::uint32_t leaf = 3; leaf < 603; ++leaf)
    for (std::uint32_t hub = 0; hub < 3; ++hub) g.edges.push_back({b + hub, b + leaf});
  for (std::uint32_t i = 0; i < 603; ++i) g.group.push_back("crowd"), g.component.push_back(1);
  return g;
}

// A giant of 70 % of the nodes, whose share holds the others down, beside
// more small components and isolated nodes than the room right of it holds
// a node disc apart: they need the room above and below it too.
SmallComponentsGraph giant_beside_many_small() {
  SmallComponentsGraph g{"a 100 × 100 grid beside 1,000 small components and 1,400 isolated nodes", {}, {}, {}};
  constexpr std::uint32_t side = 100;
  for (std::uint32_t y = 0; y < side; ++y)
    for (std::uint32_t x = 0; x < side; ++x) {
      std::uint32_t const v = y * side + x;
      if (x + 1 < side) g.edges.push_back({v, v + 1});
      if (y + 1 < side) g.edges.push_back({v, v + side});
      g.group.push_back(fmt::format("q{}{}", x * 2 / side, y * 2 / side));
      g.component.push_back(0);
    }
  std::uint32_t next = std::uint32_t(g.group.size()), label = 1;
  for (std::uint32_t k = 0; k < 2400; ++k) {
    std::uint32_t const size = k < 1400 ? 1 : 2 + (k % 3);  // isolated nodes, then pairs, paths of 3 and stars of 4
    for (std::uint32_t i = 1; i < size; ++i) g.edges.push_back({size == 4 ? next : next + i - 1, next + i});
    for (std::uint32_t i = 0; i < size; ++i) g.group.emplace_back(), g.component.push_back(label);
    next += size;
    ++label;
  }
  return g;
}

TEST_F(LayoutEntry, SmallComponentsStayReadableBesideAGiantThatKeepsItsShare) {
  for (auto const& graph : {karate_beside_twins(), coauthorship_like(), giant_beside_isolates(20000),
                            giant_beside_isolates(50000), giant_beside_twin_crowd(), giant_beside_many_small()}) {
    SCOPED_TRACE(graph.label);
    auto ds = build_grouped(graph.group, graph.edges);
    std::size_t const n = graph.group.size();
    std::size_t const giant_nodes = std::size_t(std::count(graph.component.begin(), graph.component.end(), 0u));
    for (auto id : {store::AlgorithmId::GraphNe, store::AlgorithmId::Multilevel, store::AlgorithmId::SnapTfdp,
                    store::AlgorithmId::CommunityFirst}) {
      SCOPED_TRACE(store::algorithm_id_name(id));
      auto p = store::layout_params_for_algorithm(id);
      if (auto* c = p.algorithm.as_community()) c->partition = "group";
      auto r = run_layout(*ds, p, LayoutHooks{});
      ASSERT_TRUE(r) << r.error().display();
      ASSERT_EQ(r->positions.size(), n);
      std::vector<Point> giant;
      for (std::size_t v = 0; v < n; ++v)
        if (graph.component[v] == 0) giant.push_back(r->positions[v]);
      auto const all = point_bounds(r->positions);
      auto const gb = point_bounds(giant);
      auto area = [](std::array<float, 4> const& b) { return (double(b[2]) - b[0]) * (double(b[3]) - b[1]); };
      // At one scale the giant keeps its share of the nodes within a small
      // factor (components of twins are grown to part them).
      double const node_share = double(giant_nodes) / double(n);
      double const share = area(gb) / area(all);
      EXPECT_GE(share, node_share / graph.share_factor) << "the giant's share of the area";
      EXPECT_LE(share, std::min(1.0, node_share * 5)) << "the giant's share of the area";

      // Pixels per unit as the render fits the layout over the whole
      // canvas, the legend over the corner the packing keeps free.
      ReferenceView const view;
      double const zoom = view.fill * std::min(view.width_px / (double(all[2]) - all[0]),
                                               view.height_px / (double(all[3]) - all[1]));
      double const disc = view.node_px;
      if (r->meta.status.find("shrunk alike") != std::string::npos) continue;
      std::vector<std::array<double, 2>> px(n);
      for (std::uint32_t v = 0; v < n; ++v) px[v] = {double(r->positions[v][0]) * zoom, double(r->positions[v][1]) * zoom};
      double closest = HUGE_VAL;
      std::size_t under = 0;
      test::each_near_pair(px, disc, [&](std::uint32_t u, std::uint32_t v, double d) {
        if (graph.component[u] == 0 && graph.component[v] == 0) return;
        closest = std::min(closest, d);
        if (d < disc * (1 - 1e-3)) ++under;
      });
      EXPECT_EQ(under, 0u) << "pairs beside the giant closer than a disc; closest " << closest << " px";
    }
  }
}

// Generated families of components: paths, grids, random trees, G(n, p) of
// mean degree about 8, and stars, each over local indices 0..n-1.
enum class Family { Path, Grid, Tree, Dense, Star };

Edges family_edges(Family f, std::uint32_t n, std::uint64_t seed) {
  Edges e;
  core::Xoshiro256 rng(seed);
  switch (f) {
    case Family::Path:
      for (std::uint32_t i = 0; i + 1 < n; ++i) e.push_back({i, i + 1});
      break;
    case Family::Grid: {
      auto const w = static_cast<std::uint32_t>(std::sqrt(double(n)));
      for (std::uint32_t v = 0; v < n; ++v) {
        if ((v + 1) % w != 0 && v + 1 < n) e.push_back({v, v + 1});
        if (v + w < n) e.push_back({v, v + w});
      }
      break;
    }
    case Family::Tree:
      for (std::uint32_t i = 1; i < n; ++i) e.push_back({static_cast<std::uint32_t>(rng.below(i)), i});
      break;
    case Family::Dense: {
      for (std::uint32_t i = 1; i < n; ++i) e.push_back({static_cast<std::uint32_t>(rng.below(i)), i});
      for (std::uint64_t k = 0; k < 3ull * n; ++k) {
        auto const a = static_cast<std::uint32_t>(rng.below(n)), b = static_cast<std::uint32_t>(rng.below(n));
        if (a != b) e.push_back({a, b});
      }
      break;
    }
    case Family::Star:
      for (std::uint32_t i = 1; i < n; ++i) e.push_back({0, i});
      break;
  }
  return e;
}

// Components side by side: node labels per component, edges over the whole.
struct ComponentMix {
  std::string label;
  Edges edges;
  std::vector<std::uint32_t> component;  // per node, in node order; 0 the largest
  std::uint32_t add(Family f, std::uint32_t n, std::uint64_t seed) {
    auto const base = static_cast<std::uint32_t>(component.size());
    auto const c = component.empty() ? 0u : component.back() + 1;
    for (auto [u, v] : family_edges(f, n, seed)) edges.push_back({base + u, base + v});
    component.insert(component.end(), n, c);
    return c;
  }
};

// Per component its nodes' positions, in node order.
std::vector<std::vector<Point>> by_component(ComponentMix const& m, std::span<Point const> positions) {
  std::vector<std::vector<Point>> out(m.component.back() + 1);
  for (std::size_t v = 0; v < m.component.size(); ++v) out[m.component[v]].push_back(positions[v]);
  return out;
}

// Every component but the largest, laid out beside two giants of different
// sizes (so at two spacings and two packings), is drawn the same up to a
// similarity: every distance between two of its nodes in one run is one
// factor times the same distance in the other. Packing only turns, scales
// and places whole components; it never moves a node of one against
// another (a component crowded past the node disc would otherwise be put
// on a lattice or pushed apart, and its neighbourhoods lost). Community-first
// lays its pieces out over the whole graph, so it is left out here.
TEST_F(LayoutEntry, PackingKeepsEveryComponentsDrawingUpToASimilarity) {
  auto mix_with_giant = [](std::uint32_t giant) {
    ComponentMix m{fmt::format("beside a {}-node grid", giant), {}, {}};
    m.add(Family::Grid, giant, 1);
    std::uint64_t seed = 2;
    for (std::uint32_t n : {4000u, 1500u, 400u, 90u, 20u})
      for (Family f : {Family::Path, Family::Grid, Family::Tree, Family::Dense, Family::Star}) m.add(f, n, seed++);
    for (Family f : {Family::Path, Family::Tree, Family::Dense}) m.add(f, 60, seed++);
    return m;
  };
  ComponentMix const a = mix_with_giant(6400), b = mix_with_giant(9000);
  auto da = build_mix(a), db = build_mix(b);
  for (auto id : {store::AlgorithmId::Multilevel, store::AlgorithmId::GraphNe, store::AlgorithmId::SnapTfdp}) {
    SCOPED_TRACE(store::algorithm_id_name(id));
    auto ra = run_layout(*da, request(id), LayoutHooks{});
    auto rb = run_layout(*db, request(id), LayoutHooks{});
    ASSERT_TRUE(ra && rb);
    auto const pa = by_component(a, ra->positions), pb = by_component(b, rb->positions);
    ASSERT_EQ(pa.size(), pb.size());
    for (std::size_t c = 1; c < pa.size(); ++c) {
      SCOPED_TRACE(fmt::format("component {} of {} nodes", c, pa[c].size()));
      ASSERT_EQ(pa[c].size(), pb[c].size());
      std::size_t const n = pa[c].size();
      auto d = [](std::vector<Point> const& p, std::size_t i, std::size_t j) {
        return std::hypot(double(p[i][0]) - p[j][0], double(p[i][1]) - p[j][1]);
      };
      // The factor from the farthest pair of a few, then every sampled pair
      // against it, to a tolerance of f32 coordinates over the drawing's extent.
      std::size_t const step = std::max<std::size_t>(1, n / 97);
      double extent = 0, k = 0;
      for (std::size_t i = 0; i < n; i += step)
        if (double const x = d(pa[c], 0, i); x > extent) extent = x, k = d(pb[c], 0, i) / x;
      ASSERT_GT(extent, 0);
      std::size_t bent = 0;
      for (std::size_t i = 0; i < n; i += step)
        for (std::size_t j = i + 1; j < n; j += step)
          if (std::abs(d(pb[c], i, j) - k * d(pa[c], i, j)) > 1e-4 * k * extent) ++bent;
      EXPECT_EQ(bent, 0u) << "pairs whose distance is not the one factor times the other run's";
    }
  }
}

// The room rule: every component of 20 nodes or more is drawn over an area
// in proportion to its nodes, whatever its size, density or kind, under
// every algorithm. Measured by its convex hull grown by half the largest
// component's spacing: per node within a factor of two of every other
// component's, identical components alike (within a quarter), and the
// largest never drawn smaller per node than a smaller one; and, as the
// render fits the layout into the default canvas, by the node-disc cells
// its nodes cover.
struct RoomMix {
  ComponentMix mix;
  std::vector<std::vector<std::uint32_t>> identical;  // groups of components with one graph
};

std::vector<RoomMix> room_mixes() {
  std::vector<RoomMix> out;
  {
    RoomMix r{{"a dense component beside 400 trees", {}, {}}, {}};
    r.mix.add(Family::Dense, 3000, 1);
    core::Xoshiro256 rng(9);
    for (int k = 0; k < 400; ++k) r.mix.add(Family::Tree, 2 + std::uint32_t(rng.below(60)), 100 + k);
    out.push_back(std::move(r));
  }
  {
    RoomMix r{{"two dense components beside 300 small ones", {}, {}}, {}};
    r.mix.add(Family::Dense, 2000, 1);
    r.mix.add(Family::Dense, 1990, 2);
    core::Xoshiro256 rng(5);
    for (int k = 0; k < 300; ++k)
      r.mix.add(k % 2 ? Family::Star : Family::Tree, 2 + std::uint32_t(rng.below(30)), 100 + k);
    out.push_back(std::move(r));
  }
  {
    RoomMix r{{"60 similar components of 100 to 400 nodes", {}, {}}, {}};
    core::Xoshiro256 rng(3);
    std::vector<std::uint32_t> sizes;
    for (int k = 0; k < 60; ++k) sizes.push_back(100 + std::uint32_t(rng.below(301)));
    std::sort(sizes.begin(), sizes.end(), std::greater<>());
    for (std::size_t k = 0; k < sizes.size(); ++k)
      r.mix.add(std::array{Family::Tree, Family::Grid, Family::Dense}[k % 3], sizes[k], 10 + k);
    out.push_back(std::move(r));
  }
  {
    RoomMix r{{"20 identical paths of 600", {}, {}}, {}};
    r.identical.emplace_back();
    for (int k = 0; k < 20; ++k) r.identical.back().push_back(r.mix.add(Family::Path, 600, 1));
    out.push_back(std::move(r));
  }
  return out;
}

// The convex hull's area and perimeter (Andrew's monotone chain).
std::array<double, 2> hull_of(std::vector<Point> p) {
  std::sort(p.begin(), p.end());
  p.erase(std::unique(p.begin(), p.end()), p.end());
  if (p.size() < 2) return {0, 0};
  auto cross = [](Point o, Point a, Point b) {
    return (double(a[0]) - o[0]) * (double(b[1]) - o[1]) - (double(a[1]) - o[1]) * (double(b[0]) - o[0]);
  };
  std::vector<Point> h(2 * p.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  for (std::size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  h.resize(k - 1);
  double area = 0, perimeter = 0;
  for (std::size_t i = 0; i < h.size(); ++i) {
    Point const a = h[i], b = h[(i + 1) % h.size()];
    area += double(a[0]) * b[1] - double(b[0]) * a[1];
    perimeter += std::hypot(double(b[0]) - a[0], double(b[1]) - a[1]);
  }
  return {std::abs(area) / 2, perimeter};
}

TEST_F(LayoutEntry, EveryComponentGetsRoomInProportionToItsNodes) {
  for (auto const& room : room_mixes()) {
    ComponentMix const& m = room.mix;
    SCOPED_TRACE(m.label);
    auto ds = build_mix(m);
    for (auto id : {store::AlgorithmId::GraphNe, store::AlgorithmId::Multilevel, store::AlgorithmId::SnapTfdp,
                    store::AlgorithmId::CommunityFirst}) {
      SCOPED_TRACE(store::algorithm_id_name(id));
      auto p = request(id);
      if (auto* c = p.algorithm.as_community()) c->partition = "group";
      auto r = run_layout(*ds, p, LayoutHooks{});
      ASSERT_TRUE(r) << r.error().display();
      auto const comps = by_component(m, r->positions);
      ReferenceView const view;
      auto const all = point_bounds(r->positions);
      double const zoom = view.fill * std::min(view.width_px / (double(all[2]) - all[0]),
                                               view.height_px / (double(all[3]) - all[1]));
      double const cell = view.node_px / zoom;
      // The largest component's spacing: the side s of a node's share of
      // its hull grown by s / 2.
      auto const [ga, gp] = hull_of(comps[0]);
      double const gm = double(comps[0].size()) - std::numbers::pi / 4;
      double const s = (gp / 2 + std::sqrt(gp * gp / 4 + 4 * gm * ga)) / (2 * gm);
      std::vector<double> hull(comps.size(), 0), cells(comps.size(), 0);
      for (std::size_t c = 0; c < comps.size(); ++c) {
        if (comps[c].size() < 20) continue;
        auto const [area, perimeter] = hull_of(comps[c]);
        hull[c] = (area + perimeter * s / 2 + std::numbers::pi * s * s / 4) / double(comps[c].size());
        std::set<std::pair<std::int64_t, std::int64_t>> covered;
        for (auto const& q : comps[c])
          covered.insert({std::int64_t(std::floor((q[0] - all[0]) / cell)), std::int64_t(std::floor((q[1] - all[1]) / cell))});
        cells[c] = double(covered.size()) / double(comps[c].size());
      }
      // The rule's own measure: within the factor, identical components
      // alike, the largest never smaller per node.
      double lo = HUGE_VAL, hi = 0;
      for (double x : hull)
        if (x > 0) lo = std::min(lo, x), hi = std::max(hi, x);
      EXPECT_LE(hi, 2 * lo) << "the most and the least grown hull per node";
      EXPECT_GE(hull[0], (1 - 1e-3) * hi) << "the largest's grown hull per node (f32 coordinates allow a hair)";
      for (auto const& group : room.identical)
        for (auto const* per_node : {&hull, &cells}) {
          double glo = HUGE_VAL, ghi = 0;
          for (auto c : group) glo = std::min(glo, (*per_node)[c]), ghi = std::max(ghi, (*per_node)[c]);
          EXPECT_LE(ghi, 1.25 * glo) << "identical components, " << (per_node == &hull ? "grown hull" : "disc cells");
        }
      // The ink: a component's own drawing may put nodes closer than the
      // disc (a random tree's leaves by their parent), which packing leaves
      // as drawn, so at the disc's resolution cells per node differ by the
      // drawing as well as by room (a tree about half a grid's). Room by
      // class or by box gave the small ones 2.5 to 6.5 times the largest's.
      double most = 0;
      for (std::size_t c = 1; c < cells.size(); ++c) most = std::max(most, cells[c]);
      EXPECT_LE(most, 2.5 * cells[0]) << "disc cells per node: the most of a smaller component against the largest's";
    }
  }
}

// A directed network whose node table lists its nodes in one order and the
// other: every algorithm puts every node, by ID, at the same position, the
// small components (numbered by size, equal sizes by ID) included.
// The share of a canvas's frame (its 92 % box, as the render fits the
// layout's bounds into it) that lies in bands with no node: of 100 rows of
// the frame, those no node's disc reaches, and of 100 columns alike; the
// larger of the two.
double empty_band_share(std::span<Point const> positions, store::PackCanvas const& canvas, double node_px = 4.0) {
  auto const b = point_bounds(positions);
  double const fw = 0.92 * canvas.width, fh = 0.92 * canvas.height;
  double const bw = std::max(double(b[2]) - b[0], 1e-9), bh = std::max(double(b[3]) - b[1], 1e-9);
  double const z = std::min(fw / bw, fh / bh);
  double const cx = (double(b[0]) + b[2]) / 2, cy = (double(b[1]) + b[3]) / 2;
  constexpr int kBins = 100;
  std::vector<bool> row(kBins, false), col(kBins, false);
  auto mark = [](std::vector<bool>& bins, double from, double to) {
    auto const lo = std::max(0, int(std::floor(from * kBins))), hi = std::min(kBins - 1, int(std::floor(to * kBins)));
    for (int i = lo; i <= hi; ++i) bins[std::size_t(i)] = true;
  };
  double const r = node_px / 2;
  for (auto const& p : positions) {
    double const x = (p[0] - cx) * z + fw / 2, y = (p[1] - cy) * z + fh / 2;
    mark(col, (x - r) / fw, (x + r) / fw);
    mark(row, (y - r) / fh, (y + r) / fh);
  }
  auto share = [](std::vector<bool> const& bins) {
    return double(std::count(bins.begin(), bins.end(), false)) / double(bins.size());
  };
  return std::max(share(row), share(col));
}

// The packing takes the shape of the canvas the layout is made for,
// landscape or portrait: at the render's fit, no band of the frame is left
// empty past 15 %, whether many components of every kind share it or a
// giant stands beside a crowd of isolated nodes; and the canvas is stored
// with the layout's parameters. The default canvas packed for a portrait
// picture leaves a band of a third.
TEST_F(LayoutEntry, PackingTakesTheCanvasShapeWithoutEmptyBands) {
  ComponentMix many{"40 components of 20 to 400 nodes beside 300 isolated nodes", {}, {}};
  {
    std::uint64_t seed = 1;
    for (std::uint32_t n : {400u, 250u, 120u, 60u, 40u, 30u, 25u, 20u})
      for (Family f : {Family::Path, Family::Grid, Family::Tree, Family::Dense, Family::Star}) many.add(f, n, seed++);
    for (int i = 0; i < 300; ++i) many.add(Family::Path, 1, seed++);
  }
  ComponentMix slab{"a 2,500-node grid beside 60 trees and 3,000 isolated nodes", {}, {}};
  {
    std::uint64_t seed = 100;
    slab.add(Family::Grid, 2500, seed++);
    for (int i = 0; i < 60; ++i) slab.add(Family::Tree, 20 + 3 * std::uint32_t(i), seed++);
    for (int i = 0; i < 3000; ++i) slab.add(Family::Path, 1, seed++);
  }
  store::PackCanvas const landscape{1600, 1200}, portrait{1080, 1920}, wide{1920, 1080};
  for (ComponentMix const* m : {&many, &slab}) {
    SCOPED_TRACE(m->label);
    auto ds = build_mix(*m);
    for (auto id : {store::AlgorithmId::Multilevel, store::AlgorithmId::SnapTfdp}) {
      SCOPED_TRACE(store::algorithm_id_name(id));
      for (auto const& canvas : {landscape, portrait, wide}) {
        SCOPED_TRACE(fmt::format("{} x {}", canvas.width, canvas.height));
        auto params = request(id);
        params.canvas = canvas;
        auto r = run_layout(*ds, params, LayoutHooks{});
        ASSERT_TRUE(r) << r.error().display();
        EXPECT_LT(empty_band_share(r->positions, canvas), 0.15);
        if (r->meta.status.find("shrunk alike") != std::string::npos) {
          EXPECT_NE(r->meta.status.find(fmt::format("px at {} × {} px", canvas.width, canvas.height)), std::string::npos)
              << r->meta.status;
        }
        auto read = json::from_value<store::LayoutParams>(r->meta.params);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->canvas, std::optional<store::PackCanvas>(canvas));
      }
      auto r = run_layout(*ds, request(id), LayoutHooks{});
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_GT(empty_band_share(r->positions, portrait), 0.25);
    }
  }
}

TEST_F(LayoutEntry, RefusesACanvasWithNoArea) {
  auto ds = mixed();
  for (auto const& canvas : {store::PackCanvas{0, 1200}, store::PackCanvas{1600, 0}, store::PackCanvas{1u << 20, 900}}) {
    auto params = request(store::AlgorithmId::Multilevel);
    params.canvas = canvas;
    auto r = run_layout(*ds, params, LayoutHooks{});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().display().find(fmt::format("canvas {} × {} px", canvas.width, canvas.height)),
              std::string::npos)
        << r.error().display();
  }
}

TEST_F(LayoutEntry, DirectedDataInEitherNodeOrderGivesTheSamePositionsPerId) {
  std::vector<std::string> ids, groups;
  std::vector<std::pair<std::string, std::string>> edges;
  core::Xoshiro256 rng(17);
  // A 150-node directed core (a ring both ways with random arcs, a few
  // pairs reciprocal), then ten 6-node directed paths of equal size and
  // three isolated nodes.
  auto name = [](std::uint32_t v) { return fmt::format("n{:03}", (v * 37) % 1000); };
  for (std::uint32_t v = 0; v < 150; ++v) {
    edges.push_back({name(v), name((v + 1) % 150)});
    auto const w = static_cast<std::uint32_t>(rng.below(150));
    if (w != v) edges.push_back({name(w), name(v)});
    if (v % 10 == 0) edges.push_back({name((v + 1) % 150), name(v)});
  }
  std::uint32_t next = 150;
  for (int k = 0; k < 10; ++k, next += 6)
    for (std::uint32_t i = 0; i + 1 < 6; ++i) edges.push_back({name(next + i + 1), name(next + i)});
  next += 3;
  for (std::uint32_t v = 0; v < next; ++v) ids.push_back(name(v)), groups.push_back(fmt::format("g{}", v / 30));
  auto reversed_ids = ids, reversed_groups = groups;
  std::reverse(reversed_ids.begin(), reversed_ids.end());
  std::reverse(reversed_groups.begin(), reversed_groups.end());
  auto reversed_edges = edges;
  std::reverse(reversed_edges.begin(), reversed_edges.end());
  auto a = build_named(ids, groups, edges, true);
  auto b = build_named(reversed_ids, reversed_groups, reversed_edges, true);
  ASSERT_TRUE(a->directed() && b->directed());
  ASSERT_NE(store::node_id_text(*a, 0), store::node_id_text(*b, 0));
  std::map<std::string, std::uint32_t> in_b;
  for (std::uint32_t v = 0; v < b->node_count(); ++v) in_b[store::node_id_text(*b, v)] = v;
  struct Case {
    store::AlgorithmId id;
    bool strip;
    bool portrait = false;
  };
  for (auto const& c : {Case{store::AlgorithmId::GraphNe, false}, Case{store::AlgorithmId::Multilevel, false},
                        Case{store::AlgorithmId::SnapTfdp, false}, Case{store::AlgorithmId::CommunityFirst, false},
                        Case{store::AlgorithmId::Multilevel, true}, Case{store::AlgorithmId::GraphNe, false, true},
                        Case{store::AlgorithmId::CommunityFirst, false, true}}) {
    SCOPED_TRACE(fmt::format("{}{}{}", store::algorithm_id_name(c.id), c.strip ? ", leaves stripped" : "",
                             c.portrait ? ", packed for a portrait canvas" : ""));
    auto p = request(c.id);
    if (auto* cf = p.algorithm.as_community()) cf->partition = "group";
    p.fringe.strip_leaves = c.strip;
    if (c.portrait) p.canvas = store::PackCanvas{1080, 1920};
    auto ra = run_layout(*a, p, LayoutHooks{});
    auto rb = run_layout(*b, p, LayoutHooks{});
    ASSERT_TRUE(ra && rb) << (ra ? rb.error().display() : ra.error().display());
    std::size_t moved = 0;
    std::string first;
    for (std::uint32_t v = 0; v < a->node_count(); ++v) {
      std::string const id = store::node_id_text(*a, v);
      auto const w = in_b.at(id);
      if (ra->positions[v] != rb->positions[w] || ra->status[v] != rb->status[w]) {
        if (moved++ == 0) first = id;
      }
    }
    EXPECT_EQ(moved, 0u) << "nodes placed elsewhere in the other order, the first " << first;
  }
}

// The coordinate note gives what a layout unit is in the stored positions:
// the largest component's median edge length and its box's area per node,
// whatever the algorithm (each gives its own scale), with leaves stripped
// and placed, and for a layout whose largest component has no edges.
TEST_F(LayoutEntry, TheCoordinateNoteAgreesWithThePositions) {
  struct Case {
    store::AlgorithmId id;
    bool strip = false;
  } const cases[] = {{store::AlgorithmId::Multilevel},      {store::AlgorithmId::Multilevel, true},
                     {store::AlgorithmId::SnapTfdp},        {store::AlgorithmId::GraphNe},
                     {store::AlgorithmId::CommunityFirst}};
  for (auto const& graph : {karate_beside_twins(), coauthorship_like()}) {
    SCOPED_TRACE(graph.label);
    auto ds = build_grouped(graph.group, graph.edges);
    for (auto const& c : cases) {
      SCOPED_TRACE(fmt::format("{}{}", store::algorithm_id_name(c.id), c.strip ? " stripping leaves" : ""));
      auto p = request(c.id);
      if (auto* cf = p.algorithm.as_community()) cf->partition = "group";
      p.fringe.strip_leaves = c.strip;
      auto r = run_layout(*ds, p, LayoutHooks{});
      ASSERT_TRUE(r) << r.error().display();
      double median = 0, area = 0;
      ASSERT_EQ(std::sscanf(r->meta.coordinate_system.c_str(),
                            "layout units (largest component: median edge length %lf, %lf square units of its box per "
                            "node), +y up",
                            &median, &area),
                2)
          << r->meta.coordinate_system;
      EXPECT_TRUE(r->meta.coordinate_system.ends_with("per node), +y up")) << r->meta.coordinate_system;
      std::vector<double> lengths;
      std::vector<Point> giant;
      for (auto [u, v] : graph.edges)
        if (graph.component[u] == 0)
          lengths.push_back(std::hypot(double(r->positions[u][0]) - r->positions[v][0],
                                       double(r->positions[u][1]) - r->positions[v][1]));
      for (std::size_t v = 0; v < graph.component.size(); ++v)
        if (graph.component[v] == 0) giant.push_back(r->positions[v]);
      std::sort(lengths.begin(), lengths.end());
      // Printed to three figures: between the two middle lengths.
      EXPECT_GE(median, lengths[(lengths.size() - 1) / 2] * (1 - 5e-3));
      EXPECT_LE(median, lengths[lengths.size() / 2] * (1 + 5e-3));
      auto const b = point_bounds(giant);
      EXPECT_NEAR(area, (double(b[2]) - b[0]) * (double(b[3]) - b[1]) / double(giant.size()), area * 5e-3);
    }
  }
  auto bare = run_layout(*build(5, {}), request(store::AlgorithmId::Multilevel), LayoutHooks{});
  ASSERT_TRUE(bare) << bare.error().display();
  EXPECT_EQ(bare->meta.coordinate_system, "layout units (the largest component has no edges), +y up");
}

// A GPU force solver that takes every level (leaving its positions as they
// are) or none, as a real one declines levels below its size limit.
class FakeGpu final : public GpuLayoutBackend, public GpuForceSolver {
 public:
  explicit FakeGpu(bool takes) : takes_(takes) {}
  GpuForceSolver* force_solver() override { return this; }
  GpuSnapRunner* snap_runner() override { return nullptr; }
  core::Result<std::optional<SolverReport>> solve(LayoutGraph const&, std::span<Point>, store::ForceParams const&,
                                                  std::uint32_t iterations, float, core::CancelFlag const*) override {
    if (!takes_) return std::optional<SolverReport>{};
    SolverReport r;
    r.iterations = iterations;
    r.stop = "iteration budget";
    r.backend = "gpu";
    return std::optional<SolverReport>{r};
  }

 private:
  bool takes_;
};

// The multilevel label names the GPU only when a level was solved there.
TEST_F(LayoutEntry, MultilevelBackendSaysWhereTheLevelsRan) {
  auto ds = mixed();
  for (bool takes : {false, true}) {
    FakeGpu gpu(takes);
    LayoutHooks hooks;
    hooks.gpu = &gpu;
    auto r = run_layout(*ds, request(store::AlgorithmId::Multilevel), hooks);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->meta.backend, takes ? "cpu coarse levels + gpu large levels" : "cpu");
  }
}

TEST(LayoutTexts, StatusSlotNameAndAutomaticEpochs) {
  auto ne = store::layout_params_for_algorithm(store::AlgorithmId::GraphNe);
  ne.algorithm.as_snap()->epochs = 1000;
  EXPECT_EQ(layout_status_text(ne), "completed 1000 epochs, k = 5, exaggeration 12 for 25% (stochastic)");
  ne.algorithm.as_snap()->exaggeration_share = 0.333;
  EXPECT_EQ(layout_status_text(ne), "completed 1000 epochs, k = 5, exaggeration 12 for 33% (stochastic)");
  ne.algorithm.as_snap()->deterministic = true;
  EXPECT_EQ(layout_status_text(ne), "completed 1000 epochs, k = 5, exaggeration 12 for 33% (deterministic)");
  auto ml = store::layout_params_for_algorithm(store::AlgorithmId::Multilevel);
  ml.algorithm.as_multilevel()->schedule.skip_finest = 1;
  EXPECT_EQ(layout_status_text(ml), "all-node placement (finest levels inherited)");

  EXPECT_EQ(default_slot_name(ml), "multilevel");
  ml.fringe.strip_connectors = true;
  EXPECT_EQ(default_slot_name(ml), "multilevel+leaves");
  ml.slot_name = "x";
  EXPECT_EQ(default_slot_name(ml), "x");

  EXPECT_EQ(automatic_epochs(20'000'000), 200u);
  EXPECT_EQ(automatic_epochs(1'000), 1000u);
  EXPECT_EQ(automatic_epochs(0), 1000u);
  EXPECT_EQ(automatic_epochs(4'000'000), 500u);
}

TEST(CenterComponent, MeanToOriginAndRadius) {
  std::vector<Point> ps{{1, 1}, {3, 1}, {2, 4}};
  float r = center_component(ps);
  EXPECT_FLOAT_EQ(ps[0][0], -1.0f);
  EXPECT_FLOAT_EQ(ps[2][1], 2.0f);
  EXPECT_FLOAT_EQ(r, 2.5f);
  std::vector<Point> none;
  EXPECT_FLOAT_EQ(center_component(none), 0.5f);
}

}  // namespace
}  // namespace orbel::layout
