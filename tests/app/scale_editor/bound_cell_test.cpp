/*
 * Draws class bound cells in a scripted window and checks how pointer and keyboard input reaches
 * the list of breaks. The rig redraws two cells for the same break on every frame, so a value
 * dragged in one can be seen in the other. During a drag the new value lives in shared memory
 * under the break's key, and the breaks and the edited flag change only on release. Typed numbers
 * skip that stage.
 */
#include "app/scale_editor/bound_cell.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/scale_editor/scale_format.hpp"
#include "app/ui/ui_test_support.hpp"

namespace orbel::app::scale_editor {
namespace {

using test::UiRig;

// Two cells of break 0 (the upper bound of class 0 and the lower bound of
// class 1) over breaks {10, 20}.
struct CellRig {
  UiRig rig{ImVec2(300, 200)};
  std::vector<double> breaks{10, 20};
  bool edited = false;
  ImRect upper, lower;
  std::string lower_text;
  CellRig() {
    // This memory outlives a rig, so a drag value left under the same key by an earlier test would
    // otherwise show up here.
    kit_memory().Clear();
    // The body keeps a pointer to this object and runs on every frame, so a rig must not be copied
    // or moved.
    rig.body = [this] {
      BoundEdit edit{breaks, 0.5, edited};
      class_bound_cell(edit, true, 0, breaks[0], "upper");
      // Reads the rectangle of the item drawn last, so it has to follow its cell directly.
      upper = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      lower_text = test::logged_while([&] { class_bound_cell(edit, true, 0, breaks[0], "lower"); });
      lower = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    };
    rig.frame();
  }
  // Two clicks in the same place turn the cell into a text field.
  void double_click(ImVec2 at) {
    rig.click(at);
    rig.click(at);
  }
  void type(std::string const& text) {
    // Selects the old text first, so that the typed number replaces it instead of being added to
    // it.
    rig.gui.ctrl_key('A');
    rig.frame();
    rig.gui.type_text(text);
    rig.frame();
  }
};

TEST(ClassBoundCell, IsSixtySixByTwentyTwoWithDistinctIds) {
  CellRig c;
  EXPECT_FLOAT_EQ(c.upper.GetWidth(), 66.0f);
  EXPECT_FLOAT_EQ(c.upper.GetHeight(), 22.0f);
  EXPECT_NE(c.upper.Min.y, c.lower.Min.y);
}

TEST(ClassBoundCell, DragMovesBothCellsAndCommitsOnRelease) {
  CellRig c;
  c.rig.gui.move(c.upper.GetCenter());
  c.rig.frame();
  c.rig.gui.press();
  c.rig.frame();
  c.rig.gui.move(ImVec2(c.upper.GetCenter().x + 20, c.upper.GetCenter().y));
  c.rig.frame();
  c.rig.frame();
  auto const& temp = kit_record<std::optional<double>>(class_bound_key(0));
  ASSERT_TRUE(temp);
  EXPECT_GT(*temp, 10.0);
  EXPECT_EQ(c.breaks[0], 10.0) << "the breaks wait for the release";
  EXPECT_FALSE(c.edited);
  EXPECT_NE(c.lower_text.find(format_scale_value(*temp)), std::string::npos) << c.lower_text;
  // Copied before the release, because temp refers to the stored record and the release empties
  // that record.
  double const dragged = *temp;
  c.rig.gui.release();
  c.rig.frame();
  EXPECT_EQ(c.breaks[0], dragged);
  EXPECT_TRUE(c.edited);
  EXPECT_FALSE(kit_record<std::optional<double>>(class_bound_key(0)));
}

TEST(ClassBoundCell, TypedNumbersCommitAtOnceAndNonFiniteOnesAreRefused) {
  struct Case {
    char const* typed;
    double expect;
    bool edited;
  } const cases[] = {{"15", 15, true}, {"nan", 10, false}, {"inf", 10, false}, {"-inf", 10, false}};
  for (auto const& k : cases) {
    // A new rig for each case puts the break back at 10, so a refused number must leave exactly
    // that.
    CellRig c;
    c.double_click(c.upper.GetCenter());
    c.type(k.typed);
    EXPECT_EQ(c.breaks[0], k.expect) << k.typed;
    EXPECT_EQ(c.edited, k.edited) << k.typed;
  }
}

TEST(ClassBoundCell, ReadOnlyBoxShowsTheBoundQuietly) {
  UiRig rig;
  kit_memory().Clear();
  // The list stays empty: a read-only cell shows the value it is passed and needs no break behind
  // it.
  std::vector<double> breaks;
  bool edited = false;
  rig.body = [&] {
    BoundEdit edit{breaks, 0, edited};
    class_bound_cell(edit, false, 0, 2000000, "lower");
  };
  rig.frame();
  auto const text = test::painted("2.00e6");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->colour, IM_COL32(127, 127, 127, 255));
  EXPECT_EQ(text->size, 11.0f);
  EXPECT_TRUE(test::colour_bounds(test::white(5)));
  EXPECT_TRUE(test::colour_bounds(test::white(13)));
}

}  // namespace
}  // namespace orbel::app::scale_editor
