/*
 * Packs a graph's rows into bytes and unpacks them again, expecting the same arrays back. Packing
 * empties the offsets, targets and weights of the graph it is given, and unpacking moves the
 * packed rows back into that same graph, whose node weights stayed in place meanwhile.
 */
#include "layout/packed_rows.hpp"

#include <cstring>

#include <gtest/gtest.h>

#include "layout/test_graphs.hpp"

namespace orbel::layout {
namespace {

LayoutGraph rows(std::vector<std::vector<std::uint32_t>> const& targets, std::vector<float> weights) {
  LayoutGraph g;
  for (auto const& row : targets) {
    g.targets.insert(g.targets.end(), row.begin(), row.end());
    // Each offset is the end of its row, so an empty row repeats the end before it.
    g.offsets.push_back(g.targets.size());
  }
  g.weights = std::move(weights);
  g.node_weights.assign(targets.size(), 1.0f);
  // No row's weights sum to 2.5, so degrees recomputed from the rows would show up as a
  // difference.
  g.degrees.assign(targets.size(), 2.5f);
  return g;
}

// Comparing bytes tells -0.0 from 0.0, which == would treat as equal. The sizes are compared first
// so that memcmp stays within both arrays.
bool same_bits(std::vector<float> const& a, std::vector<float> const& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(PackedRows, UnpackingGivesBackTheSameArrays) {
  LayoutGraph big = testing::grid(100, 90);  // several blocks of rows
  // Weights run from 1 to 300, so some do not fit in one byte.
  for (std::size_t k = 0; k < big.weights.size(); ++k) big.weights[k] = float(1 + k % 300);
  struct Case {
    char const* name;
    LayoutGraph graph;
    bool whole_weights;
  };
  Case cases[] = {
      {"no nodes", rows({}, {}), false},
      {"nodes without entries", rows({{}, {}, {}}, {}), false},
      {"unit weights", testing::grid(5, 4), true},
      {"whole weights over many blocks", std::move(big), true},
      {"no weights", rows({{1, 2}, {0}, {0}}, {}), false},
      {"the largest whole weight f32 holds exactly", rows({{1}, {0}}, {16777216.0f, 3.0f}), true},
      {"a whole weight past it", rows({{1}, {0}}, {33554432.0f, 3.0f}), false},
      {"fractions, zero and negative zero", rows({{1, 2}, {0}, {0}}, {0.1f, 0.0f, 1.5f, -0.0f}), false},
      // Gaps of every varint length, and a row that does not ascend.
      {"far and unordered targets", rows({{0, 127, 128, 16384, 2097152, 268435456, 0xFFFFFFFFu}, {5, 3, 3}}, {}),
       false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A full copy is needed because packing empties the row arrays.
    LayoutGraph const before = c.graph;
    PackedRows p = pack_rows(c.graph);
    EXPECT_TRUE(p.holds_rows());
    // 33554432 is a whole number, yet it lies above 2^24 and must not set this flag. A graph
    // without weights does not set it either.
    EXPECT_EQ(p.whole_weights, c.whole_weights);
    EXPECT_TRUE(c.graph.offsets.empty());
    EXPECT_TRUE(c.graph.targets.empty());
    EXPECT_TRUE(c.graph.weights.empty());
    EXPECT_EQ(c.graph.node_weights, before.node_weights);
    unpack_rows(std::move(p), c.graph);
    EXPECT_EQ(c.graph.offsets, before.offsets);
    EXPECT_EQ(c.graph.targets, before.targets);
    EXPECT_TRUE(same_bits(c.graph.weights, before.weights));
    EXPECT_EQ(c.graph.degrees, before.degrees);
  }
}

TEST(PackedRows, AGridTakesAThirdOfItsTopologyBytes) {
  // A grid's rows step by one from row to row and hold gaps under 128 at
  // w = 100: a byte per target and one per unit weight, against four each
  // unpacked.
  LayoutGraph g = testing::grid(100, 100);
  std::size_t const unpacked = g.entry_count() * (sizeof(std::uint32_t) + sizeof(float));
  PackedRows p = pack_rows(g);
  // Two bytes per entry against eight would be a quarter; the limit of a third leaves room for
  // what is stored per row.
  EXPECT_LE(p.bytes.size() * 3, unpacked);
}

}  // namespace
}  // namespace orbel::layout
