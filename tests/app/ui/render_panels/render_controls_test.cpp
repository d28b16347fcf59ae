/*
 * Draws single rows of the render panel in a test rig and checks what they paint and what they
 * write into the values bound to them. A test sets the rig's body to a lambda that draws the rows,
 * then runs frames, clicks or types. Results come back two ways: through the variables the lambda
 * captures by reference, and through the texts painted in the last frame. A change to the model
 * therefore needs another frame before its new look can be read.
 */
#include "app/ui/render_panels/render_controls.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <string>

#include "app/ui/type_into.hpp"
#include "app/ui/ui_test_support.hpp"
#include "compose/look.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;
using test::UiRig;

// Turns the drag value `id` into a text field, as keyboard navigation's
// "input" does, and types `text` into it. The toolkit applies (and clamps) a
// typed number as it is typed.
using test::type_into;

// A new rig and composition per case keep one typed number from leaking into the next. The text is
// typed through the widget's id, so renaming a field in the panel breaks the case that names it.
TEST(RenderControls, TypedNumbersAreKeptInTheirRanges) {
  struct Case {
    char const* what;
    char const* field;
    char const* typed;
    double expected;
  };
  // Cases lie below, above and inside the ranges: a width of 10 is raised to 16, 20000 is cut to
  // 16384, and 1280 passes unchanged. The seed 99999999999 does not fit in 32 bits and stops at
  // 4294967295, the largest 32-bit unsigned value.
  Case const cases[] = {
      {"width", "##output-width", "10", 16},
      {"width", "##output-width", "20000", 16384},
      {"width", "##output-width", "1280", 1280},
      {"height", "##output-height", "0", 16},
      {"height", "##output-height", "99999", 16384},
      {"fps", "##frame-rate", "0", 1},
      {"fps", "##frame-rate", "500", 120},
      {"fps", "##frame-rate", "24", 24},
      {"seed", "##effects-seed", "99999999999", 4294967295.0},
      {"seed", "##effects-seed", "7", 7},
  };
  for (Case const& c : cases) {
    UiRig rig;
    viewmodel::Composition comp;
    // Held as a std::string so that the comparisons below compare characters; == on two char
    // pointers would compare addresses.
    std::string const what = c.what;
    rig.body = [&] {
      if (what == "width" || what == "height") output_size_row(comp.output);
      if (what == "fps") frame_rate_row(comp.output.fps);
      if (what == "seed") effects_seed_row(comp.seed);
    };
    type_into(rig, c.field, c.typed);
    // All four fields are brought to double so that one expected column serves them. A double
    // holds each 32-bit integer exactly, so the seed's upper end can still be compared with
    // EXPECT_EQ.
    double const stored = what == "width"    ? comp.output.width
                          : what == "height" ? comp.output.height
                          : what == "fps"    ? comp.output.fps
                                             : static_cast<double>(comp.seed);
    EXPECT_EQ(stored, c.expected) << c.what << " typed " << c.typed;
  }
}

TEST(RenderControls, MomentStaysWithinTheAnimation) {
  struct Case {
    double duration;
    char const* typed;
    double expected;
  };
  // The upper end is the duration: 12 in a 10-second animation becomes 10, while 2.5 is kept. A
  // duration of 0 or -1 leaves 0 as the one possible moment.
  Case const cases[] = {{0.0, "5", 0.0}, {10.0, "12", 10.0}, {10.0, "2.5", 2.5}, {-1.0, "3", 0.0}};
  for (Case const& c : cases) {
    UiRig rig;
    double time = 0.0;
    rig.body = [&] { still_moment_row(time, c.duration); };
    type_into(rig, "##still-moment", c.typed);
    EXPECT_EQ(time, c.expected) << c.duration << " " << c.typed;
  }
}

TEST(RenderControls, PresetButtonsShowTheCurrentPresetAndApplyOnClick) {
  struct Case {
    char const* preset;
    char const* primary;  // nullptr: none
  };
  // The current preset is matched by its stored name, not by the button's label: "soft-glow"
  // lights the button "Soft glow", but a preset stored as "Soft glow" lights none, and neither
  // does an empty one.
  for (Case const c : {Case{"soft-glow", "Soft glow"}, Case{"ink", "Restrained ink"}, Case{"Soft glow", nullptr},
                       Case{"", nullptr}}) {
    UiRig rig;
    viewmodel::Look look;
    look.preset = c.preset;
    rig.body = [&] { look_preset_buttons(look); };
    // Parks the pointer far from the buttons, so that no hover state affects the colours read
    // below.
    rig.gui.move(ImVec2(900, 900));
    rig.frame();
    for (char const* label : {"Restrained ink", "Soft glow", "Luminous edges"}) {
      // Stops the test before the next check dereferences a text that was not painted.
      ASSERT_TRUE(painted(label)) << label;
      bool const primary = c.primary != nullptr && std::string(label) == c.primary;
      // Primary buttons are bright with black text; Secondary ones keep bright text.
      EXPECT_EQ(painted(label)->colour, primary ? IM_COL32(0, 0, 0, 255) : theme::kText) << c.preset << " " << label;
    }
  }

  UiRig rig;
  viewmodel::Look look;
  // The click and the direct call to apply_look_preset start from the same unusual background, so
  // the comparison of whole looks also covers how the preset treats that colour.
  look.background = {0.2f, 0.3f, 0.4f};
  rig.body = [&] { look_preset_buttons(look); };
  rig.frame();
  rig.click(painted("Luminous edges")->rect.GetCenter());
  viewmodel::Look expected;
  expected.background = {0.2f, 0.3f, 0.4f};
  compose::apply_look_preset(compose::LookPreset::Luminous, expected);
  EXPECT_EQ(look, expected);
  EXPECT_EQ(look.preset, "luminous");
  // The click changed the look, but the painted texts may predate it; one more frame draws the
  // button in its new state.
  rig.frame();
  EXPECT_EQ(painted("Luminous edges")->colour, IM_COL32(0, 0, 0, 255));
}

TEST(RenderControls, PresetRowWrapsWhenTheButtonsDoNotFit) {
  struct Case {
    float window;
    bool wraps;
  };
  // The same three buttons are drawn in a wide and a narrow window. At 200 points the first two
  // still share a line and the third moves down.
  for (Case const c : {Case{600.0f, false}, Case{200.0f, true}}) {
    UiRig rig(ImVec2(c.window, 300));
    viewmodel::Look look;
    rig.body = [&] { look_preset_buttons(look); };
    rig.frame();
    auto const first = painted("Restrained ink");
    auto const second = painted("Soft glow");
    auto const last = painted("Luminous edges");
    ASSERT_TRUE(first && second && last);
    EXPECT_EQ(second->rect.Min.y, first->rect.Min.y) << c.window;
    if (c.wraps) {
      EXPECT_GT(last->rect.Min.y, first->rect.Max.y) << "on a line of its own";
      EXPECT_LT(last->rect.Min.x, second->rect.Min.x) << "at the start of the line";
    } else {
      EXPECT_EQ(last->rect.Min.y, first->rect.Min.y);
    }
    // Which button reaches furthest right depends on the wrapping, so the larger right edge is
    // tested. In the 200-point window it may be at most 192.
    EXPECT_LE(std::max(second->rect.Max.x, last->rect.Max.x), c.window - 8.0f) << "nothing past the region";
  }
}

TEST(RenderControls, AnimatedShownOnlyForTheBackgroundKey) {
  struct Case {
    char const* script;
    bool animated;
  };
  // Keys of other kinds, such as bloom or exposure, must not bring up the mark. The last script
  // mixes a background key with others, over both a line break and semicolons.
  Case const cases[] = {
      {"", false},
      {"at 1s node-glow 2; at 2s bloom 1", false},
      {"at 2s background #101820", true},
      {"at 0s fit\nat 2s background #101820; at 3s exposure 1", true},
  };
  for (Case const& c : cases) {
    auto const timeline = compose::parse_timeline_script(c.script);
    ASSERT_TRUE(timeline) << c.script;
    UiRig rig;
    viewmodel::Look look;
    rig.body = [&] { background_colour_row(look, *timeline); };
    rig.frame();
    ASSERT_TRUE(painted("Background"));
    EXPECT_EQ(painted("Background")->colour, theme::kDim);
    EXPECT_EQ(painted("animated").has_value(), c.animated) << c.script;
  }
}

TEST(RenderControls, SourceRowsSetTheTabsFlags) {
  UiRig rig;
  bool undo = false, replace = false, prompt = true;
  // Both rows are drawn in each frame whatever the flags hold. That is why "Replace" can still be
  // clicked after "Keep" has lowered the prompt flag.
  rig.body = [&] {
    source_copied_row(undo);
    source_replace_prompt(replace, prompt);
  };
  rig.gui.move(ImVec2(900, 900));
  rig.frame();
  EXPECT_TRUE(painted("Copied the workbench view."));
  rig.click(painted("Undo")->rect.GetCenter());
  EXPECT_TRUE(undo);
  EXPECT_FALSE(replace);
  EXPECT_TRUE(prompt);
  rig.click(painted("Keep")->rect.GetCenter());
  EXPECT_FALSE(prompt);
  EXPECT_FALSE(replace);
  rig.click(painted("Replace")->rect.GetCenter());
  EXPECT_TRUE(replace);

  // The new body takes the place of the earlier rows from the next frame on.
  rig.body = [] { source_preparing_row(); };
  rig.frame();
  ASSERT_TRUE(painted("Preparing the scene\u2026"));
  EXPECT_EQ(painted("Preparing the scene\u2026")->colour, theme::kHint);
}

TEST(RenderControls, FormatRowOffersOnlyFramesAndShowsTheCurrentName) {
  UiRig rig;
  viewmodel::Output output;
  output.format = viewmodel::VideoFormat::Hevc;
  int changes = 0;
  // Adds one for each frame in which the row reports a change. The final count of 1 thus also
  // shows that a pick is reported once and not again in later frames.
  rig.body = [&] { changes += output_format_row(output) ? 1 : 0; };
  rig.gui.move(ImVec2(900, 900));
  rig.frame();
  ASSERT_TRUE(painted("Format"));
  // The current name is looked up in the toolkit's own painted text, not through painted(), which
  // finds the label "Format".
  EXPECT_NE(rig.gui.painted_texts().find("HEVC (MP4)"), std::string::npos) << rig.gui.painted_texts();
  // Opens the list and clicks its entry i, counted from 0. Call it with the list closed, since its
  // first click is meant to open it.
  auto pick = [&](int i) {
    rig.click(ImVec2(200, 8.0f + 12.0f));
    rig.frame();
    // Dear ImGui names a combo's popup by its nesting depth, so a combo opened outside any other
    // has the number 00.
    ImGuiWindow const* popup = ImGui::FindWindowByName("##Combo_00");
    // A failed ASSERT leaves only this lambda, so the test itself would go on after it.
    ASSERT_NE(popup, nullptr);
    // Entries are one text line plus the item spacing apart. Entry 3 is clicked at three such
    // steps plus half a text height below the popup's first line.
    float const line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    rig.click(ImVec2(popup->DC.CursorStartPos.x + 4.0f,
                     popup->DC.CursorStartPos.y + static_cast<float>(i) * line + ImGui::GetFontSize() * 0.5f));
  };
  pick(0);
  EXPECT_EQ(output.format, viewmodel::VideoFormat::Hevc) << "H.264 cannot be chosen";
  EXPECT_EQ(changes, 0);
  rig.click(ImVec2(900, 900));  // the list stays open after a disabled entry
  pick(3);
  EXPECT_EQ(output.format, viewmodel::VideoFormat::Frames);
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace orbel::app::ui
