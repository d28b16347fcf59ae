// Tie strengths of weighted runs: the two refusals, the values handed over
// unchanged, and the one check of every run that reads weights, with the
// pair weights the projection then uses.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "analysis/symmetric.hpp"
#include "analysis/tie_strengths.hpp"
#include "result_fixture.hpp"
#include "structure_fixtures.hpp"
#include "test_graph.hpp"

namespace orbel::analysis {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class TieStrengths : public testing::BundleTest {};

TEST_F(TieStrengths, RolesAndRefusals) {
  struct Case {
    std::string_view what;
    bool roles;
    store::WeightKind kind;
    std::string message;  // empty: the weights come back
  };
  Case const cases[] = {
      {"no role", false, store::WeightKind::Strength, "validation error: weighted=true needs a weight role; this dataset declares none"},
      {"distance", true, store::WeightKind::Distance,
       "validation error: the weight role `w` is a Distance, not a tie strength; it cannot weight a random walk"},
      {"cost", true, store::WeightKind::Cost,
       "validation error: the weight role `w` is a Cost, not a tie strength; it cannot weight a random walk"},
      {"count", true, store::WeightKind::Count, ""},
      {"similarity", true, store::WeightKind::Similarity, ""},
      {"strength", true, store::WeightKind::Strength, ""},
  };
  int index = 0;
  for (auto const& c : cases) {
    auto g = testing::four_nodes(true, c.roles);
    if (c.roles) g.weights = {1.0, -2.0, kNaN, 4.0, 5.0};
    g.weight_kind = c.kind;
    auto ds = open(g, "b" + std::to_string(index++));
    ASSERT_TRUE(ds);
    auto view = build_full_view(*ds, {});
    ASSERT_TRUE(view.has_value());
    // Unweighted runs never look at the role.
    auto off = load_tie_strengths(*view, false);
    ASSERT_TRUE(off.has_value());
    EXPECT_FALSE(off->has_value());

    // Only the nodes a, b in scope: the list still covers every edge.
    auto scoped = view_with_scope(*view, [&] {
      auto m = bitset_with_len(4);
      bitset_insert(m, 0);
      bitset_insert(m, 1);
      return m;
    }(), "two");
    ASSERT_TRUE(scoped.has_value());
    auto on = load_tie_strengths(*scoped, true);
    if (!c.message.empty()) {
      ASSERT_FALSE(on.has_value()) << c.what;
      EXPECT_EQ(on.error().display(), c.message) << c.what;
      continue;
    }
    ASSERT_TRUE(on.has_value()) << c.what << ": " << on.error().display();
    ASSERT_TRUE(on->has_value());
    ASSERT_EQ((*on)->size(), 5u) << c.what;
    EXPECT_EQ((**on)[1], -2.0) << c.what;  // unchanged
    EXPECT_TRUE(std::isnan((**on)[2])) << c.what;
  }
}

TEST(TieStrengthCheck, OneRuleForMissingInfiniteAndNegativeWeights) {
  // Edges 0-1, 1-0 (one pair), 1-2, 2-3; the weight of the pair and of the
  // other edges as the projection merges them after the check passes. The
  // rule is the same for the widened weights a run loads and for the
  // dataset's own single-precision array.
  struct Case {
    std::string_view what;
    std::vector<float> weights;
    std::string refusal;
    std::vector<float> pair_weights;  // entries 0-1, 1-2, 2-3 when accepted
  };
  float const nan = std::numeric_limits<float>::quiet_NaN();
  float const inf = std::numeric_limits<float>::infinity();
  Case const cases[] = {
      {"negative", {1, 2, -1, 4}, "edge row 2 (weight -1, between 1 and 2): tie strengths must be finite and non-negative", {}},
      {"infinite", {1, inf, 3, -1}, "edge row 1 (weight inf, between 1 and 0): tie strengths must be finite and non-negative", {}},
      {"minus infinity", {1, 2, 3, -inf}, "edge row 3 (weight -inf, between 2 and 3): tie strengths must be finite and non-negative", {}},
      {"missing", {nan, 2, 3, 4}, "edge row 0 (weight missing, between 0 and 1): tie strengths must be finite and non-negative", {}},
      {"missing after a negative", {1, 2, -0.5f, nan},
       "edge row 2 (weight -0.5, between 1 and 2): tie strengths must be finite and non-negative", {}},
      {"negative zero passes", {-0.0f, 2, 3, 4}, "", {2, 3, 4}},
      {"zero passes", {0, 0, 3, 4}, "", {0, 3, 4}},
  };
  for (auto const& c : cases) {
    auto g = testing::make_graph(4, {{0, 1}, {1, 0}, {1, 2}, {2, 3}}, false);
    g.weight = c.weights;
    g.build();
    auto view = testing::full_view(g);
    auto weights = load_tie_strengths(view, true);
    ASSERT_TRUE(weights.has_value() && weights->has_value()) << c.what;
    auto status = check_tie_strengths(view, **weights);
    auto single = check_tie_strengths(view, std::span<const float>(c.weights));
    EXPECT_EQ(status, single) << c.what;
    if (!c.refusal.empty()) {
      ASSERT_FALSE(status.has_value()) << c.what;
      EXPECT_EQ(status.error().display(), "validation error: " + c.refusal) << c.what;
      continue;
    }
    ASSERT_TRUE(status.has_value()) << c.what;
    auto csr = build_symmetric_csr(view);
    auto cg = community_graph_from_csr(csr, true);
    // Row of node 1: neighbours 0 and 2; row of node 2: 1 and 3.
    EXPECT_EQ(cg.weights[cg.offsets[1]], c.pair_weights[0]) << c.what;
    EXPECT_EQ(cg.weights[cg.offsets[1] + 1], c.pair_weights[1]) << c.what;
    EXPECT_EQ(cg.weights[cg.offsets[2] + 1], c.pair_weights[2]) << c.what;
  }

  // A bad weight on an edge the view hides is not looked at.
  auto g = testing::make_graph(3, {{0, 1}, {1, 2}}, false);
  g.weight = std::vector<float>{1, std::numeric_limits<float>::quiet_NaN()};
  g.build();
  std::vector<double> const w = {1, kNaN};
  EXPECT_EQ(first_bad_tie_strength(testing::full_view(g), w), std::optional<std::size_t>(1));
  EXPECT_TRUE(check_tie_strengths(testing::edge_masked_view(g, {0}), w).has_value());
  std::vector<double> const negative_outside = {1, -kInf};
  EXPECT_TRUE(check_tie_strengths(testing::scoped_view(g, {0, 1}), negative_outside).has_value());
}

}  // namespace
}  // namespace orbel::analysis
