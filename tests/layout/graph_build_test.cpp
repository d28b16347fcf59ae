/*
 * Checks how directed edges become the undirected layout graph, over the whole node set or a
 * chosen subset. A small fixture turns an edge list into outgoing and incoming compressed rows,
 * which the weighted and unweighted builders read together to merge both directions. The last case
 * starts from an already symmetric projection and extracts neighbour lists for a sorted member
 * set. Expected arrays are written out in full, so row order and target order are part of what is
 * tested.
 */
#include "layout/graph_build.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace orbel::layout {
namespace {

// Compressed rows of a directed edge list, kept alive by the fixture.
struct Topology {
  std::uint64_t n;
  std::vector<std::uint64_t> out_off, in_off;
  std::vector<std::uint32_t> out_nbr, out_eid, in_nbr, in_eid;

  // Builds each direction with a counting sort. Endpoints must be below `nodes`, since they index
  // the offsets unchecked.
  Topology(std::uint64_t nodes, std::vector<std::pair<std::uint32_t, std::uint32_t>> const& edges) : n(nodes) {
    auto fill = [&](bool out, std::vector<std::uint64_t>& off, std::vector<std::uint32_t>& nbr,
                    std::vector<std::uint32_t>& eid) {
      off.assign(n + 1, 0);
      // Counts go one slot to the right, so the running sum turns them into row starts. Edges
      // 0->1, 1->2, 2->3 over four nodes give outgoing offsets 0, 1, 2, 3, 3.
      for (auto [s, d] : edges) ++off[(out ? s : d) + 1];
      for (std::size_t v = 0; v < n; ++v) off[v + 1] += off[v];
      nbr.resize(edges.size());
      eid.resize(edges.size());
      // Write cursors, one per row, copied so that filling the rows leaves the offsets intact.
      std::vector<std::uint64_t> at(off.begin(), off.end() - 1);
      for (std::uint32_t e = 0; e < edges.size(); ++e) {
        auto [s, d] = edges[e];
        auto k = at[out ? s : d]++;
        nbr[k] = out ? d : s;
        // The id is the edge's place in the input list, which is how a row entry finds its weight.
        // Entries within a row keep input order.
        eid[k] = e;
      }
    };
    fill(true, out_off, out_nbr, out_eid);
    fill(false, in_off, in_nbr, in_eid);
  }
  store::CompressedRows out() const { return {out_off, out_nbr, out_eid}; }
  store::CompressedRows in() const { return {in_off, in_nbr, in_eid}; }
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(DatasetGraphs, MergeDirectionsParallelEdgesAndWeights) {
  // 0->1 (2), 0->1 (3), 1->0 (1), 2->2 self loop, 1->2 with each bad weight, 2->3 (4).
  Topology t(4, {{0, 1}, {0, 1}, {1, 0}, {2, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2}, {2, 3}});
  std::vector<double> w{2, 3, 1, 5, 0, -1, kInf, kNaN, 4};
  auto weighted = build_weighted_graph(t.out(), t.in(), t.n, {}, w);
  ASSERT_TRUE(weighted);
  // Nodes 0 and 1 share 2 + 3 + 1 = 6, seen from both ends. The self loop is dropped, and so is
  // the pair 1-2, because zero, negative, infinite and NaN weights all count for nothing.
  EXPECT_EQ(weighted->offsets, (std::vector<std::uint64_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(weighted->targets, (std::vector<std::uint32_t>{1, 0, 3, 2}));
  EXPECT_EQ(weighted->weights, (std::vector<float>{6, 6, 4, 4}));
  EXPECT_TRUE(weighted->degrees.empty());
  EXPECT_EQ(weighted->node_weights, (std::vector<float>(4, 1.0f)));

  auto plain = build_unweighted_graph(t.out(), t.in(), t.n, {});
  ASSERT_TRUE(plain);
  // Without weights the pair 1-2 survives, and parallel edges collapse into one target.
  EXPECT_EQ(plain->targets, (std::vector<std::uint32_t>{1, 0, 2, 1, 3, 2}));
  EXPECT_TRUE(plain->weights.empty());
  EXPECT_EQ(weighted_degree(*plain, 1), 2.0f);

  auto unit = build_weighted_graph(t.out(), t.in(), t.n, {}, std::nullopt);
  ASSERT_TRUE(unit);
  // With no weights given, each edge counts 1: three between 0 and 1, four between 1 and 2, one
  // between 2 and 3.
  EXPECT_EQ(unit->weights, (std::vector<float>{3, 3, 4, 4, 1, 1}));
}

TEST(DatasetGraphs, ChosenNodesAndLocalIndices) {
  Topology t(4, {{0, 1}, {1, 2}, {2, 3}});
  std::vector<std::uint32_t> nodes{2, 1};
  // The inverse of `nodes`: node 2 is row 0, node 1 is row 1, and -1 marks nodes left out. Edges
  // to nodes 0 and 3 therefore vanish.
  std::vector<std::int32_t> local{-1, 1, 0, -1};
  auto g = build_unweighted_graph(t.out(), t.in(), t.n, {nodes, local});
  ASSERT_TRUE(g);
  EXPECT_EQ(g->offsets, (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(g->targets, (std::vector<std::uint32_t>{1, 0}));

  std::vector<std::uint32_t> lonely{3};
  std::vector<std::int32_t> only3{-1, -1, -1, 0};
  auto one = build_unweighted_graph(t.out(), t.in(), t.n, {lonely, only3});
  ASSERT_TRUE(one);
  // Node 3's sole neighbour is outside the selection, so its row exists but is empty.
  EXPECT_EQ(one->offsets, (std::vector<std::uint64_t>{0, 0}));
  auto none = build_unweighted_graph(t.out(), t.in(), t.n, {std::span<std::uint32_t const>{}, only3});
  ASSERT_FALSE(none);  // local index 0 does not exist in an empty graph

  std::vector<std::uint32_t> outside{9};
  EXPECT_EQ(build_unweighted_graph(t.out(), t.in(), t.n, {outside, std::nullopt}).error().text(),
            "layout graph: node 9 outside 4 nodes");
  // One weight for three edges is refused.
  std::vector<double> short_weights{1.0};
  EXPECT_FALSE(build_weighted_graph(t.out(), t.in(), t.n, {}, short_weights));
}

TEST(MemberNeighbourLists, KeepsMembersOnly) {
  // Rows 2: [5, 7], 5: [2, 9], 7: [2], 9: [5] over ten nodes.
  std::vector<std::uint64_t> off{0, 0, 0, 2, 2, 2, 4, 4, 5, 5, 6};
  std::vector<std::uint32_t> nbr{5, 7, 2, 9, 2, 5};
  std::vector<std::uint32_t> mult(6, 1);
  store::SymmetricProjection sym{off, nbr, mult, std::nullopt};
  // Members are renumbered by position, 2, 5, 9 becoming 0, 1, 2. Node 7 is no member, so it
  // disappears from the row of node 2.
  std::vector<std::uint32_t> members{2, 5, 9};
  auto lists = member_neighbour_lists(sym, 10, members);
  ASSERT_TRUE(lists);
  EXPECT_EQ(*lists, (std::vector<NeighbourList>{{{1, 1.0f}}, {{0, 1.0f}, {2, 1.0f}}, {{1, 1.0f}}}));
  // Members must be in ascending order; otherwise the call fails instead of returning lists.
  std::vector<std::uint32_t> unsorted{5, 2};
  EXPECT_FALSE(member_neighbour_lists(sym, 10, unsorted));
}

}  // namespace
}  // namespace orbel::layout
