// What the views show for an undirected dataset, each against networkx on one
// small graph whose edges the file lists in either order: the inspector's
// degree and neighbour list, the node table's degree cell, the size source,
// the community matrix (symmetric, configuration-model expectations), the
// community profile's counts and densities, and the version comparison's
// pairs. The same views on the directed reading of the same edges keep their
// directions.
#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "analysis/version_diff.hpp"
#include "app/charts/panel.hpp"
#include "app/state/app_state.hpp"
#include "app/state/derived_views.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/inspector/inspector_node_sections.hpp"
#include "app/ui/bottom/node_table_rows.hpp"
#include "app/ui/side_tabs/controls_panel.hpp"
#include "app/ui/side_tabs/stat_rows.hpp"
#include "app/views/community_profile.hpp"
#include "app/views/matrix.hpp"
#include "peer_script.hpp"
#include "render/community.hpp"
#include "render/filter.hpp"
#include "render/predicate_text.hpp"
#include "render/source.hpp"

namespace orbel::app::views {
namespace {

using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Two groups of four with a self-loop, joined by three edges; the file lists
// edges in both orders, so out- and in-rows split each node's neighbours.
Edges const kEdges{{1, 0}, {0, 2}, {3, 1}, {2, 3}, {0, 3}, {3, 3}, {5, 4}, {4, 6},
                   {7, 5}, {6, 7}, {5, 6}, {2, 5}, {6, 1}, {7, 0}};
// Node v belongs to kGroups[v]. Six edges, the self-loop among them, stay within group 0, five
// within group 1, and three cross: 2-5, 6-1 and 7-0.
std::vector<std::uint32_t> const kGroups{0, 0, 0, 0, 1, 1, 1, 1};

// The peer's answers, which the tests take as the truth. Node rows sit at the node's id; blocks
// and groups are keyed by group label, a block by its smaller label first, so each unordered pair
// of groups has one entry.
struct Reference {
  std::vector<std::uint64_t> degree;
  // Each list must be in ascending order, because the tests sort the view's list before comparing
  // the two.
  std::vector<std::vector<std::uint32_t>> neighbours;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::pair<double, double>> blocks;  // (edges, expected)
  struct Group {
    double density = 0, conductance = 0;
    std::uint64_t cut = 0;
  };
  std::map<std::uint32_t, Group> groups;
  double density = 0, modularity = 0;
};

// Sends the graph to the peer script as JSON on its standard input and parses the text it prints,
// one record per leading keyword. A failed peer leaves the reference empty, which SetUp catches by
// its node count.
Reference networkx_reference() {
  std::ostringstream input;
  input << R"({"n": 8, "edges": [)";
  for (std::size_t i = 0; i < kEdges.size(); ++i)
    input << (i ? "," : "") << "[" << kEdges[i].first << "," << kEdges[i].second << "]";
  // The groups and the node count are written out here as literals, so a change to kGroups or to
  // the number of nodes must be repeated in this text.
  input << R"(], "groups": [0,0,0,0,1,1,1,1]})";
  auto out = test::run_peer(test::kPython, "app", "undirected_views_networkx.py", input.str());
  // A function that returns a value cannot use ASSERT, so the failure is recorded and parsing goes
  // on over an empty string.
  EXPECT_TRUE(out) << "the networkx peer failed";
  Reference ref;
  std::istringstream lines(out.value_or(""));
  std::string kind;
  // Tokens are split on any whitespace, so each branch must read exactly the fields its record
  // holds; one too few or too many would shift every later record.
  while (lines >> kind) {
    if (kind == "node") {
      std::uint32_t v = 0;
      std::uint64_t d = 0, k = 0;
      lines >> v >> d >> k;
      // The id v is read but not used as an index: rows are appended as they come, so the peer has
      // to list nodes in order from 0.
      ref.degree.push_back(d);
      // The record gives the list's length k before the list, so the row is sized first and then
      // filled in place.
      auto& row = ref.neighbours.emplace_back(k);
      for (auto& u : row) lines >> u;
    } else if (kind == "block") {
      std::uint32_t a = 0, b = 0;
      double edges = 0, expected = 0;
      lines >> a >> b >> edges >> expected;
      ref.blocks[{a, b}] = {edges, expected};
    } else if (kind == "group") {
      std::uint32_t c = 0;
      Reference::Group g;
      lines >> c >> g.density >> g.cut >> g.conductance;
      ref.groups[c] = g;
    } else if (kind == "graph") {
      lines >> ref.density >> ref.modularity;
    }
  }
  return ref;
}

// Holds the same nodes and edges as two datasets, one undirected and one directed, beside the
// networkx reference, so a test can set both readings against one truth.
class UndirectedViews : public testing::ViewBundles {
 protected:
  void SetUp() override {
    testing::ViewBundles::SetUp();
    // The skip returns from SetUp before the peer runs, and the test body is then not run, so a
    // machine without networkx reports a skip rather than a failure.
    if (auto why = test::python_module_missing("networkx"); !why.empty()) GTEST_SKIP() << why;
    ref_ = networkx_reference();
    ASSERT_EQ(ref_.degree.size(), 8u);
    std::vector<testing::ViewNode> nodes(8);
    // The text property splits the nodes exactly as kGroups does, which lets the profile test
    // group by "prop:side" and still look its answers up by group number.
    for (std::size_t v = 0; v < nodes.size(); ++v) nodes[v].side = kGroups[v] == 0 ? "left" : "right";
    undirected_ = bundle(nodes, kEdges, false);
    directed_ = bundle(nodes, kEdges, true);
    ASSERT_TRUE(undirected_ && directed_);
  }
  Reference ref_;
  store::DatasetHandle undirected_, directed_;
};

// Node 0 shows the merging: its out-row holds 2 and 3, its in-row 1 and 7, and the undirected page
// must list all four whichever direction is asked for.
TEST_F(UndirectedViews, InspectorAndTableShowOneDegreeAndOneNeighbourList) {
  for (std::uint32_t v = 0; v < 8; ++v) {
    EXPECT_EQ(ui::node_degree(*undirected_, v), ref_.degree[v]) << v;
    // The direction the inspector remembers does not split the list.
    for (std::uint8_t direction : {0, 1}) {
      auto page = ui::inspector_neighbour_page(*undirected_, v, direction, 0);
      ASSERT_TRUE(page) << page.error().display();
      EXPECT_EQ(page->total, ref_.degree[v]) << v;
      std::vector<std::uint32_t> shown;
      for (auto const& e : page->entries) shown.push_back(e.neighbour);
      // Only the set of neighbours and their repeats are compared; the order in which the page
      // lists them is left free.
      std::ranges::sort(shown);
      EXPECT_EQ(shown, ref_.neighbours[v]) << v;
    }
    ui::NodeTableRow const row = ui::read_node_table_row(*undirected_, {}, v);
    EXPECT_FALSE(row.directed);
    ASSERT_TRUE(row.in_degree);
    // The row still carries the two stored halves separately, and only their sum is the degree:
    // for node 0, 2 + 2 = 4.
    EXPECT_EQ(row.out_degree + *row.in_degree, ref_.degree[v]) << v;

    // Directed: the out-row alone, as listed.
    auto out = ui::inspector_neighbour_page(*directed_, v, 0, 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->total, ui::node_out_degree(*directed_, v));
    EXPECT_TRUE(ui::read_node_table_row(*directed_, {}, v).directed);
  }
}

TEST_F(UndirectedViews, SizeIsOfferedByDegree) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  // Puts a fresh workspace holding just the dataset into the state and collects the offered labels
  // that contain "degree". The substring also matches "in-degree" and "out-degree", so a directed
  // choice offered for an undirected dataset would show up.
  auto labels_for = [&](store::DatasetHandle ds) {
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = std::move(ds);
    state.workspace = std::move(ws);
    std::vector<std::string> labels;
    for (auto const& [label, source] : mapping_source_choices(state))
      if (label.find("degree") != std::string::npos) labels.push_back(label);
    return labels;
  };
  EXPECT_EQ(labels_for(undirected_), std::vector<std::string>{"degree"});
  EXPECT_EQ(labels_for(directed_), (std::vector<std::string>{"in-degree", "out-degree"}));
  state.workspace.reset();

  auto values = render::load_source_values(*undirected_, render::parse_mapping_source("degree"));
  // Two things are checked: that loading did not fail, and that it returned values rather than
  // null. The error is read only when there is one.
  ASSERT_TRUE(values && *values) << (values ? "" : values.error().display());
  auto const& numbers = std::get<render::NumericValues>((*values)->data).values;
  ASSERT_EQ(numbers.size(), 8u);
  for (std::uint32_t v = 0; v < 8; ++v) EXPECT_EQ(numbers[v], static_cast<double>(ref_.degree[v])) << v;
  // Together with the parse above this closes the round trip: the text "degree" becomes a source,
  // and the source is written back as the same text.
  EXPECT_EQ(render::mapping_source_spec(render::MappingSource::degree()), "degree");
}

// Filters and charts offer the one degree, and a condition on it keeps the
// nodes networkx counts, for the file as written and with its columns swapped.
TEST_F(UndirectedViews, FiltersAndChartsOfferDegreeAndCountAsNetworkx) {
  auto const has = [](std::vector<render::Field> const& fields, render::Field::Kind kind) {
    return std::ranges::any_of(fields, [&](render::Field const& f) { return f.kind == kind; });
  };
  auto const undirected_fields = ui::filter_field_choices(*undirected_, {});
  ASSERT_FALSE(undirected_fields.empty());
  EXPECT_EQ(undirected_fields.front().kind, render::Field::Kind::Degree);
  EXPECT_FALSE(has(undirected_fields, render::Field::Kind::InDegree) ||
               has(undirected_fields, render::Field::Kind::OutDegree));
  auto const directed_fields = ui::filter_field_choices(*directed_, {});
  EXPECT_TRUE(has(directed_fields, render::Field::Kind::InDegree) && has(directed_fields, render::Field::Kind::OutDegree));
  EXPECT_FALSE(has(directed_fields, render::Field::Kind::Degree));

  // Swapping the columns exchanges every node's out-row and in-row, so a filter that counted only
  // one of them would give different answers for the two datasets.
  Edges swapped;
  for (auto [a, b] : kEdges) swapped.emplace_back(b, a);
  auto const other_way = bundle(std::vector<testing::ViewNode>(8), swapped, false);
  ASSERT_TRUE(other_way);
  // With degrees 4, 3, 3, 5, 2, 4, 4, 3 the thresholds keep 8, 8, 7, 4 and 1 nodes, so both a
  // condition that keeps everything and one that keeps a single node are covered.
  for (int k : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE(k);
    auto const predicate = render::predicate_from_texts("degree", ">=", std::to_string(k));  // as `filter degree >= k`
    ASSERT_TRUE(predicate) << predicate.error();
    EXPECT_EQ(predicate->field.kind, render::Field::Kind::Degree);
    auto const want = static_cast<std::uint64_t>(
        std::ranges::count_if(ref_.degree, [&](std::uint64_t d) { return d >= static_cast<std::uint64_t>(k); }));
    for (store::Dataset const* ds : {undirected_.get(), other_way.get()}) {
      auto const mask = render::evaluate_predicate_bitset(*ds, std::span<render::Predicate const>(&*predicate, 1));
      ASSERT_TRUE(mask) << mask.error().display();
      EXPECT_EQ(analysis::bitset_count(*mask), want);
    }
  }

  test::TestHome::get().reset();
  AppState state(no_resources());
  Workspace ws;
  ws.epoch = next_workspace_epoch();
  ws.dataset = undirected_;
  state.workspace = std::move(ws);
  auto const axes = charts::chart_axis_choices(state);
  ASSERT_FALSE(axes.empty());
  EXPECT_EQ(axes.front(), "degree");
  EXPECT_EQ(std::ranges::count(axes, std::string("in-degree")), 0);
  // An axis that is no longer on offer has to give way to one that is, otherwise the charts would
  // go on naming a field this dataset does not list.
  charts::keep_axes_among(state.charts, axes);  // the charts start on in-degree
  EXPECT_EQ(state.charts.hist_field, "degree");
  EXPECT_EQ(state.charts.scatter_x, "degree");
}

TEST_F(UndirectedViews, CommunityMatrixIsSymmetricWithConfigurationModelExpectations) {
  std::vector<render::Point> positions;
  for (std::uint32_t v = 0; v < 8; ++v) positions.push_back({static_cast<float>(v), static_cast<float>(kGroups[v])});
  render::MetaGraph const graph = render::build_meta_graph(*undirected_, positions, kGroups, 1, 10);
  ASSERT_EQ(graph.nodes.size(), 2u);
  EXPECT_FALSE(graph.directed);
  std::vector<double> const w = community_weights(graph, 2);
  double modularity = 0;
  double const m = static_cast<double>(kEdges.size());
  for (std::size_t r = 0; r < 2; ++r) {
    for (std::size_t c = 0; c < 2; ++c) {
      // The reference stores a pair once, smaller label first, while the loop visits both (0,1)
      // and (1,0). Ordering the labels sends both to the same entry, which is what tests the
      // symmetry.
      std::uint32_t const a = std::min(graph.nodes[r].label, graph.nodes[c].label);
      std::uint32_t const b = std::max(graph.nodes[r].label, graph.nodes[c].label);
      auto const [edges, expected] = ref_.blocks.at({a, b});
      MatrixCell const cell = matrix_cell(graph, w, 2, r, c);
      EXPECT_EQ(cell.observed, edges) << r << "," << c;
      EXPECT_NEAR(cell.expected, expected, 1e-12) << r << "," << c;
      // Modularity is the sum over the diagonal of (observed - expected) / m. Here the groups'
      // degree sums are 15 and 13 and m is 14, so it is (6 - 225/56 + 5 - 169/56) / 14, about
      // 0.283.
      if (r == c) modularity += (cell.observed - cell.expected) / m;
    }
  }
  EXPECT_NEAR(modularity, ref_.modularity, 1e-12);
  EXPECT_NE(matrix_tooltip("a", "b", matrix_cell(graph, w, 2, 0, 1), false).find("a \u2013 b: "), std::string::npos);

  // Directed: the cells keep the two directions apart.
  render::MetaGraph const arcs = render::build_meta_graph(*directed_, positions, kGroups, 1, 10);
  EXPECT_TRUE(arcs.directed);
  std::vector<double> const dw = community_weights(arcs, 2);
  // The weights are a flat 2 x 2 table, so entries 1 and 2 are the two off-diagonal cells. Of the
  // three crossing edges one runs from group 0 to group 1 and two run back, so the directed cells
  // differ and add up to the undirected one.
  EXPECT_EQ(dw[1] + dw[2], w[1]);
  EXPECT_NE(dw[1], dw[2]);
}

TEST_F(UndirectedViews, ProfileCountsAndDensitiesAreNetworkx) {
  // One node from each group, so both communities are profiled.
  for (std::uint32_t node : {0u, 4u}) {
    auto p = compute_community_profile(*undirected_, "prop:side", kProfileByNode, node, std::nullopt);
    ASSERT_TRUE(p) << p.error();
    Reference::Group const& g = ref_.groups.at(kGroups[node]);
    EXPECT_FALSE(p->directed);
    // An undirected profile reports the whole cut of 3 as outgoing and leaves the incoming side
    // empty, so no crossing edge is counted twice.
    EXPECT_EQ(p->edges_out, g.cut) << node;
    EXPECT_EQ(p->edges_in, 0u) << node;
    EXPECT_DOUBLE_EQ(p->internal_density, g.density) << node;
    EXPECT_DOUBLE_EQ(p->graph_density, ref_.density) << node;
    EXPECT_DOUBLE_EQ(p->conductance, g.conductance) << node;
    ASSERT_EQ(p->out_to.size(), 1u);
    EXPECT_EQ(p->out_to.front().count, g.cut);
    EXPECT_TRUE(p->in_from.empty());

    auto d = compute_community_profile(*directed_, "prop:side", kProfileByNode, node, std::nullopt);
    ASSERT_TRUE(d) << d.error();
    // The directed profile splits the same cut by direction: group 0 has one edge out and two in.
    EXPECT_EQ(d->edges_out + d->edges_in, g.cut);
    // Ordered pairs are twice as many as unordered ones, so the directed density is half. Group 1
    // has 5 edges among 4 nodes: 5/12 directed, 10/12 undirected.
    EXPECT_DOUBLE_EQ(d->internal_density * 2.0, p->internal_density);
  }
}

// Reversing every edge changes each stored row but no unordered pair, so the comparison must find
// nothing added or removed.
TEST_F(UndirectedViews, VersionComparisonCountsUnorderedPairsAndDegrees) {
  // The same graph with every edge listed the other way round.
  Edges flipped;
  for (auto [s, d] : kEdges) flipped.emplace_back(d, s);
  std::vector<testing::ViewNode> nodes(8);
  auto later = bundle(nodes, flipped, false);
  auto diff = analysis::diff_versions(*undirected_, *later, nullptr);
  ASSERT_TRUE(diff) << diff.error().display();
  EXPECT_TRUE(diff->undirected);
  EXPECT_EQ(diff->pairs_added, 0u);
  EXPECT_EQ(diff->pairs_removed, 0u);
  EXPECT_EQ(diff->edge_pairs.first, diff->edge_pairs.second);
  for (auto const& change : diff->rising) {
    // The in_ fields carry the full degree when the comparison is undirected, and it is the same
    // on both sides here.
    EXPECT_EQ(change.in_before, ref_.degree[change.node]);
    EXPECT_EQ(change.in_now, ref_.degree[change.node]);
  }
  // A made-up change for node 3 whose degree rises by one, used to check the wording alone: the
  // last argument below chooses between "degree" and "in-degree" for the same numbers.
  std::vector<analysis::NodeChange> const moved{{0.5, ref_.degree[3], ref_.degree[3] + 1, 3}};
  EXPECT_EQ(ui::rising_node_cells(*later, moved, true)[0][2].text,
            fmt::format("degree {} \u2192 {}", ref_.degree[3], ref_.degree[3] + 1));
  EXPECT_EQ(ui::rising_node_cells(*later, moved, false)[0][2].text,
            fmt::format("in-degree {} \u2192 {}", ref_.degree[3], ref_.degree[3] + 1));
}

}  // namespace
}  // namespace orbel::app::views
