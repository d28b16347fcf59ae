// The picture summary's counts: the graph as stored first, then what was
// drawn where it differs, in each of the ways a picture draws less.

#include "cli/headless/drawn_counts.hpp"

#include <gtest/gtest.h>

namespace orbel::cli::headless {
namespace {

TEST(DrawnCounts, TheGraphFirstThenWhatDiffers) {
  struct Case {
    DrawnCounts drawn;
    char const* text;
  } const cases[] = {
      {{.nodes = 77, .edges = 254}, "77 nodes, 254 edges"},
      {{.nodes = 70, .edges = 254}, "77 nodes, 254 edges; drawn: 70 nodes, 254 edges"},
      {{.nodes = 0, .edges = 0}, "77 nodes, 254 edges; drawn: 0 nodes, 0 edges"},
      {{.nodes = 77, .edges = 200, .ink_omitted = 54},
       "77 nodes, 254 edges; drawn: 77 nodes, 200 edges, the 54 longest left out to bound the ink"},
      // Groups and aggregated connections stand for nodes and edges; the
      // picture drew no original edge.
      {{.nodes = 12, .groups = 9, .connections = 31}, "77 nodes, 254 edges; drawn: 12 nodes, 9 groups, 31 connections"},
      {{.nodes = 1, .groups = 1, .connections = 1}, "77 nodes, 254 edges; drawn: 1 node, 1 group, 1 connection"},
  };
  for (auto const& c : cases) EXPECT_EQ(graph_counts_text({77, 254}, c.drawn), c.text);
  EXPECT_EQ(graph_counts_text({1, 1}, {.nodes = 1, .edges = 1}), "1 node, 1 edge");
}

}  // namespace
}  // namespace orbel::cli::headless
