#include "app/lists/edges_between.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/support/view_bundle.hpp"
#include "app/ui/canvas/canvas_input.hpp"
#include "store/ids.hpp"

namespace orbel::app::lists {
namespace {

using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

class EdgesBetweenTest : public app::testing::ViewBundles {
 protected:
  // "n1 → n2" for each listed edge, by node ID.
  static std::vector<std::string> directions(store::Dataset const& ds, EdgesBetween const& between) {
    std::vector<std::string> out;
    for (std::uint32_t e : between.edges)
      out.push_back(store::node_id_text(ds, ds.src()[e]) + " → " + store::node_id_text(ds, ds.dst()[e]));
    return out;
  }
};

// A reciprocal pair, n1 → n2 three times and n2 → n1 twice, beside an edge
// to n0, in file orders that put either direction first: asked from any of
// the five, the list holds all five, the direction from the node whose ID
// sorts first ahead, and the hover tells both directions.
TEST_F(EdgesBetweenTest, AReciprocalPairIsOneListFromEitherEndInEveryOrder) {
  std::vector<std::string> const five = {"n1 → n2", "n1 → n2", "n1 → n2", "n2 → n1", "n2 → n1"};
  Edges const orders[] = {
      {{1, 2}, {1, 2}, {1, 2}, {2, 1}, {2, 1}, {0, 1}},
      {{2, 1}, {0, 1}, {1, 2}, {2, 1}, {1, 2}, {1, 2}},
      {{0, 1}, {2, 1}, {2, 1}, {1, 2}, {1, 2}, {1, 2}},
  };
  for (Edges const& edges : orders) {
    auto const ds = plain(3, edges);
    for (std::uint32_t e = 0; e < edges.size(); ++e) {
      SCOPED_TRACE(::testing::Message() << "row " << e << " of an order starting " << edges[0].first);
      EdgesBetween const between = edges_between(*ds, e);
      if (edges[e].first == 0) {
        EXPECT_EQ(between.edges, (std::vector<std::uint32_t>{e}));
        continue;
      }
      EXPECT_EQ(directions(*ds, between), five);
      EXPECT_EQ(between.first_direction, 3u);
      std::string const ends = store::node_id_text(*ds, ds->src()[e]) + " → " + store::node_id_text(*ds, ds->dst()[e]);
      EXPECT_EQ(ui::edge_hover_text(*ds, e), ends + "\n5 edges join these two nodes: 3 n1 → n2, 2 n2 → n1");
    }
  }
}

TEST_F(EdgesBetweenTest, OneWayParallelsSelfLoopsAndUndirectedPairs) {
  struct Case {
    char const* name;
    Edges edges;
    bool directed;
    std::uint32_t row;
    std::vector<std::string> want;
    std::uint64_t first_direction;
    std::string hover_tail;
  };
  Case const cases[] = {
      {"one way only", {{2, 1}, {2, 1}, {0, 1}}, true, 1, {"n2 → n1", "n2 → n1"}, 2,
       "\n2 edges join these two nodes in this direction"},
      {"one edge each way", {{2, 1}, {1, 2}}, true, 0, {"n1 → n2", "n2 → n1"}, 1,
       "\n2 edges join these two nodes: 1 n1 → n2, 1 n2 → n1"},
      {"a lone edge", {{2, 1}, {0, 1}}, true, 0, {"n2 → n1"}, 1, ""},
      {"self-loops are their own pair", {{1, 1}, {1, 1}, {1, 2}}, true, 0, {"n1 → n1", "n1 → n1"}, 2,
       "\n2 edges join these two nodes in this direction"},
      // Undirected, the stored orientation is the file's column order: the
      // list is the pair's either way round, told as one.
      {"undirected: either orientation, one list", {{2, 1}, {1, 2}, {1, 2}}, false, 0, {}, 3,
       "\n3 edges join these two nodes"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    auto const ds = bundle(std::vector<app::testing::ViewNode>(3), c.edges, c.directed);
    EdgesBetween const between = edges_between(*ds, c.row);
    if (c.directed) {
      EXPECT_EQ(directions(*ds, between), c.want);
    }
    EXPECT_EQ(between.edges.size(), c.directed ? c.want.size() : c.first_direction);
    EXPECT_EQ(between.first_direction, c.first_direction);
    std::string const hover = ui::edge_hover_text(*ds, c.row);
    EXPECT_TRUE(hover.ends_with(c.hover_tail)) << hover;
    if (c.hover_tail.empty()) {
      EXPECT_EQ(hover.find('\n'), std::string::npos) << hover;
    }
  }
}

}  // namespace
}  // namespace orbel::app::lists
