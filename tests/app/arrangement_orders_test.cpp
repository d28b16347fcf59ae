// One undirected graph imported twice by `orbel-graph import`: as its file
// lists it, and with its end columns swapped and its lines shuffled. Every
// subgraph the arrangement window arranges (the nodes of a set, the
// community meta-graph) is drawn in each of its styles (hive, BioFabric) for
// both imports, and compared item by item by node ID or community: the
// item order, the caption, the links, each item's axis, rank and point on
// the hive, and its row and columns on the fabric. The community profile of
// every community is compared too: its members, counts and sentences. And
// the network read as directed from two node tables in other orders: its
// node arrangement in both styles.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/result_columns.hpp"
#include "app/jobs/derived_jobs.hpp"
#include "app/views/arrange.hpp"
#include "app/views/community_profile.hpp"
#include "core/fnv1a.hpp"
#include "file_orders.hpp"
#include "render/community.hpp"
#include "spawn_program.hpp"
#include "store/bundle_fixture.hpp"
#include "store/dataset.hpp"
#include "test_paths.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;

store::DatasetHandle import(fs::path const& dir, test::OrderedNetwork const& net, std::string const& text) {
  auto const file = dir / (net.name + ".csv");
  std::ofstream(file, std::ios::binary) << text;
  auto const bundle = dir / (net.name + ".orbel");
  std::vector<std::string> words = {ORBEL_GRAPH_BIN, "import", file.string(), "--out", bundle.string(), "--undirected"};
  words.insert(words.end(), net.import_flags.begin(), net.import_flags.end());
  auto imported = test::run_program(words);
  EXPECT_TRUE(imported && imported->status == 0) << (imported ? imported->err : "not started");
  auto analysed = test::run_program({ORBEL_GRAPH_BIN, "analyze", bundle.string(), "--only", "leiden"});
  EXPECT_TRUE(analysed && analysed->status == 0) << (analysed ? analysed->err : "not started");
  auto ds = store::open_dataset(bundle);
  EXPECT_TRUE(ds) << (ds ? "" : ds.error().display());
  return ds ? *ds : nullptr;
}

// Every subgraph the window arranges, by the name it is shown under.
std::map<std::string, Arrangement> arrangements(store::Dataset const& ds) {
  std::map<std::string, Arrangement> out;
  std::vector<std::uint32_t> all(ds.node_count());
  std::iota(all.begin(), all.end(), 0u);
  out["nodes"] = arrange_nodes(ds, all, nullptr);
  // The meta-graph over positions that are a function of the node ID.
  std::vector<render::Point> positions(ds.node_count());
  for (std::uint32_t v = 0; v < ds.node_count(); ++v) {
    auto const h = core::fnv1a64(store::node_id_text(ds, v));
    positions[v] = {float(h % 1000), float((h >> 20) % 1000)};
  }
  auto labels = analysis::load_partition_labels(ds, "leiden", "leiden");
  EXPECT_TRUE(labels) << (labels ? "" : labels.error().display());
  if (labels) {
    auto const meta = render::build_meta_graph(ds, positions, *labels, 1, kArrangedCommunityLimit);
    out["communities"] = arrange_communities(meta, nullptr);
  }
  return out;
}

// What each style draws of an arrangement, item by item under its label:
// one line per item and per link, in drawing order.
std::vector<std::string> drawn(Arrangement const& a) {
  std::vector<std::string> lines{"caption " + a.caption};
  auto const& name = a.labels;
  for (auto const& e : a.edges)
    lines.push_back(fmt::format("link {} {} {}", name.at(e.source), name.at(e.target), e.weight));
  auto const hive = views::hive_nodes(a.labels.size(), a.edges, ImVec2(400, 400), 300, a.directed);
  for (std::size_t i = 0; i < hive.size(); ++i)
    lines.push_back(fmt::format("hive {} axis {} at {:.6f} ({:.3f}, {:.3f})", name[i], int(hive[i].axis),
                                hive[i].fraction, hive[i].point.x, hive[i].point.y));
  auto const fabric = views::biofabric_layout(a.labels.size(), a.edges);
  for (std::size_t i = 0; i < fabric.row_of.size(); ++i) {
    auto const span = fabric.span[i];
    lines.push_back(fmt::format("fabric {} row {} columns {}-{}", name[i], fabric.row_of[i],
                                span ? span->first : 0, span ? span->second : 0));
  }
  for (std::size_t e = 0; e < fabric.column_of.size(); ++e)
    lines.push_back(fmt::format("fabric link {} {} column {}", name.at(a.edges[e].source),
                                name.at(a.edges[e].target), fabric.column_of[e]));
  return lines;
}

// Both imports of the network.
class ArrangementOrders : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    a = import(listed.path(), net, net.text);
    b = import(shuffled.path(), net, test::swapped_and_shuffled(net.text));
    ASSERT_TRUE(a && b);
    ASSERT_NE(store::node_id_text(*a, 0) + store::node_id_text(*a, 1),
              store::node_id_text(*b, 0) + store::node_id_text(*b, 1))
        << "the two imports number the nodes alike; the test would show nothing";
  }
  test::OrderedNetwork const net = test::ordered_network(GetParam());
  store::testing::ScratchDir listed, shuffled;
  store::DatasetHandle a, b;
};

TEST_P(ArrangementOrders, EveryArrangementInEveryStyleIsTheSameByNodeId) {
  auto const x = arrangements(*a), y = arrangements(*b);
  ASSERT_EQ(x.size(), 2u);
  ASSERT_EQ(y.size(), x.size());
  std::cout << net.name << ": arrangement × outcome\n";
  for (auto const& [name, arrangement] : x) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(arrangement.directed);
    auto const p = drawn(arrangement), q = drawn(y.at(name));
    std::size_t first = 0;
    while (first < p.size() && first < q.size() && p[first] == q[first]) ++first;
    bool const same = p == q;
    std::cout << fmt::format("  {:<12} {} items, {} links: {}\n", name, arrangement.labels.size(),
                             arrangement.edges.size(), same ? "equal (hive and BioFabric)" : "DIFFERS");
    EXPECT_TRUE(same) << (first < p.size() ? p[first] : "(end)") << "\nagainst\n"
                      << (first < q.size() ? q[first] : "(end)");
  }
}

// The profile of each community as both sides can share it.
std::vector<std::string> profiles(store::Dataset const& ds) {
  std::vector<std::string> lines;
  auto labels = analysis::load_partition_labels(ds, "leiden", "leiden");
  EXPECT_TRUE(labels);
  if (!labels) return lines;
  std::uint32_t const groups = labels->empty() ? 0 : *std::ranges::max_element(*labels) + 1;
  for (std::uint32_t label = 0; label < groups; ++label) {
    auto p = views::compute_community_profile(ds, "analysis:leiden", views::kProfileByLabel, label, std::nullopt);
    if (!p) {
      lines.push_back(fmt::format("community {}: {}", label, p.error()));
      continue;
    }
    lines.push_back(fmt::format("community {} {}: {} members, {} inside, {} out, {} in", label, p->title,
                                p->member_count, p->internal_edges, p->edges_out, p->edges_in));
    for (auto const v : p->members) lines.push_back("member " + store::node_id_text(ds, v));
    for (auto const& row : p->out_to) lines.push_back(fmt::format("joins {} {}", row.label, row.count));
    for (auto const& line : p->summary) lines.push_back("says " + line);
  }
  return lines;
}

TEST_P(ArrangementOrders, EveryCommunityProfileIsTheSameByNodeId) {
  auto const p = profiles(*a), q = profiles(*b);
  ASSERT_GT(p.size(), 2u);
  std::size_t first = 0;
  while (first < p.size() && first < q.size() && p[first] == q[first]) ++first;
  std::cout << fmt::format("{}: community profiles ({} lines): {}\n", net.name, p.size(), p == q ? "equal" : "DIFFER");
  EXPECT_EQ(p, q) << (first < p.size() ? p[first] : "(end)") << "\nagainst\n" << (first < q.size() ? q[first] : "(end)");
}

// The network read as directed (each line from its first column to its
// second) from GraphML whose node table lists the nodes as the file first
// names them and reversed: the node arrangement, in both styles, is the same
// by node ID, its ties of degree broken by ID and its links listed by their
// ends, not by the table's order.
TEST_P(ArrangementOrders, DirectedNodesInEitherTableOrderAreArrangedTheSameByNodeId) {
  std::vector<Arrangement> sides;
  std::vector<std::string> first_ids;
  for (bool reversed : {false, true}) {
    store::testing::ScratchDir dir;
    auto const file = dir.path() / (net.name + ".graphml");
    std::ofstream(file, std::ios::binary) << test::as_graphml(net.text, reversed, true);
    auto const bundle = dir.path() / (net.name + ".orbel");
    auto imported = test::run_program({ORBEL_GRAPH_BIN, "import", file.string(), "--out", bundle.string()});
    ASSERT_TRUE(imported && imported->status == 0) << (imported ? imported->err : "not started");
    auto ds = store::open_dataset(bundle);
    ASSERT_TRUE(ds) << ds.error().display();
    ASSERT_TRUE((*ds)->directed());
    first_ids.push_back(store::node_id_text(**ds, 0));
    std::vector<std::uint32_t> all((*ds)->node_count());
    std::iota(all.begin(), all.end(), 0u);
    sides.push_back(arrange_nodes(**ds, all, nullptr));
  }
  ASSERT_NE(first_ids[0], first_ids[1]) << "the two tables list the nodes alike; the test would show nothing";
  ASSERT_TRUE(sides[0].directed);
  auto const p = drawn(sides[0]), q = drawn(sides[1]);
  std::size_t first = 0;
  while (first < p.size() && first < q.size() && p[first] == q[first]) ++first;
  std::cout << fmt::format("{} (directed): nodes {} items, {} links: {}\n", net.name, sides[0].labels.size(),
                           sides[0].edges.size(), p == q ? "equal (hive and BioFabric)" : "DIFFERS");
  EXPECT_TRUE(p == q) << (first < p.size() ? p[first] : "(end)") << "\nagainst\n" << (first < q.size() ? q[first] : "(end)");
}

INSTANTIATE_TEST_SUITE_P(Networks, ArrangementOrders, ::testing::Values(0, 1),
                         [](auto const& info) { return info.param == 0 ? "Karate" : "LesMiserables"; });

}  // namespace
}  // namespace orbel::app
