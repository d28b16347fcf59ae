/*
 * Checks the list helpers on small hand-made inputs with exact expected results: prefixing names,
 * picking node sizes inside a rectangle, ordering line pointers and filtering node indices by a
 * mask. The tests share no state, and the last two helpers change the caller's vector in place.
 */
#include "cli/list_ops.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace orbel::cli {
namespace {

TEST(ListOps, DotPrefixedNames) {
  EXPECT_TRUE(dot_prefixed_names({}).empty());
  const std::vector<std::string> names{"png", "svg"};
  EXPECT_EQ(dot_prefixed_names(names), (std::vector<std::string>{".png", ".svg"}));
}

TEST(ListOps, VisibleNodeSizesKeepInsideNodesInOrder) {
  const float nan = std::nanf("");
  const std::vector<NodeDrawRecord> nodes = {
      {1.0f, 0.0f, 1.0f},  // on the right and bottom edges: inside
      {2.0f, 0.5f, 1.0f},  // right of the rectangle
      {nan, 0.5f, 1.0f},   // NaN: outside
      {0.5f, 0.5f, 2.0f},
  };
  auto sizes = visible_node_sizes(nodes, {0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 1.0);
  ASSERT_EQ(sizes.size(), 2u);
  // The literal is the float 2.828427f widened to double, so this pins the exact bits for size 1,
  // with no tolerance.
  EXPECT_EQ(static_cast<double>(sizes[0]), 2.8284270763397217);
  EXPECT_EQ(sizes[1], 0.0f + 1.0f * (2.0f * 2.828427f));
  EXPECT_EQ(visible_node_sizes(nodes, {5.0f, 5.0f, 6.0f, 6.0f}, 1.0f, 1.0).size(), 0u);
}

TEST(ListOps, LineOrderIsStableByEndPoints) {
  // The fifth field only tags each record. Start points decide first, so 5 leads at x = -1; then
  // end x puts 1 last, and end y puts 2 after 3 and 4, whose equal ends keep their input order.
  const std::vector<LineRecord> lines = {
      {0, 0, 2, 0, 1}, {0, 0, 1, 5, 2}, {0, 0, 1, 3, 3}, {0, 0, 1, 3, 4}, {-1, 9, 9, 9, 5}};
  std::vector<LineRecord const*> refs;
  for (auto const& l : lines) refs.push_back(&l);
  line_record_order(refs);
  std::vector<std::uint32_t> order;
  for (auto const* r : refs) order.push_back(r->color);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{5, 3, 4, 2, 1}));
}

TEST(ListOps, RetainMaskedNodes) {
  analysis::BitSet mask{{0b101}, 3};
  std::vector<std::uint32_t> nodes{2, 1, 0};
  retain_masked_nodes(nodes, std::nullopt);
  EXPECT_EQ(nodes, (std::vector<std::uint32_t>{2, 1, 0}));
  retain_masked_nodes(nodes, mask);
  EXPECT_EQ(nodes, (std::vector<std::uint32_t>{2, 0}));
  std::vector<std::uint32_t> beyond{0, 70, 2};
  // Index 70 lies past the mask's 3 bits and must be dropped, not looked up.
  retain_masked_nodes(beyond, mask);
  EXPECT_EQ(beyond, (std::vector<std::uint32_t>{0, 2}));
  std::vector<std::uint32_t> empty;
  retain_masked_nodes(empty, mask);
  EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace orbel::cli
