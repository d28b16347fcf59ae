/*
 * Drives collapsible sections through real input frames and reads the result from what was painted
 * and from the stored open state. Test bodies run inside a rig frame, so input queued between
 * frames takes effect in the next one. The open state is looked up by section key and is absent
 * until a header is toggled, which lets a test tell a default from a user's choice. Header centres
 * are worked out from a 30-point header starting at y 8, so a change of header height or padding
 * moves the click points too.
 */
#include "app/kit/section.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/kit/widgets.hpp"
#include "app/ui/ui_ids.hpp"
#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

using test::colour_bounds;
using test::painted;
using test::UiRig;
using test::white;

// Content starts at (8, 8) in the rig's 300-wide window: headers span x 8 ... 292.
constexpr float kLeft = 8.0f, kRight = 292.0f, kHeaderCy = 23.0f;

enum class Act { None, Primary, Secondary, Space };

// What one scripted run leaves behind: the stored or default state, plus what its last frame
// called and painted. Keeping both shows whether the header, the body and the state agree.
struct Observed {
  bool open = false;
  int body_calls = 0;  // in the last frame
  bool chevron_down = false;
  bool summary_shown = false;
};

// Judges direction by shape: a chevron pointing down is wider than it is high, one pointing right
// is higher than wide. The search box covers only the left end of the first header, and finding
// nothing counts as not down.
bool chevron_points_down() {
  auto const b = colour_bounds(theme::kHint, ImRect(kLeft - 2, kHeaderCy - 7, kLeft + 12, kHeaderCy + 7));
  return b && b->GetWidth() > b->GetHeight();
}

// Runs one section in a new rig, performs one act and reports on the final frame. The first frame
// lays the header out before any input arrives; the counter is zeroed just before the last frame
// so that body_calls covers that frame alone.
Observed run(bool default_open, Act act) {
  UiRig rig;
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  int calls = 0;
  ImGuiID header_id = 0;
  rig.body = [&] {
    // The ID has to be computed inside the window, because ImGui seeds it from the window's ID
    // stack. It is kept for the Space case, which focuses the header by ID.
    header_id = ImGui::GetCurrentWindow()->GetID(static_cast<int>(section_id("Marks")));
    show_section(new_section("Marks").set_default_open(default_open).with_summary("3 marks"),
                 [&](bool) { ++calls; });
  };
  rig.frame();
  switch (act) {
    case Act::None:
      calls = 0;
      rig.frame();
      break;
    case Act::Primary:
    case Act::Secondary:
      rig.gui.move(ImVec2(100, kHeaderCy));
      rig.frame();
      rig.gui.press(act == Act::Primary ? 0 : 1);
      rig.frame();
      rig.gui.release(act == Act::Primary ? 0 : 1);
      // The release is queued but not yet seen, so the counted frame is the very one in which the
      // click lands. This is what proves that the body appears or vanishes without a frame's
      // delay.
      calls = 0;
      rig.frame();
      break;
    case Act::Space: {
      rig.gui.frame([&] {
        test::in_window(rig.body, rig.size);
      });
      // Focus is set from within the window and after the body has submitted the header, since
      // SetFocusID works on the current window and the header must exist as an item.
      rig.gui.frame([&] {
        test::in_window(
            [&] {
              rig.body();
              ImGui::SetFocusID(header_id, ImGui::GetCurrentWindow());
              // ImGui ignores keyboard activation while the navigation highlight is disabled, so
              // without this line Space would not reach the header.
              GImGui->NavDisableHighlight = false;
            },
            rig.size);
      });
      rig.gui.key(ImGuiKey_Space);
      rig.frame();
      rig.frame();
      // Two frames have already handled the key, so unlike the mouse cases this counts a frame
      // after the toggle has settled.
      calls = 0;
      rig.frame();
      break;
    }
  }
  Observed o;
  // An untouched section has no stored entry, so the default stands in for it.
  o.open = stored_section_open(section_id("Marks")).value_or(default_open);
  o.body_calls = calls;
  o.chevron_down = chevron_points_down();
  o.summary_shown = painted("3 marks").has_value();
  return o;
}

TEST(Section, FrameSequencesTable) {
  struct Case {
    char const* name;
    bool default_open;
    Act act;
    bool open;
    int body_calls;
  };
  Case const cases[] = {
      {"open at first", true, Act::None, true, 1},
      {"closed at first", false, Act::None, false, 0},
      {"primary click closes in the same frame", true, Act::Primary, false, 0},
      {"primary click opens in the same frame", false, Act::Primary, true, 1},
      {"secondary click changes nothing", true, Act::Secondary, true, 1},
      {"space on the focused header toggles", true, Act::Space, false, 0},
  };
  for (auto const& c : cases) {
    Observed const o = run(c.default_open, c.act);
    EXPECT_EQ(o.open, c.open) << c.name;
    EXPECT_EQ(o.body_calls, c.body_calls) << c.name;
    // The chevron must agree with the open state and the summary must be its opposite, so neither
    // needs a column of its own in the table.
    EXPECT_EQ(o.chevron_down, c.open) << c.name;
    EXPECT_EQ(o.summary_shown, !c.open) << c.name << ": the summary shows while closed";
  }
}

// Follows the switch through two frames. In the click's frame the bound value flips and the call
// returns true, but title and body still use the value read before; in the following frame both
// take the disabled look.
TEST(Section, SwitchClickFlipsOnlyTheSwitchAndFadesFromTheNextFrame) {
  UiRig rig;
  bool on = true;
  bool returned = false;
  bool body_enabled = false;
  int button_clicks = 0;
  rig.body = [&] {
    returned = show_section(new_section("Edges").with_switch(on).with_summary("s"), [&](bool enabled) {
      body_enabled = enabled;
      // A plain rectangle at a known place serves as a probe: its painted colour later reveals the
      // opacity applied to the body.
      Painter::current().rect_filled(ImRect(100, 50, 120, 60), 0.0f, theme::kText);
      // Pins the button to a fixed point so that the later click at (160, 55) hits it wherever the
      // layout would have put it.
      ImGui::SetCursorScreenPos(ImVec2(150, 45));
      if (kit_button({.text = "Go"}).clicked) ++button_clicks;
    });
  };
  rig.frame();
  // The switch: 24 x 14 at the header's right edge, centred on it.
  auto const track = colour_bounds(straight_from_premultiplied(237, 237, 237, 255), ImRect(200, 8, 300, 38));
  ASSERT_TRUE(track);
  // Anti-aliased shapes keep their opaque vertices half a point inside, along
  // normals the toolkit normalises to the processor's reciprocal square-root
  // estimate.
  float const tolerance = test::normal_length_tolerance(0.5f, kRight);
  EXPECT_NEAR(track->Max.x, kRight - 0.5f, tolerance);
  EXPECT_NEAR(track->GetCenter().y, kHeaderCy, 0.01);
  EXPECT_NEAR(track->GetWidth(), 24.0f - 1.0f, 2 * tolerance) << "24 wide, less the fringe on either side";

  // The switch covers x 268 to 292, so x 280 is its middle.
  rig.gui.move(ImVec2(280, kHeaderCy));
  rig.frame();
  rig.gui.press();
  rig.frame();
  rig.gui.release();
  rig.frame();
  EXPECT_TRUE(returned) << "the frame of the click returns true";
  EXPECT_FALSE(on);
  EXPECT_TRUE(stored_section_open(section_id("Edges")) == std::nullopt) << "the section was not toggled";
  EXPECT_TRUE(body_enabled) << "the body still got the value read before the switch";
  EXPECT_EQ(painted("Edges")->family, FontFamily::Medium);

  // Moves the pointer off the window, so this frame has no new click and no hover.
  rig.gui.move(ImVec2(600, 600));
  rig.frame();
  EXPECT_FALSE(returned);
  EXPECT_FALSE(body_enabled);
  EXPECT_EQ(painted("Edges")->family, FontFamily::Proportional);
  EXPECT_EQ(painted("Edges")->colour, theme::kDim);
  // 255 x 0.38, cut to a byte as the toolkit's own colours are: 96.
  EXPECT_TRUE(colour_bounds(IM_COL32(0xed, 0xed, 0xed, 96), ImRect(99, 49, 121, 61))) << "body at 0.38";
  rig.click(ImVec2(160, 55));
  EXPECT_EQ(button_clicks, 1) << "a faded body's controls still work";
}

// Stacks an open section and two closed ones, then checks their places from the rectangles of
// ordinary items. The dummy after them shows how much height the sections took in the caller's
// layout.
TEST(Section, BodyFrameSummaryAndSeparatorPlaces) {
  UiRig rig;
  bool on = true;
  ImRect first, second, after;
  rig.body = [&] {
    show_section(new_section("A"), [&](bool) {
      ImGui::Dummy(ImVec2(10, 10));
      first = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      ImGui::Dummy(ImVec2(10, 10));
      second = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    });
    show_section(new_section("B").set_default_open(false).with_summary("12").without_separator(), [](bool) {});
    show_section(new_section("C").set_default_open(false).with_summary("7").with_switch(on).without_separator(),
                 [](bool) {});
    ImGui::Dummy(ImVec2(1, 1));
    after = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  };
  rig.frame();
  float const spacing = ImGui::GetStyle().ItemSpacing.y;
  EXPECT_FLOAT_EQ(first.Min.x, kLeft + 2.0f) << "inset 2 from the left";
  // The body begins one style spacing below the 30-point header, with no further inset at the top.
  EXPECT_FLOAT_EQ(first.Min.y, 8.0f + 30.0f + spacing);
  EXPECT_FLOAT_EQ(second.Min.y, first.Max.y + 6.0f) << "items 6 apart";
  // The open body ends 10 points below its last item, and one style spacing later the next header
  // starts.
  float const b_top = second.Max.y + 10.0f + spacing;
  // One hairline, under A only, across the side margins.
  auto const line = colour_bounds(white(13));
  ASSERT_TRUE(line);
  // The line runs from x -4 to 304, past both edges of the 300-wide window. It lies over the top
  // point of B's header and takes no height of its own.
  EXPECT_FLOAT_EQ(line->Min.x, kLeft - 12.0f);
  EXPECT_FLOAT_EQ(line->Max.x, kRight + 12.0f);
  EXPECT_FLOAT_EQ(line->Min.y, b_top);
  EXPECT_FLOAT_EQ(line->Max.y, b_top + 1.0f) << "none under B and C";
  EXPECT_FLOAT_EQ(painted("12")->rect.Max.x, kRight);
  // C's summary makes room for the switch: 24 points of switch and 8 of gap, so it ends at 260.
  EXPECT_FLOAT_EQ(painted("7")->rect.Max.x, kRight - 32.0f);
  EXPECT_FLOAT_EQ(after.Min.y, b_top + 2.0f * (30.0f + spacing)) << "closed sections are headers only";
}

// Shows that the open state belongs to the key and not to the window. A title without with_key is
// its own key, so both "Size" sections toggle together, while the two "Properties" differ by key
// and stay apart.
TEST(Section, SharedKeysAcrossWindowsAndDistinctKeys) {
  test::GuiHarness gui;
  auto draw = [&](char const* window, float x, char const* key) {
    ImGui::SetNextWindowPos(ImVec2(x, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin(window, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    show_section(new_section("Size"), [](bool) {});
    show_section(new_section("Properties").with_key(key), [](bool) {});
    ImGui::End();
  };
  auto frame = [&] {
    gui.frame([&] {
      draw("style", 0, "insp-props");
      draw("render", 400, "insp-eprops");
    });
  };
  frame();
  gui.move(ImVec2(100, 23));
  frame();
  gui.press();
  frame();
  gui.release();
  frame();
  EXPECT_EQ(stored_section_open(section_id("Size")), false) << "the click in one window";
  frame();
  // The render window's "Size" is closed too: its chevron points right.
  auto const b = test::colour_bounds(theme::kHint, ImRect(400, 15, 420, 31));
  ASSERT_TRUE(b);
  EXPECT_LT(b->GetWidth(), b->GetHeight());
  // "Properties" under two keys: clicking one (window 1, second header) leaves the other.
  gui.move(ImVec2(100, 23 + 30 + ImGui::GetStyle().ItemSpacing.y));
  frame();
  gui.press();
  frame();
  gui.release();
  frame();
  EXPECT_EQ(stored_section_open(section_id("insp-props")), false);
  // No entry at all, rather than an open one: the other key was never toggled.
  EXPECT_EQ(stored_section_open(section_id("insp-eprops")), std::nullopt);
}

TEST(Section, EmptyAndLongTitlesAndComputedDefault) {
  UiRig rig(ImVec2(200, 400));
  std::string const long_title(60, 'W');
  bool default_open = true;
  rig.body = [&] {
    show_section(new_section(""), [](bool) {});
    show_section(new_section(long_title).set_default_open(false), [](bool) {});
    show_section(new_section("Communities").set_default_open(default_open), [](bool) {});
  };
  rig.frame();
  EXPECT_EQ(painted(long_title)->text, long_title) << "neither wrapped nor cut";
  rig.click(ImVec2(100, 23));
  EXPECT_EQ(stored_section_open(section_id("")), false) << "an empty title is still a 30-point header";

  ImGuiID const c = section_id("Communities");
  // Changing the default before any click must change what is shown without storing anything.
  default_open = false;
  rig.frame();
  EXPECT_EQ(stored_section_open(c), std::nullopt) << "follows the computed default";
  float const spacing = ImGui::GetStyle().ItemSpacing.y;
  float const c_cy = 23.0f + 10.0f + 2.0f * (30.0f + spacing);  // "" is open with an empty 10-point frame
  rig.click(ImVec2(100, c_cy));
  // The click toggles the state on show. The default had just closed the section, so the stored
  // result is open.
  EXPECT_EQ(stored_section_open(c), true);
  default_open = false;
  rig.frame();
  EXPECT_EQ(stored_section_open(c), true) << "the user's choice wins from now on";
}

}  // namespace
}  // namespace orbel::app::ui
