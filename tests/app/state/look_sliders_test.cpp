/*
 * Checks the slider rows that edit a Look: how a value is written as text, and what a pointer drag
 * stores. The drag tests draw their rows inside a UiRig frame, which records where each row began,
 * and then aim pointer events at positions computed from that. A first frame must therefore run
 * before a position is asked for. Each pointer step is followed by a frame, as the widgets see
 * input only while they are drawn. The tests then read the Look's fields, the painted texts or the
 * logged tooltip.
 */
#include "app/state/look_sliders.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/theme/theme.hpp"
#include "app/ui/ui_test_support.hpp"
#include "compose/look.hpp"

namespace orbel::app {
namespace {

using test::UiRig;

// 0.25 is an exact tie at one decimal and goes to the even digit, hence "0.2". Shortest drops
// digits that the float does not need, but must not switch to an exponent for 1000.
TEST(LookSliders, ValueTexts) {
  struct Case {
    LookValueText form;
    float value;
    char const* text;
  };
  Case const cases[] = {
      {LookValueText::TwoDecimals, 0.5f, "0.50"},     {LookValueText::TwoDecimals, -0.25f, "-0.25"},
      {LookValueText::OneDecimal, 24.0f, "24.0"},     {LookValueText::OneDecimal, 0.25f, "0.2"},
      {LookValueText::Shortest, 120.0f, "120"},       {LookValueText::Shortest, 62.5f, "62.5"},
      {LookValueText::Shortest, 0.1f, "0.1"},         {LookValueText::Shortest, 1000.0f, "1000"},
  };
  for (auto const& c : cases) EXPECT_EQ(look_value_text(c.form, c.value), c.text) << c.value;
}

// Rows drawn one below the other, each remembering where it began.
struct Rows {
  // `start` is written by draw() and holds the origin until then.
  struct Row {
    char const* label;
    compose::TrackKind key;
    float min, max;
    LookValueText form;
    bool animated = false;
    float animated_value = 0.0f;
    ImVec2 start{};
  };
  std::vector<Row> rows;
  void draw(viewmodel::Look& look) {
    for (auto& r : rows) {
      r.start = ImGui::GetCursorScreenPos();
      look_param_slider(r.label, look, r.key, r.min, r.max, r.animated_value, r.animated, r.form);
    }
  }
  // A point on the row's slider at `along` (0 … 1 of the slider's span).
  ImVec2 slider_point(std::size_t i, float along) const {
    // The slider begins 92 points right of the row's start and spans 144, so `along` = 0.5 lies
    // 164 points in; 12 points down is the line on which the drags run.
    return ImVec2(rows[i].start.x + 92.0f + along * 144.0f, rows[i].start.y + 12.0f);
  }
};

TEST(LookSliders, DraggingPulseSpeedToItsEndStoresTheSliderMaximum) {
  ASSERT_GE(compose::look_param_range(compose::LookParam::PulseSpeed).max, 5000.0f)
      << "the setter's own limit is wider than the row's";
  viewmodel::Look look;
  look.pulse_speed = 120.0f;
  // Declared before the rig, whose body refers to it and to `look`, so that both outlive it.
  Rows rows{{{"Pulse speed", 13, 10.0f, 1000.0f, LookValueText::Shortest}}};
  UiRig rig;
  rig.body = [&] { rows.draw(look); };
  rig.frame();
  EXPECT_TRUE(test::painted("120"));
  rig.gui.move(rows.slider_point(0, 0.5f));
  rig.frame();
  rig.gui.press();
  rig.frame();
  rig.gui.move(ImVec2(296, rows.slider_point(0, 0).y));  // past the slider's end
  rig.frame();
  rig.gui.release();
  rig.frame();
  // The row's own maximum clamps the drag; the setter alone would let through values of 5000.
  EXPECT_EQ(look.pulse_speed, 1000.0f);
  EXPECT_TRUE(test::painted("1000"));
}

TEST(LookSliders, AnimatedKeyShowsDotAndHoverWhileTheSliderEditsTheBase) {
  viewmodel::Look look;
  look.node_glow = 0.5f;
  Rows rows{{{"Size", 0, 0.05f, 6.0f, LookValueText::TwoDecimals},
             {"Glow", 2, 0.0f, 3.0f, LookValueText::TwoDecimals, true, 1.234f}}};
  std::string logged;
  UiRig rig;
  // Assigned anew in each frame, so `logged` holds the text of the latest frame only.
  rig.body = [&] { logged = test::logged_while([&] { rows.draw(look); }); };
  rig.frame();
  EXPECT_TRUE(test::painted("0.50")) << "the base value, not the animated one";
  EXPECT_FALSE(test::painted("1.23"));

  // The dot: 2.5 points, 4 points left of the animated row, centred on it;
  // the row above it has none.
  ImVec2 const start = rows.rows[1].start;
  // The search area reaches 8 points left of the row and 4 above and below its 24, so a misplaced
  // dot is still found and measured.
  auto const dot = test::colour_bounds(theme::kText, ImRect(start.x - 8.0f, start.y - 4.0f, start.x, start.y + 28.0f));
  ASSERT_TRUE(dot);
  EXPECT_NEAR(dot->GetCenter().x, start.x - 4.0f, 0.3f);
  // Anti-aliasing draws the opaque part half a point inside the radius.
  EXPECT_NEAR(dot->GetWidth(), 4.0f, 0.5f);
  EXPECT_NEAR(dot->GetCenter().y, start.y + 12.0f, 0.5f);
  ImVec2 const first = rows.rows[0].start;
  EXPECT_FALSE(test::colour_bounds(theme::kText, ImRect(first.x - 8.0f, first.y, first.x, first.y + 24.0f)));

  rig.hover(rows.slider_point(1, 0.3f));
  rig.frame();
  EXPECT_NE(logged.find("Animated: 1.23 at this moment. The slider sets the base value, used where the animation "
                        "does not set one."),
            std::string::npos)
      << logged;
  rig.hover(rows.slider_point(0, 0.3f));
  rig.frame();
  EXPECT_EQ(logged.find("Animated:"), std::string::npos) << "the size row is not animated";

  rig.gui.move(rows.slider_point(1, 0.5f));
  rig.frame();
  rig.gui.press();
  rig.frame();
  rig.gui.move(ImVec2(296, rows.slider_point(1, 0).y));
  rig.frame();
  rig.gui.release();
  rig.frame();
  EXPECT_EQ(look.node_glow, 3.0f) << "the drag sets the base value";
}

// Both rows carry the same label, so the key has to keep them apart, for the value edited as well
// as for the widget that takes the drag.
TEST(LookSliders, TheTwoGlowRowsEditDifferentFields) {
  viewmodel::Look look;
  look.node_glow = 0.5f;
  look.edge_glow = 0.25f;
  Rows rows{{{"Glow", 2, 0.0f, 3.0f, LookValueText::TwoDecimals}, {"Glow", 7, 0.0f, 3.0f, LookValueText::TwoDecimals}}};
  UiRig rig;
  rig.body = [&] { rows.draw(look); };
  rig.frame();
  EXPECT_TRUE(test::painted("0.50"));
  EXPECT_TRUE(test::painted("0.25"));
  struct Drag {
    std::size_t row;
    float node_glow, edge_glow;
  };
  // The drags share one Look: the second row moves first and must leave node_glow at 0.5, then the
  // first moves and must leave edge_glow at the 3.0 already reached.
  for (Drag const d : {Drag{1, 0.5f, 3.0f}, Drag{0, 3.0f, 3.0f}}) {
    rig.gui.move(rows.slider_point(d.row, 0.5f));
    rig.frame();
    rig.gui.press();
    rig.frame();
    rig.gui.move(ImVec2(296, rows.slider_point(d.row, 0).y));
    rig.frame();
    rig.gui.release();
    rig.frame();
    EXPECT_EQ(look.node_glow, d.node_glow) << "after dragging row " << d.row;
    EXPECT_EQ(look.edge_glow, d.edge_glow) << "after dragging row " << d.row;
  }
}

}  // namespace
}  // namespace orbel::app
