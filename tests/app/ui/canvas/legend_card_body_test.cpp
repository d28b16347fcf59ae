/*
 * Draws the legend card's body and reads the painted texts and colours back. The first test needs
 * no frame: it turns swatch picks into script commands and compares their text. The others share a
 * fixture whose body hands the card its mapping, flags, canvas and command list; a test changes
 * these, runs a frame, then looks for texts. Painted results describe the latest frame, while
 * commands pile up until a test clears them.
 */
#include "app/ui/canvas/legend_card_body.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kit/numbers.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/ui_test_support.hpp"
#include "render/palette.hpp"
#include "script/formatter.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;

std::vector<std::string> texts_of(std::vector<script::ScriptCommand> const& commands) {
  std::vector<std::string> out;
  for (auto const& c : commands) out.push_back(script::format_script_command(c));
  return out;
}

// The class index 2 counts from zero and the script text from one, hence class-color 3. A reset
// pick becomes auto, and no pick gives no command at all.
TEST(LegendCardBody, ClassCommandsAndMethodNames) {
  struct Case {
    SwatchPick pick;
    std::optional<std::string> text;
  };
  using Kind = SwatchPick::Kind;
  // In the first case 1.02 clamps to 1 and gives ff, 0.5 x 255 = 127.5 rounds up to 128, which is
  // 80 in hex, and -0.1 clamps to 00.
  for (Case const& c : {Case{{Kind::Picked, {1.02f, 0.5f, -0.1f}}, "class-color 3 #ff8000"},  // clamped, rounded
                        Case{{Kind::Picked, {0.0f, 0.0f, 1.0f / 255.0f}}, "class-color 3 #000001"},
                        Case{{Kind::Reset, {}}, "class-color 3 auto"},
                        Case{{Kind::None, {}}, std::nullopt}}) {
    auto const command = class_colour_command(2, c.pick);
    ASSERT_EQ(command.has_value(), c.text.has_value());
    if (command) {
      EXPECT_EQ(script::format_script_command(*command), *c.text);
    }
  }
  EXPECT_EQ(class_method_name(std::nullopt), "Continuous");
  EXPECT_EQ(class_method_name(render::ClassMethod::EqualInterval), "Equal interval");
  EXPECT_EQ(class_method_name(render::ClassMethod::Quantile), "Quantile");
  EXPECT_EQ(class_method_name(render::ClassMethod::Jenks), "Jenks natural breaks");
  EXPECT_EQ(class_method_name(render::ClassMethod::Custom), "Custom breaks");
}

class LegendBodyRig : public ::testing::Test {
 protected:
  void SetUp() override {
    // Widget state kept by the kit outlives a frame, so a popup left open by an earlier test could
    // change what is drawn here.
    kit_memory().Clear();
    PaletteRampFill();
    mapping_.legend.title = "degree";
    mapping_.legend.scale = "Linear";
    mapping_.legend.domain = std::pair{0.0, 100.0};
    // The title set above says degree, yet the tests look for in-degree: the card's heading
    // follows the colour source, not legend.title.
    view_.style.color.source = render::MappingSource::in_degree();
    rig_.body = [this] {
      // No text log: logging turns the toolkit's list clipping off.
      if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogFinish();
      legend_card_body(flags_, mapping_, view_, canvas_, commands_);
    };
  }
  void PaletteRampFill() {
    render::PaletteRamp const ramp = render::build_palette_ramp(render::Palette::Viridis);
    mapping_.palette.assign(ramp.begin(), ramp.end());
  }
  void add_class(double lo, double hi, render::Rgba colour, std::uint64_t count) {
    mapping_.legend.classes.push_back({lo, hi, colour, count});
  }
  static std::string range(double lo, double hi) {
    return format_compact_number(lo) + " \u2013 " + format_compact_number(hi);
  }
  // The swatch left of a row's label.
  static ImVec2 swatch_of(std::string const& label) {
    auto const t = painted(label);
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. A missing
    // label is reported and (0, 0) returned, so the test runs on.
    EXPECT_TRUE(t) << label;
    return t ? ImVec2(t->rect.Min.x - 8.0f - 6.0f, t->rect.GetCenter().y) : ImVec2();
  }

  test::UiRig rig_{ImVec2(320, 700)};
  render::StyleMapping mapping_;
  Workspace view_;
  // Expanded, with a colour source, without marks, in that order.
  LegendCardFlags flags_{true, true, false};
  ImRect canvas_{0, 0, 800, 500};
  std::vector<script::ScriptCommand> commands_;
};

TEST_F(LegendBodyRig, ClassRowsRecolourThroughCommands) {
  view_.style.color.classes = render::Classes{render::ClassMethod::Quantile, 3, {}};
  // Key 2 is the third class, counted from zero. This override is what lets the popup offer the
  // palette colour later on.
  view_.style.color.class_colors = {{2, {0.0f, 0.0f, 1.0f}}};
  add_class(0, 10, {1, 0, 0, 1}, 5);
  add_class(10, 20, {0, 1, 0, 1}, 10);
  add_class(20, 100, {0, 0, 1, 1}, 2);
  rig_.frame();
  auto const title = painted("Quantile \u00b7 3 classes");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->size, 11.0f);
  EXPECT_EQ(title->colour, kit_hex(0x7f7f7f));
  for (auto const& r : {range(0, 10), range(10, 20), range(20, 100)}) EXPECT_TRUE(painted(r)) << r;
  // Classes present: no ramp and no ticks, although the scale is continuous.
  for (auto const& t : painted_kit_texts()) EXPECT_NE(t.size, 10.5f) << t.text;
  EXPECT_FALSE(painted("in-degree scale"));
  // The fullest class fills its bar: 44 points of #969696.
  auto const full = test::colour_bounds(kit_hex(0x969696));
  ASSERT_TRUE(full);
  EXPECT_FLOAT_EQ(full->GetWidth(), 44.0f);

  // A colour picked for the third class: one command in that frame.
  rig_.click(swatch_of(range(20, 100)));
  rig_.frame();
  ImVec2 target;
  // Aims at a colour 36 points right of the heading's left edge and 16 below its bottom. Without
  // the heading the target stays (0, 0) and the command check fails.
  for (auto const& t : painted_kit_texts())
    if (t.text == "Highlight") target = ImVec2(t.rect.Min.x + 26 + 10, t.rect.Max.y + 6 + 10);
  rig_.click(target);
  EXPECT_EQ(texts_of(commands_), (std::vector<std::string>{"class-color 3 #ffb020"}));
  commands_.clear();
  // The third class is overridden: its popup offers the palette colour back.
  rig_.frame();
  auto const reset = painted("Use the palette colour");
  ASSERT_TRUE(reset);
  rig_.click(reset->rect.GetCenter());
  EXPECT_EQ(texts_of(commands_), (std::vector<std::string>{"class-color 3 auto"}));
}

// The largest count is 0 as well, so a bar width of count divided by maximum would be 0 / 0; the
// bar must stay empty and show just its track. With no classes in the style, the heading reads
// Continuous.
TEST_F(LegendBodyRig, ClassWithNoNodesDrawsAnEmptyBar) {
  add_class(1, 2, {0.5f, 0.5f, 0.5f, 1}, 0);
  rig_.frame();
  EXPECT_TRUE(painted("Continuous \u00b7 1 classes"));
  EXPECT_TRUE(painted(range(1, 2)));
  EXPECT_TRUE(painted("0"));
  EXPECT_FALSE(test::colour_bounds(kit_hex(0x969696))) << "an empty bar";
  EXPECT_TRUE(test::colour_bounds(straight_from_premultiplied(20, 20, 20, 20))) << "the track";
}

TEST_F(LegendBodyRig, ContinuousRampWithThreeTicks) {
  rig_.frame();
  auto const title = painted("in-degree scale");
  ASSERT_TRUE(title);
  auto const lo = painted("0"), mid = painted("50"), hi = painted("100");
  ASSERT_TRUE(lo && mid && hi);
  for (auto const& t : {*lo, *mid, *hi}) {
    EXPECT_EQ(t.size, 10.5f);
    EXPECT_EQ(t.colour, kit_hex(0x7f7f7f));
  }
  // The ramp is 228 points wide from the title's left edge.
  float const left = title->rect.Min.x;
  // The outer ticks align with the ramp's ends and the middle one is centred on it: 228 / 2 = 114.
  EXPECT_FLOAT_EQ(lo->rect.Min.x, left);
  EXPECT_NEAR(mid->rect.GetCenter().x, left + 114.0f, 0.01f);
  EXPECT_NEAR(hi->rect.Max.x, left + 228.0f, 0.01f);
  EXPECT_GT(lo->rect.Min.y, title->rect.Max.y + 8.0f) << "below the 8-point ramp";

  mapping_.legend.approximate = "quantiles computed from a sample";
  rig_.frame();
  auto const note = painted("Approximate: quantiles computed from a sample");
  ASSERT_TRUE(note);
  EXPECT_EQ(note->colour, kit_hex(0xf09a40));
  EXPECT_EQ(note->size, 11.0f);
}

TEST_F(LegendBodyRig, CollapsedAndMarksOnlyStopEarly) {
  add_class(0, 1, {1, 0, 0, 1}, 3);
  flags_.expanded = false;
  rig_.frame();
  EXPECT_TRUE(painted("in-degree")) << "the header's title";
  EXPECT_FALSE(painted("Equal interval \u00b7 1 classes"));
  EXPECT_FALSE(painted("Continuous \u00b7 1 classes"));

  // Marks without a colour source: the header reads "Marks" and no colour
  // legend follows.
  mapping_.legend.marks.push_back(render::LegendMark{.name = "Hubs", .color = render::Rgba{0, 0, 1, 1}, .present = 4, .drawn = 4});
  flags_ = {true, false, true};
  rig_.frame();
  EXPECT_TRUE(painted("Marks"));
  EXPECT_TRUE(painted("Hubs")) << "the card lists the visible marks";
  EXPECT_FALSE(painted("Continuous \u00b7 1 classes"));
  // Same marks and class with the colour source switched back on: the class legend returns, so the
  // flag alone had hidden it.
  flags_ = {true, true, true};
  rig_.frame();
  EXPECT_TRUE(painted("Continuous \u00b7 1 classes"));
}

// The area grows with the canvas, from 110 at a height of 200 to 260 at 1000, but shrinks to its
// rows when they need less.
TEST_F(LegendBodyRig, CategoryAreaFollowsTheCanvasHeight) {
  mapping_.legend.scale = "categorical";
  mapping_.legend.domain.reset();
  for (std::uint32_t i = 0; i < 40; ++i) {
    mapping_.legend.categories.push_back({"c" + std::to_string(i), {0.5f, 0.5f, 0.5f, 1.0f}, i + 1});
    mapping_.legend.category_codes.emplace_back(i);
  }
  // A child window's full name also holds its parent's name and an id, hence the search for a part
  // of it. Windows from earlier frames stay in the list, so inactive ones are skipped; -1 means
  // none was found.
  auto area_height = [&] {
    for (ImGuiWindow const* w : ImGui::GetCurrentContext()->Windows)
      if (w->Active && std::string_view(w->Name).find("legend-categories") != std::string_view::npos)
        return w->Size.y;
    return -1.0f;
  };
  struct Case {
    float canvas, height;
  };
  for (Case const c : {Case{200, 110}, Case{500, 160}, Case{1000, 260}}) {
    canvas_ = ImRect(0, 0, 800, c.canvas);
    rig_.frame();
    EXPECT_FLOAT_EQ(area_height(), c.height) << c.canvas;
  }
  EXPECT_TRUE(painted("c0"));
  EXPECT_FALSE(painted("c39")) << "scrolled out of view";
  // Two categories take only their rows' height.
  mapping_.legend.categories.resize(2);
  // Cut together with the categories, since codes are matched to rows by position.
  mapping_.legend.category_codes.resize(2);
  rig_.frame();
  EXPECT_LT(area_height(), 60.0f);
  EXPECT_TRUE(painted("c1"));
}

}  // namespace
}  // namespace orbel::app::ui
