/*
 * Drives the rows that edit filter conditions with a simulated pointer and checks both their
 * geometry and the predicates they change. RowRig draws one condition_row per predicate each frame
 * and records where the remove buttons landed, and the tests aim their clicks from those
 * rectangles. Edits go straight into the conditions vector, while a removal is only reported as an
 * index in remove. Positions come from the last frame drawn, so a frame must have run before they
 * are read.
 */
#include "app/ui/side_tabs/filter_rows.hpp"

#include <gtest/gtest.h>

#include "app/kit/kit_test_support.hpp"
#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

using render::Field;
using render::Predicate;
using render::PredicateOp;
using test::painted;
using test::UiRig;

TEST(FilterRows, FieldWidthLeavesRoomForTheOperatorAndValueButNeverBelowSixty) {
  struct Case {
    float available;
    PredicateOp op;
    float width;
  };
  // The field gets what is left after a fixed share for the rest of the row: 154 with a value
  // field, 90 without one. So 300 gives 146 or 210, and 150 - 154 = -4 is raised to the minimum of
  // 60.
  for (auto const& c : std::initializer_list<Case>{{300, PredicateOp::Eq, 146},
                                                   {300, PredicateOp::Contains, 146},
                                                   {300, PredicateOp::IsNull, 210},
                                                   {300, PredicateOp::NotNull, 210},
                                                   {150, PredicateOp::Eq, 60},
                                                   {0, PredicateOp::IsNull, 60}}) {
    EXPECT_FLOAT_EQ(condition_field_width(c.available, c.op), c.width) << c.available;
  }
}

// The body captures this, so a RowRig must stay where it was built: a copy's body would still draw
// the first one's rows.
struct RowRig {
  UiRig rig{ImVec2(400, 400)};
  std::vector<Predicate> conditions{{Field{Field::Kind::Prop, "age"}, PredicateOp::Gt, "30"},
                                    {Field{Field::Kind::Prop, "age"}, PredicateOp::Lt, "60"}};
  std::vector<Field> fields{{Field::Kind::Prop, "age"}, {Field::Kind::InDegree, {}}};
  std::optional<std::size_t> remove;
  std::vector<ImRect> close;  // each row's remove button
  float left = 0;

  RowRig() {
    rig.body = [this] {
      close.clear();
      left = ImGui::GetCursorScreenPos().x;
      for (std::size_t i = 0; i < conditions.size(); ++i) {
        condition_row(conditions[i], fields, i, remove);
        // Reads the rectangle of the last item submitted, so condition_row has to draw its remove
        // button last.
        close.emplace_back(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      }
    };
    // The pointer is parked outside the window so that nothing is hovered, and one frame fills
    // close and left before a test reads them.
    rig.gui.move(ImVec2(-100, -100));
    rig.frame();
  }
  // Opens a row's drop-down at `at` and clicks its option `i`.
  void choose(ImVec2 at, int i) {
    rig.click(at);
    rig.frame();
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    // A fatal assertion leaves this helper only; the calling test carries on.
    ASSERT_NE(popup, nullptr);
    float const line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    rig.click(ImVec2(popup->DC.CursorStartPos.x + 4.0f,
                     popup->DC.CursorStartPos.y + static_cast<float>(i) * line + ImGui::GetFontSize() * 0.5f));
    rig.gui.move(ImVec2(-100, -100));
  }
};

TEST(FilterRows, IsNullHidesTheValueAtOnceAndWidensTheFieldFromTheNextFrame) {
  RowRig r;
  float const with_value = r.close[0].Min.x;
  float const field = condition_field_width(r.close[0].Max.x - r.left, PredicateOp::Eq);
  // The operator drop-down starts 4 points after the field drop-down.
  ImVec2 const op_at(r.left + field + 4 + 26, r.close[0].GetCenter().y);
  r.rig.click(op_at);
  r.rig.frame();
  ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
  ASSERT_NE(popup, nullptr);
  float const line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
  // Moves, presses and releases with one frame after each, so the next checks see the very frame
  // in which the choice lands, before a later frame can widen the field. IsNull is option 7 of the
  // list.
  r.rig.gui.move(ImVec2(popup->DC.CursorStartPos.x + 4.0f,
                        popup->DC.CursorStartPos.y + 7 * line + ImGui::GetFontSize() * 0.5f));
  r.rig.frame();
  r.rig.gui.press();
  r.rig.frame();
  r.rig.gui.release();
  r.rig.frame();  // the choice lands in this frame
  EXPECT_EQ(r.conditions[0].op, PredicateOp::IsNull);
  // The field's width still follows the old operator in this frame. Just the value's 64 and a
  // spacing of 4 are gone, which makes 68.
  EXPECT_NEAR(r.close[0].Min.x, with_value - 68, 0.5f) << "value field gone, field not yet wider";
  r.rig.gui.move(ImVec2(-100, -100));
  r.rig.frame();
  // Wider by the value field's 64; the spacing before it is not given back.
  EXPECT_NEAR(r.close[0].Min.x, with_value - 4, 0.5f);
  EXPECT_EQ(r.conditions[0].value, "30") << "the typed value stays";
  EXPECT_EQ(r.conditions[1].op, PredicateOp::Lt);
}

TEST(FilterRows, EachRowsDropDownsAndRemovalAreItsOwn) {
  RowRig r;
  // Both rows start on the same field, so a choice that reached the wrong row would show in row 0.
  // Option 1 is the in-degree, after age at 0.
  r.choose(ImVec2(r.left + 10, r.close[1].GetCenter().y), 1);
  EXPECT_EQ(r.conditions[1].field, (Field{Field::Kind::InDegree, {}}));
  EXPECT_EQ(r.conditions[0].field, (Field{Field::Kind::Prop, "age"})) << "the other row keeps its field";
  EXPECT_FALSE(r.remove);
  r.rig.click(r.close[1].GetCenter());
  EXPECT_EQ(r.remove, 1u);
  r.rig.click(r.close[0].GetCenter());
  EXPECT_EQ(r.remove, 0u);
}

TEST(FilterRows, AddConditionAppendsOutDegreeAtLeastOne) {
  UiRig rig;
  std::vector<Predicate> conditions;
  rig.body = [&] { add_condition_row(conditions); };
  rig.frame();
  auto const button = painted("Add condition");
  ASSERT_TRUE(button);
  rig.click(button->rect.GetCenter());
  // The body draws no condition rows, so the button stays put after the first click and its
  // rectangle can be used again.
  rig.click(button->rect.GetCenter());
  Predicate const expected{Field{Field::Kind::OutDegree, {}}, PredicateOp::Ge, "1"};
  EXPECT_EQ(conditions, (std::vector<Predicate>{expected, expected}));
}

}  // namespace
}  // namespace orbel::app::ui
