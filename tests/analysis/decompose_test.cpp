// Core / fringe decomposition: roles, the transit core, the 2-core, leaf
// hubs and connector groups on small fixtures, the scope, the 50-hub and
// 10-group cuts, an empty view and cancellation.

#include "analysis/decompose.hpp"

#include <gtest/gtest.h>

#include "analysis/peeling_runs.hpp"
#include "run_fixture.hpp"
#include "structure_fixtures.hpp"

namespace orbel::analysis {
namespace {

using testing::make_graph;
using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
using U8 = std::vector<std::uint8_t>;
using U32 = std::vector<std::uint32_t>;
using I64 = std::vector<std::int64_t>;
// Expected value in the connector_group column for a node that belongs to no group.
constexpr std::uint32_t kNone = 0xFFFF'FFFFu;

// Prepares a call with the degree limit filled in. The default of 64 lies above every degree in
// the small graphs here, so tests that pass nothing are not affected by the limit.
testing::AdapterCall decompose_call(std::uint64_t connector_max_degree = 64) {
  testing::AdapterCall call;
  call.params["connector_max_degree"] = json::Value(connector_max_degree);
  return call;
}

TEST(Decompose, RolesCoresAndLeavesOnSmallGraphs) {
  struct Case {
    char const* what;
    testing::TestGraph g;
    // Role codes are 0 isolated, 1 source, 2 sink and 3 transit. The two_core flag marks nodes
    // that remain when nodes with fewer than two neighbours are peeled away.
    U8 role, two_core;
    // The only neighbour of a leaf, or -1 for a node that is not a leaf. It is signed so that -1
    // fits next to node numbers.
    I64 leaf_hub;
    U32 leaves;
  };
  // In the row with parallel edges, node 1 has neighbour 0 only, so it is a leaf of 0 although
  // four edges touch it. It has edges both ways, so its role is still transit. The lone loop shows
  // that a loop does not count towards a role.
  Case cases[] = {
      {"a single directed edge", make_graph(2, {{0, 1}}), {1, 2}, {0, 0}, {1, 0}, {1, 1}},
      {"a lone self-loop", make_graph(1, {{0, 0}}), {0}, {0}, {-1}, {0}},
      {"a triangle", make_graph(3, {{0, 1}, {1, 2}, {2, 0}}), {3, 3, 3}, {1, 1, 1}, {-1, -1, -1}, {0, 0, 0}},
      {"a path", make_graph(3, {{0, 1}, {1, 2}}), {1, 3, 2}, {0, 0, 0}, {1, -1, 1}, {0, 2, 0}},
      // Parallel edges and a loop: node 1 still has one neighbour.
      {"parallel edges to one neighbour", make_graph(3, {{1, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 0}}), {3, 3, 1},
       {0, 0, 0}, {-1, 0, 0}, {2, 0, 0}},
      {"undirected: only transit and isolated", make_graph(4, {{0, 1}, {1, 2}, {3, 3}}, false), {3, 3, 3, 0},
       {0, 0, 0, 0}, {1, -1, 1, -1}, {0, 2, 0, 0}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = decompose_call()(&run_decompose, testing::full_view(c.g));
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(testing::column_of<std::uint8_t>(*r, "role"), c.role);
    U8 core;
    double counts[4] = {};
    // The core column and the four role counts are derived from the expected roles, so a new
    // fixture needs only its role list. The code itself serves as the index into counts.
    for (auto x : c.role) core.push_back(x == 3), ++counts[x];
    EXPECT_EQ(testing::column_of<std::uint8_t>(*r, "core"), core);
    EXPECT_EQ(testing::column_of<std::uint8_t>(*r, "two_core"), c.two_core);
    EXPECT_EQ(testing::column_of<std::int64_t>(*r, "leaf_hub"), c.leaf_hub);
    EXPECT_EQ(testing::column_of<std::uint32_t>(*r, "leaves"), c.leaves);
    EXPECT_EQ(testing::stat_of(*r, "isolated"), counts[0]);
    EXPECT_EQ(testing::stat_of(*r, "sources"), counts[1]);
    EXPECT_EQ(testing::stat_of(*r, "sinks"), counts[2]);
    EXPECT_EQ(testing::stat_of(*r, "transit"), counts[3]);
    EXPECT_DOUBLE_EQ(testing::stat_of(*r, "core_share"), counts[3] / static_cast<double>(c.g.n));
    double leaves = 0;
    // A node is a leaf exactly when it has a hub. On a single edge both ends are leaves of each
    // other, so the count is 2 and the share is 1.
    for (auto h : c.leaf_hub) leaves += h >= 0;
    EXPECT_EQ(testing::stat_of(*r, "leaves"), leaves);
    EXPECT_DOUBLE_EQ(testing::stat_of(*r, "leaf_share"), leaves / static_cast<double>(c.g.n));
  }
}

TEST(Decompose, ResultLayout) {
  auto g = make_graph(2, {{0, 1}});
  auto r = decompose_call()(&run_decompose, testing::full_view(g));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->meta.direction, "directed roles; symmetric projection for cores and groups");
  std::vector<std::string> names, dtypes;
  for (auto const& c : r->meta.columns) names.push_back(c.name), dtypes.push_back(c.dtype);
  EXPECT_EQ(names, (std::vector<std::string>{"role", "core", "two_core", "leaf_hub", "leaves", "connector_group"}));
  EXPECT_EQ(dtypes, (std::vector<std::string>{"u8", "u8", "u8", "i64", "u32", "u32"}));
  EXPECT_EQ(r->meta.columns[0].kind,
            ColumnKind(column_kind::Categorical{{"isolated", "source", "sink", "transit"}}));
  EXPECT_EQ(r->meta.columns[1].kind, ColumnKind(column_kind::Mask{}));
  // The first number is the group count. It is 0 here, as two nodes joined by one edge form no
  // connector group.
  EXPECT_EQ(r->meta.columns[5].kind, ColumnKind(column_kind::Partition{0, 0}));
  // Each node is the other's hub; the table names them by their node index
  // (this in-memory view has no external IDs).
  EXPECT_EQ(testing::table_row_texts(*r, "leaf_hubs"), (std::vector<std::string>{"0|0|1", "1|1|1"}));
  // The same edge without direction changes the direction text, since directed roles no longer
  // apply.
  auto undirected = make_graph(2, {{0, 1}}, false);
  auto u = decompose_call()(&run_decompose, testing::full_view(undirected));
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->meta.direction, "symmetric projection");
}

TEST(Decompose, ConnectorGroupsFollowTheDegreeLimit) {
  // 0 and 1 both joined to 2 and 3 only; 3 also to 4, so 2 and 3 differ.
  auto g = make_graph(5, {{0, 2}, {0, 3}, {1, 2}, {3, 1}, {3, 4}});
  struct Case {
    std::uint64_t max_degree;
    U32 groups;
    double connector_nodes, connector_groups;
  };
  // With limit 2, nodes 0 and 1 both have the neighbours {2, 3} and form group 0. The edge 3->1 is
  // stored the other way round, so this also shows that direction is ignored. With limit 1 their
  // degree of 2 is too high and no group is left.
  for (auto c : {Case{2, {0, 0, kNone, kNone, kNone}, 2, 1}, Case{1, U32(5, kNone), 0, 0}}) {
    SCOPED_TRACE(c.max_degree);
    auto r = decompose_call(c.max_degree)(&run_decompose, testing::full_view(g));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(testing::column_of<std::uint32_t>(*r, "connector_group"), c.groups);
    EXPECT_EQ(testing::stat_of(*r, "connector_nodes"), c.connector_nodes);
    EXPECT_EQ(testing::stat_of(*r, "connector_groups"), c.connector_groups);
    // The column's kind carries the group count too, so it has to agree with the statistic.
    EXPECT_EQ(testing::find_column(*r, "connector_group")->kind,
              ColumnKind(column_kind::Partition{static_cast<std::uint64_t>(c.connector_groups), 0}));
  }
  // A parameter that is not a non-negative integer forms no group.
  auto call = decompose_call();
  // The run still succeeds with such a value and simply reports zero groups.
  call.params["connector_max_degree"] = json::Value(std::int64_t{-3});
  auto r = call(&run_decompose, testing::full_view(g));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(testing::stat_of(*r, "connector_groups"), 0.0);
}

TEST(Decompose, NodesOutsideTheScope) {
  // Triangle 0 -> 1 -> 2 -> 0 with 3 <-> 0; the scope leaves 1 out.
  auto g = make_graph(4, {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {0, 3}});
  // Hiding node 1 takes its two edges along, leaving 2->0, 3->0 and 0->3. Nodes 0 and 3 then have
  // edges both ways, node 2 only sends, and the triangle is gone, so no node is in the 2-core.
  auto r = decompose_call()(&run_decompose, testing::scoped_view(g, {0, 2, 3}));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(testing::column_of<std::uint8_t>(*r, "role"), (U8{3, 0, 1, 3}));
  EXPECT_EQ(testing::column_of<std::uint8_t>(*r, "two_core"), (U8{0, 0, 0, 0}));
  EXPECT_EQ(testing::column_of<std::int64_t>(*r, "leaf_hub"), (I64{-1, -1, 0, 0}));
  // Nodes 2 and 3 share the same single neighbour 0, yet they form no group. Nodes with one
  // neighbour are counted as leaves, not as connectors.
  EXPECT_EQ(testing::column_of<std::uint32_t>(*r, "connector_group"), U32(4, kNone));
  // Hidden node 1 has role code 0 and is counted as isolated, although the shares below leave it
  // out of their divisor.
  EXPECT_EQ(testing::stat_of(*r, "isolated"), 1.0);
  // V counts the three nodes in scope.
  EXPECT_DOUBLE_EQ(testing::stat_of(*r, "core_share"), 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(testing::stat_of(*r, "leaf_share"), 2.0 / 3.0);
}

TEST(Decompose, EmptyViewCountsNothing) {
  auto g = make_graph(3, {{0, 1}, {1, 2}});
  auto r = decompose_call()(&run_decompose, testing::scoped_view(g, {}));
  ASSERT_TRUE(r.has_value());
  for (auto const* s : {"sources", "sinks", "transit", "core_share", "two_core", "leaves", "leaf_share",
                        "connector_nodes", "connector_groups"}) {
    // The two shares are among these, so an empty scope must give 0 and not the NaN of 0 / 0.
    EXPECT_EQ(testing::stat_of(*r, s), 0.0) << s;
  }
  // All three nodes are hidden, and hidden nodes count as isolated.
  EXPECT_EQ(testing::stat_of(*r, "isolated"), 3.0);
  EXPECT_TRUE(testing::find_table(*r, "leaf_hubs")->rows.empty());
  // The key must be present and hold an empty list, so a reader of the summary need not handle a
  // missing entry.
  auto const* largest = r->meta.summary.find("largest_connector_groups");
  ASSERT_NE(largest, nullptr);
  ASSERT_NE(largest->as_array(), nullptr);
  EXPECT_TRUE(largest->as_array()->empty());
}

TEST(Decompose, HubTableAndGroupSummaryAreCut) {
  // Hubs 0..59, hub h with 1 + h % 3 leaves; then 12 connector groups, group
  // g has 2 + g members joined to the same two anchors, which are joined to
  // each other so that their own rows differ.
  Edges edges;
  // Numbers below 60 belong to the hubs, so every leaf, anchor and group member takes a fresh
  // number from here.
  std::uint32_t next = 60;
  for (std::uint32_t h = 0; h < 60; ++h) {
    for (std::uint32_t i = 0; i < 1 + h % 3; ++i) edges.emplace_back(next++, h);
  }
  for (std::uint32_t grp = 0; grp < 12; ++grp) {
    std::uint32_t const a = next++, b = next++;
    // Without this edge the two anchors would have identical neighbours, namely the group's
    // members, and would form a group of their own. With it, each row contains the other anchor
    // and the rows differ.
    edges.emplace_back(a, b);
    for (std::uint32_t i = 0; i < 2 + grp; ++i) {
      // Both edges use the same number before it moves on, so one member is joined to both
      // anchors. Two neighbours also keep it from being a leaf, so the anchors stay out of the hub
      // table.
      edges.emplace_back(next, a);
      edges.emplace_back(next, b);
      ++next;
    }
  }
  auto g = make_graph(next, edges);
  auto r = decompose_call()(&run_decompose, testing::full_view(g));
  ASSERT_TRUE(r.has_value());
  auto const rows = testing::table_numbers(*r, "leaf_hubs");
  // All 60 hubs have at least one leaf, so the table has been cut. The ten left out are the
  // one-leaf hubs 30, 33 and so on up to 57.
  ASSERT_EQ(rows.size(), 50u);
  // 20 hubs have 3 leaves (h = 2, 5, ...), 20 have 2 (h = 1, 4, ...), the
  // rest 1 (h = 0, 3, ...); ties by node index.
  for (std::size_t i = 0; i < 50; ++i) {
    // Integer division gives 0, 1 or 2 for the three blocks of rows, so the expected count goes 3,
    // 2, 1. Row 20 starts the second block with hub 1, and row 40 starts the third with hub 0.
    double const want_leaves = 3.0 - static_cast<double>(i / 20);
    double const want_node = static_cast<double>(i < 20 ? 2 + 3 * i : i < 40 ? 1 + 3 * (i - 20) : 3 * (i - 40));
    EXPECT_EQ(rows[i][0], want_node) << i;
    EXPECT_EQ(rows[i][2], want_leaves) << i;
  }
  // The statistic counts all twelve groups, while the summary below lists only the ten largest.
  // The groups of 3 and 2 members are missing there.
  EXPECT_EQ(testing::stat_of(*r, "connector_groups"), 12.0);
  auto const* largest = r->meta.summary.find("largest_connector_groups");
  ASSERT_NE(largest, nullptr);
  ASSERT_NE(largest->as_array(), nullptr);
  std::vector<std::uint64_t> sizes;
  for (auto const& v : *largest->as_array()) sizes.push_back(*v.as_unsigned());
  EXPECT_EQ(sizes, (std::vector<std::uint64_t>{13, 12, 11, 10, 9, 8, 7, 6, 5, 4}));
}

TEST(Decompose, CancelledRunStoresNothing) {
  auto g = make_graph(2, {{0, 1}});
  auto call = decompose_call();
  // Cancelled before it starts, the run has to return the error and no partial result.
  call.cancel();
  auto r = call(&run_decompose, testing::full_view(g));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), core::CoreError::Kind::Cancelled);
}

}  // namespace
}  // namespace orbel::analysis
