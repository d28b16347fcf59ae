/*
 * Draws kit list rows through a UiRig and checks what they painted. The rig's body runs in its
 * frames, so a test changes a captured variable or swaps the body, runs a frame or a pointer
 * action, and then reads back texts, fill colours, vertices or the response. Positions follow from
 * a content area spanning x 8 to 292, with a 6-point inset inside the row.
 */
#include "app/kit/list_rows.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/kit/icons.hpp"
#include "app/support/view_bundle.hpp"
#include "app/kit/text_looks.hpp"
#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

using test::colour_bounds;
using test::painted;
using test::UiRig;
using test::white;

// The pointer stays on the row after the hover, so clearing selected is enough to swap the
// white(20) fill for the white(13) one in the next frame.
TEST(ListRows, SelectedAndHoveredShowsOnlyTheSelectedFill) {
  UiRig rig;
  bool selected = true;
  Response r;
  rig.body = [&] { r = recent_dataset_row(selected, "karate", "~/graphs"); };
  rig.frame();
  rig.hover(ImVec2(100, 20));
  EXPECT_TRUE(r.hovered);
  EXPECT_TRUE(colour_bounds(white(20)));
  EXPECT_FALSE(colour_bounds(white(13)));
  selected = false;
  rig.frame();
  EXPECT_FALSE(colour_bounds(white(20)));
  EXPECT_TRUE(colour_bounds(white(13)));
  rig.click(ImVec2(100, 20));
  EXPECT_TRUE(r.clicked);
}

TEST(ListRows, RecentDatasetRowCutsItsRightTextWithATooltip) {
  UiRig rig;
  std::string const path = "/home/someone/graphs/a/very/long/folder/name/for/this/dataset/bundle";
  rig.body = [&] { recent_dataset_row(false, "karate club", path); };
  rig.frame();
  rig.hover(ImVec2(100, 20));
  EXPECT_EQ(painted("karate club")->text, "karate club") << "the name keeps its full width";
  EXPECT_EQ(painted("karate club")->rect.Min.x, 8.0f + 6.0f + 13.0f + 4.0f);
  // Looking up the whole path finds nothing because the painted text was shortened. The loop below
  // therefore searches for a text ending in an ellipsis, and the cut flag makes the test fail if
  // there is none.
  EXPECT_FALSE(painted(path));
  bool cut = false;
  for (auto const& t : painted_kit_texts()) {
    if (t.text.ends_with("\u2026")) {
      cut = true;
      EXPECT_LE(t.rect.Max.x, 292.0f - 6.0f + 0.01f);
    }
  }
  EXPECT_TRUE(cut);
  EXPECT_TRUE(test::tooltip_shown());
  // The same row with a short right text is the counterpart: it fits whole, ends at 286 and brings
  // up no tooltip.
  rig.body = [&] { recent_dataset_row(false, "karate club", "2 days ago"); };
  rig.hover(ImVec2(100, 20));
  EXPECT_FLOAT_EQ(painted("2 days ago")->rect.Max.x, 292.0f - 6.0f) << "hugging the right inset";
  EXPECT_FALSE(test::tooltip_shown());
}

TEST(ListRows, PaletteRowNameAlwaysRampWhenRoomAndMethodRightPart) {
  UiRig rig(ImVec2(16 + 60, 200));  // 60 points: less than 6 + 56 + spacing + 6
  rig.body = [&] { palette_row(false, render::Palette::Magma, true, false, 1); };
  rig.frame();
  auto const name = painted("magma");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->colour, theme::kText);
  EXPECT_EQ(name->size, 11.0f);
  // The narrow row's vertex count is the baseline; the same row in a wider window must add more.
  std::size_t const narrow = test::frame_vertices().size();
  rig.size = ImVec2(300, 200);
  rig.frame();
  EXPECT_GT(test::frame_vertices().size(), narrow) << "the ramp shows once there is room";
  EXPECT_EQ(painted("magma")->rect.Min.x, 14.0f);

  // The expectation inside the callback would pass unnoticed if the callback were never run, so
  // this flag proves that it was.
  bool drew_right = false;
  rig.body = [&] {
    scale_method_row(false, "Quantile", false, [&](RightToLeft& rtl) {
      ImRect const at = rtl.place(12, 12);
      EXPECT_FLOAT_EQ(at.Max.x, 292.0f - 6.0f);
      paint_icon(Painter::current(), at, IconKind::Check, theme::kText);
      drew_right = true;
    });
  };
  rig.frame();
  EXPECT_TRUE(drew_right);
  EXPECT_EQ(painted("Quantile")->colour, theme::kDim);
}

class NodeDegreeRow : public app::testing::ViewBundles {};

// Node 1 has two edges in this small graph, yet the row must show 1234: the degree painted is the
// argument, while the name n1 comes from the dataset.
TEST_F(NodeDegreeRow, ShowsTheExternalIdentifierAndDegree) {
  auto const ds = plain(3, {{0, 1}, {1, 2}});
  UiRig rig;
  rig.body = [&] { node_degree_row(false, *ds, 1, 1234); };
  rig.frame();
  EXPECT_TRUE(painted("n1"));
  auto const degree = painted("degree 1234");
  ASSERT_TRUE(degree);
  EXPECT_EQ(degree->colour, theme::kHint);
  EXPECT_FLOAT_EQ(degree->rect.Max.x, 292.0f - 6.0f);
}

}  // namespace
}  // namespace orbel::app::ui
