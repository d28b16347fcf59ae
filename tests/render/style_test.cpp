/*
 * Pins the values default_style() returns and the rules by which two marks compare equal, both of
 * which the style edit and style difference tests build on.
 */
#include "render/style.hpp"

#include <gtest/gtest.h>

namespace orbel::render {
namespace {

TEST(DefaultStyle, Values) {
  Style const s = default_style();
  EXPECT_EQ(s.base_node_px, 4.0f);
  EXPECT_EQ(s.edge_px, 1.0f);
  EXPECT_EQ(s.edge_alpha, 0.25f);
  EXPECT_EQ(s.size.min_px, 3.0f);
  EXPECT_EQ(s.size.max_px, 18.0f);
  EXPECT_EQ(s.size.scale, ScaleKind::Auto);
  EXPECT_EQ(s.size.source, MappingSource::none());
  EXPECT_EQ(s.color.source, MappingSource::none());
  EXPECT_EQ(s.color.palette, Palette::Ember);
  EXPECT_EQ(s.color.scale, ScaleKind::Auto);
  EXPECT_EQ(s.color.group_rule, GroupRule::Mean);
  EXPECT_FALSE(s.color.categorical);
  EXPECT_FALSE(s.color.cvd_sim || s.color.classes || s.color.top_k || s.color.domain || s.color.view);
  EXPECT_TRUE(s.color.category_colors.empty() && s.color.class_colors.empty());
  EXPECT_TRUE(s.show_edges && s.show_arrows && !s.show_labels && !s.label_field);
  EXPECT_TRUE(!s.taper && s.edge_norm == EdgeNorm::None && s.crossing_dim);
  EXPECT_TRUE(!s.contours && !s.meta_graph && !s.composite && !s.bundle);
  // Written as the same division rather than a rounded decimal, because the floats must match
  // exactly.
  EXPECT_EQ(s.node_color, (Rgb{219.0f / 255, 219.0f / 255, 219.0f / 255}));
  EXPECT_FALSE(s.edge_color);
  EXPECT_TRUE(s.marks.empty());
  EXPECT_EQ(s.dim_unmarked, 0.0f);
}

TEST(MarkEquality, MembersCompareByTextNotByList) {
  Mark a{.name = "a", .nodes = make_members({"1", "2"})};
  Mark b = a;
  b.nodes = make_members({"1", "2"});
  EXPECT_EQ(a, b);
  // The order of members counts, so the same texts in another order make a different mark.
  b.nodes = make_members({"2", "1"});
  EXPECT_NE(a, b);
  // A mark without a list equals one whose list is empty, so code comparing marks must not treat
  // null as a difference.
  b.nodes = nullptr;
  a.nodes = make_members({});
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace orbel::render
