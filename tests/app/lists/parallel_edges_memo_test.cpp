#include "app/lists/parallel_edges_memo.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/support/view_bundle.hpp"

namespace orbel::app::lists {
namespace {

class ParallelEdgesMemoTest : public app::testing::ViewBundles {};

// Asked again for the edge it holds, the memo answers without a lookup and
// with the store's own answer; another edge, or the same row of another
// dataset, is looked up anew. A hub with three edges to one neighbour, two
// to another, and a lone edge.
TEST_F(ParallelEdgesMemoTest, LooksUpOncePerEdgeAndDataset) {
  auto const first = plain(4, {{0, 1}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {2, 3}});
  auto const second = plain(4, {{0, 1}, {0, 3}, {0, 2}, {1, 2}, {0, 2}, {2, 3}});
  ParallelEdgesMemo memo;
  struct Step {
    store::Dataset const* dataset;
    std::uint32_t edge;
    std::uint64_t lookups;  // after the step
    std::size_t parallel;
  };
  Step const steps[] = {
      {first.get(), 1, 1, 3},   {first.get(), 1, 1, 3},  // frames on the same edge
      {first.get(), 1, 1, 3},   {first.get(), 4, 2, 2},  // another edge
      {first.get(), 4, 2, 2},   {second.get(), 4, 3, 2}, // the same row of another dataset
      {second.get(), 1, 4, 1},  {first.get(), 5, 5, 1},
  };
  for (auto const& s : steps) {
    SCOPED_TRACE(::testing::Message() << "edge " << s.edge << ", lookups " << s.lookups);
    auto const got = memo.get(*s.dataset, s.edge);
    EXPECT_EQ(memo.lookups(), s.lookups);
    EXPECT_EQ(got, edges_between(*s.dataset, s.edge));
    EXPECT_EQ(got.edges.size(), s.parallel);
  }
}

}  // namespace
}  // namespace orbel::app::lists
