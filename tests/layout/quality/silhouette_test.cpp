#include "layout/quality/silhouette.hpp"

#include <gtest/gtest.h>

#include "analysis/node_groups.hpp"
#include "quality_fixtures.hpp"

namespace orbel::layout {
namespace {

constexpr std::uint32_t kNone = analysis::kNoGroup;

TEST(MeanSilhouette, WorkedFixtures) {
  struct Case {
    char const* name;
    std::vector<Point> positions;
    std::vector<std::uint32_t> groups;
    double want;
    double tolerance;
  };
  std::vector<Case> cases;
  {
    std::vector<Point> p;
    std::vector<std::uint32_t> g;
    auto jitter = testing::random_positions(40, 3, 0.01f);
    for (std::size_t i = 0; i < 40; ++i) {
      float const base = i < 20 ? 0.0f : 1000.0f;
      p.push_back({base + jitter[i][0], jitter[i][1]});
      g.push_back(i < 20 ? 4 : 9);
    }
    cases.push_back({"two tight clusters far apart", p, g, 1.0, 1e-4});
  }
  cases.push_back({"one group", testing::random_positions(30, 4), std::vector<std::uint32_t>(30, 2), 0.0, 0.0});
  // Group 1's members share one point: a = 0, so each adds 1; group 0's two
  // members are 2 apart and 11 and 9 from group 1.
  cases.push_back({"members at one point",
                   {{0, 0}, {2, 0}, {11, 0}, {11, 0}},
                   {0, 0, 1, 1},
                   ((1.0 - 2.0 / 11.0) + (1.0 - 2.0 / 9.0) + 1.0 + 1.0) / 4.0,
                   1e-12});
  cases.push_back({"no grouped node", testing::random_positions(10, 5), std::vector<std::uint32_t>(10, kNone), 0.0, 0.0});
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(mean_silhouette(c.positions, c.groups, 3000, 1), c.want, c.tolerance);
  }
}

TEST(MeanSilhouette, SingleSampledMemberAddsNoValue) {
  std::vector<Point> const p{{0, 0}, {1, 0}, {0, 1}, {10, 0}, {11, 0}, {10, 1}, {50, 50}, {60, 60}};
  std::vector<std::uint32_t> const g{0, 0, 0, 1, 1, 1, 2, kNone};
  std::vector<std::uint32_t> const sample{0, 1, 2, 3, 4, 5, 6};
  double sum = 0.0;
  for (std::size_t i = 0; i < 6; ++i) sum += silhouette_of_node(p, sample, g, i);
  // Node 6 is alone in its group and node 7 has none.
  EXPECT_DOUBLE_EQ(mean_silhouette(p, g, 3000, 1), sum / 6.0);
  // Node 6 still counts as another group for the others' b.
  EXPECT_LT(silhouette_of_node(p, std::vector<std::uint32_t>{0, 1, 6}, g, 0), 1.0);
}

}  // namespace
}  // namespace orbel::layout
