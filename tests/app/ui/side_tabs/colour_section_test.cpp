/*
 * Exercises the Color section, which edits a ColorMap in place, raises a restyle flag when an edit
 * needs new styling, and appends script commands for picked-colour resets. ColorRig redraws the
 * section each frame over a map and an optional resolution, counting the frames that raised the
 * flag. The tests set the map and resolution first, because together they decide which rows
 * appear, then click by label and compare the fields, the count and the commands. The last test
 * draws the picked colours note alone, without the section around it.
 */
#include "app/ui/side_tabs/colour_section.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/kit/palette_ramp.hpp"
#include "app/ui/ui_test_support.hpp"
#include "render/palette.hpp"
#include "script/formatter.hpp"

namespace orbel::app::ui {
namespace {

using render::ClassMethod;
using render::MappingSource;
using render::ScaleKind;
using test::painted;
using test::UiRig;

// pick_source() selects by position in this list, so reordering it changes what the tests pick:
// entry 2 is out-degree.
std::vector<MappingSourceChoice> const kSources{
    {"none", MappingSource::none()},
    {"in-degree", MappingSource::in_degree()},
    {"out-degree", MappingSource::out_degree()},
    {"property: kind", MappingSource::property("kind")},
};

// Comparing the formatted script lines keeps failures readable and also fixes the one-based class
// numbers a user sees.
std::vector<std::string> command_texts(std::vector<script::ScriptCommand> const& commands) {
  std::vector<std::string> out;
  for (auto const& c : commands) out.push_back(script::format_script_command(c));
  return out;
}

// A resolution as the style job leaves it: categorical or not, with `classes`
// legend classes.
render::StyleMapping resolution_of(bool categorical, std::size_t classes) {
  // Only the categorical flag and the number of legend classes are filled in; the classes
  // themselves stay default-constructed, as the tests need just their count.
  render::StyleMapping r;
  r.categorical = categorical;
  r.legend.classes.resize(classes);
  return r;
}

// The Color section drawn each frame over a mapping and an optional
// resolution, collecting the restyle flag and the actions of every frame.
struct ColorRig {
  UiRig rig{ImVec2(320, 900)};
  render::ColorMap map;
  // Empty means that no resolution has arrived yet; the section then receives a null pointer.
  std::optional<render::StyleMapping> resolution;
  // Stays true once any frame has raised the flag, unlike the per-frame flag in the body.
  bool restyle = false;
  int restyles = 0;  // frames that raised the flag
  std::vector<script::ScriptCommand> actions;

  // The body captures this, so a ColorRig must stay where it was constructed; a copy or move would
  // leave the body drawing over the old object.
  ColorRig() {
    rig.body = [this] {
      // The flag starts false in each frame, so restyles counts frames that raised it, and an edit
      // that kept raising it would show up as a count above 1.
      bool flag = false;
      ColourSectionInputs const in{kSources, resolution ? &*resolution : nullptr, render::Rgb{0.5f, 0.5f, 0.5f}};
      colour_section(in, map, flag, actions);
      if (flag) ++restyles;
      restyle = restyle || flag;
    };
  }
  void frame() { rig.frame(); }
  bool shows(std::string_view text) {
    return painted(text).has_value();
  }
  void click_text(std::string_view text) { rig.click_text(text); }
  // Opens "Color based on" and clicks entry i of its list.
  void pick_source(int i) {
    // A frame is drawn first because the label's position is read from what was last painted.
    rig.frame();
    auto const label = painted("Color based on");
    ASSERT_TRUE(label);
    // The combo lies 6 below the label, and 10 more reaches into its height.
    rig.click(ImVec2(160, label->rect.Max.y + 6 + 10));
    rig.frame();
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    // A failed assertion here leaves only this helper; the calling test goes on and fails again at
    // its own checks.
    ASSERT_TRUE(popup != nullptr && popup->Active);
    float const line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    rig.click(ImVec2(popup->DC.CursorStartPos.x + 4.0f,
                     popup->DC.CursorStartPos.y + static_cast<float>(i) * line + ImGui::GetFontSize() * 0.5f));
    // Takes the pointer off the section, then draws once more so that the state after the pick is
    // on screen.
    rig.gui.move(ImVec2(-100, -100));
    rig.frame();
  }
  void drag_slider(std::string_view label, float to_x) { rig.drag_slider(label, to_x); }
};

// Without explicit breaks the list stays empty. Custom classes in these tests pass one break fewer
// than the count, such as four breaks for five classes.
render::Classes classes_of(ClassMethod method, std::uint32_t count, std::vector<double> breaks = {}) {
  return render::Classes{method, count, std::move(breaks)};
}

// Custom breaks are values of the old source and mean nothing for a new one, so Custom with 5
// classes becomes Quantile with 5 and its breaks are dropped. The other methods keep both method
// and count, and a map without classes stays without.
TEST(ColourSection, ASourceChangeRestylesAndDropsOnlyCustomBreaks) {
  struct Case {
    char const* what;
    std::optional<render::Classes> before;
    std::optional<render::Classes> after;
  };
  Case const cases[] = {
      {"custom", classes_of(ClassMethod::Custom, 5, {1.0, 2.0, 3.0, 4.0}), classes_of(ClassMethod::Quantile, 5)},
      {"equal interval", classes_of(ClassMethod::EqualInterval, 4), classes_of(ClassMethod::EqualInterval, 4)},
      {"jenks", classes_of(ClassMethod::Jenks, 6), classes_of(ClassMethod::Jenks, 6)},
      {"quantile", classes_of(ClassMethod::Quantile, 3), classes_of(ClassMethod::Quantile, 3)},
      {"none", std::nullopt, std::nullopt},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    ColorRig r;
    r.map.source = MappingSource::in_degree();
    r.map.classes = c.before;
    r.resolution = resolution_of(false, 0);
    r.pick_source(2);
    EXPECT_EQ(r.map.source, MappingSource::out_degree());
    EXPECT_EQ(r.map.classes, c.after);
    EXPECT_EQ(r.restyles, 1);
    r.pick_source(2);
    EXPECT_EQ(r.restyles, 1) << "picking the current source changes nothing";
  }
}

TEST(ColourSection, LargestInViewStartsAtEightAndCategoriesStayWithinFourToTwelve) {
  ColorRig r;
  r.map.source = MappingSource::property("kind");
  // The resolution, not the source alone, is what makes the section treat the property as
  // categorical and offer this checkbox.
  r.resolution = resolution_of(true, 0);
  r.frame();
  EXPECT_FALSE(r.shows("Categories"));
  EXPECT_FALSE(r.shows("Transform")) << "categorical: no numeric rows";
  r.click_text("Colour only the largest in view");
  EXPECT_EQ(r.map.top_k, 8u);
  EXPECT_EQ(r.restyles, 1);
  // Dragging far past either end of the track shows the limits: 12 on the right, 4 on the left.
  r.drag_slider("Categories", 2000.0f);
  EXPECT_EQ(r.map.top_k, 12u);
  r.drag_slider("Categories", -500.0f);
  EXPECT_EQ(r.map.top_k, 4u);
  // A drag may restyle in several frames, so the exact count is not fixed. It is recorded here,
  // and the two checkbox clicks that follow must add exactly 2.
  int const before = r.restyles;
  EXPECT_GT(before, 1) << "a moved slider restyles";
  r.click_text("Colour only the largest in view");
  EXPECT_EQ(r.map.top_k, std::nullopt);
  EXPECT_FALSE(r.shows("Categories"));
  r.click_text("Colour only the largest in view");
  EXPECT_EQ(r.map.top_k, 8u) << "back on: 8 again, not the 4 it had";
  EXPECT_EQ(r.restyles, before + 2);
}

// Each case draws the section without touching it and checks which rows are present. Without a
// resolution a property source still gets the numeric rows. Quantile and custom classes hide
// Transform but keep the stored scale, while equal-interval and Jenks classes show it without the
// Quantile choice.
TEST(ColourSection, RowsFollowTheSourceTheResolutionAndTheClasses) {
  struct Case {
    char const* what;
    MappingSource source;
    std::optional<bool> categorical;  // none: no resolution
    std::optional<render::Classes> classes;
    ScaleKind scale;
    std::vector<std::string_view> shown;
    std::vector<std::string_view> absent;
    // The scale expected after drawing. It differs from the stored one only where Quantile meets
    // equal-interval or Jenks classes, which turns it into Auto.
    ScaleKind scale_after;
  };
  Case const cases[] = {
      {"numeric without classes", MappingSource::in_degree(), false, std::nullopt, ScaleKind::Quantile,
       {"Color scale", "Transform", "Auto", "Linear", "Log", "Sqrt", "Quantile", "Overview groups", "Palette"},
       {"Colour only the largest in view", "Node colour"}, ScaleKind::Quantile},
      {"a categorical source before its resolution", MappingSource::property("kind"), std::nullopt, std::nullopt,
       ScaleKind::Auto, {"Color scale", "Transform", "Palette"}, {"Colour only the largest in view"}, ScaleKind::Auto},
      {"quantile classes", MappingSource::in_degree(), false, classes_of(ClassMethod::Quantile, 5), ScaleKind::Log,
       {"Color scale", "Palette"}, {"Transform", "Sqrt"}, ScaleKind::Log},
      {"custom classes", MappingSource::in_degree(), false, classes_of(ClassMethod::Custom, 3, {1.0, 2.0}),
       ScaleKind::Sqrt, {"Palette"}, {"Transform"}, ScaleKind::Sqrt},
      {"equal-interval classes drop a stored Quantile", MappingSource::in_degree(), false,
       classes_of(ClassMethod::EqualInterval, 5), ScaleKind::Quantile, {"Transform", "Auto", "Sqrt"}, {"Quantile"},
       ScaleKind::Auto},
      {"jenks classes", MappingSource::in_degree(), false, classes_of(ClassMethod::Jenks, 5), ScaleKind::Quantile,
       {"Transform", "Linear"}, {"Quantile"}, ScaleKind::Auto},
      {"categorical", MappingSource::property("kind"), true, std::nullopt, ScaleKind::Auto,
       {"Colour only the largest in view"}, {"Color scale", "Transform", "Palette", "Overview groups"},
       ScaleKind::Auto},
      {"no source", MappingSource::none(), false, std::nullopt, ScaleKind::Auto, {"Node colour"},
       {"Color scale", "Transform", "Palette", "Colour only the largest in view"}, ScaleKind::Auto},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    ColorRig r;
    r.map.source = c.source;
    r.map.classes = c.classes;
    r.map.scale = c.scale;
    if (c.categorical) r.resolution = resolution_of(*c.categorical, 5);
    // The second frame shows the rows as they are after any correction the first one made to the
    // map.
    r.frame();
    r.frame();
    for (auto const text : c.shown) EXPECT_TRUE(r.shows(text)) << text;
    for (auto const text : c.absent) EXPECT_FALSE(r.shows(text)) << text;
    EXPECT_TRUE(r.shows("Simulate colour vision"));
    EXPECT_EQ(r.map.scale, c.scale_after);
    // This covers the cases where Quantile was replaced by Auto as well: the section rewrites the
    // scale without raising the flag.
    EXPECT_FALSE(r.restyle) << "drawing alone never restyles";
    EXPECT_TRUE(r.actions.empty());
  }
}

// Each case starts from a fresh numeric map, clicks one choice, and clicks it again. The first
// click must set its field and restyle once; the second must leave the count at 1.
TEST(ColourSection, EachSegmentedChoiceWritesItsFieldAndRestylesOnce) {
  struct Case {
    char const* what;
    std::string_view click;
    std::function<bool(render::ColorMap const&)> holds;
  };
  Case const cases[] = {
      {"transform", "Log", [](auto const& m) { return m.scale == ScaleKind::Log; }},
      {"transform quantile", "Quantile", [](auto const& m) { return m.scale == ScaleKind::Quantile; }},
      {"overview groups", "Max", [](auto const& m) { return m.group_rule == render::GroupRule::Max; }},
      {"colour vision", "Deutan", [](auto const& m) { return m.cvd_sim == render::Cvd::Deutan; }},
      {"palette", "plasma", [](auto const& m) { return m.palette == render::Palette::Plasma; }},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    ColorRig r;
    r.map.source = MappingSource::in_degree();
    r.resolution = resolution_of(false, 0);
    r.click_text(c.click);
    EXPECT_TRUE(c.holds(r.map));
    EXPECT_EQ(r.restyles, 1);
    r.click_text(c.click);
    EXPECT_EQ(r.restyles, 1) << "the current choice again changes nothing";
  }
  // "Normal" is stored as an empty optional, not as a vision type of its own. This rig sets
  // neither a source nor a resolution, since the colour vision row is shown without them.
  ColorRig back;
  back.map.cvd_sim = render::Cvd::Tritan;
  back.click_text("Normal");
  EXPECT_EQ(back.map.cvd_sim, std::nullopt);
  EXPECT_EQ(back.restyles, 1);
}

// The opaque colours painted on the Ember row's strip.
std::set<ImU32> ember_strip_colours() {
  // The row is found by its label, and the strip is taken to start 56 right of the label's left
  // edge, which keeps the text's own vertices out. It runs to the window's 320 width and 12 above
  // and below the label's centre.
  auto const ember = painted("ember");
  EXPECT_TRUE(ember);
  if (!ember) return {};
  float const cy = ember->rect.GetCenter().y;
  ImRect const strip(ember->rect.Min.x + 56.0f, cy - 12.0f, 320.0f, cy + 12.0f);
  // A set keeps distinct colours only, so its size tells a stepped strip from a gradient. Vertices
  // that are not fully opaque are skipped, because ImGui's anti-aliased edges fade to transparent
  // and would add extra colours.
  std::set<ImU32> out;
  for (auto const& v : test::frame_vertices())
    if (strip.Contains(v.pos) && (v.col >> IM_COL32_A_SHIFT) == 0xff) out.insert(v.col);
  return out;
}

TEST(ColourSection, PaletteRowsAreSteppedByTheResolutionsClassCount) {
  auto const ramp = render::build_palette_ramp(render::Palette::Ember);
  // The expected steps are built with the same entry lookup and byte conversion the kit offers:
  // one ramp entry for each of three classes.
  std::set<ImU32> three;
  for (int i = 0; i < 3; ++i) {
    auto const& e = ramp[palette_class_entry(i, 3, ramp.size())];
    three.insert(kit_rgba(channel_byte(e[0]), channel_byte(e[1]), channel_byte(e[2])));
  }
  ColorRig r;
  r.map.source = MappingSource::in_degree();
  r.map.classes = classes_of(ClassMethod::EqualInterval, 5);
  r.resolution = resolution_of(false, 3);  // fewer distinct values than classes asked for
  r.frame();
  // The map asks for 5 classes but the legend has 3, and the strip must follow the legend.
  EXPECT_EQ(ember_strip_colours(), three);

  r.resolution.reset();
  r.frame();
  EXPECT_GT(ember_strip_colours().size(), 10u) << "no resolution: not classed";
  // The reverse case: the legend still lists 3 classes, but with none requested in the map the
  // strip is smooth. Stepping needs both.
  r.map.classes.reset();
  r.resolution = resolution_of(false, 3);
  r.frame();
  EXPECT_GT(ember_strip_colours().size(), 10u) << "no classes: a gradient";
}

TEST(ColourSection, NodeColourAndPickedColourResetsAreActions) {
  ColorRig r;
  r.map.source = MappingSource::property("kind");
  r.resolution = resolution_of(true, 0);
  r.map.category_colors = {{"b", {1.0f, 0.0f, 0.0f}}, {"a", {0.0f, 1.0f, 0.0f}}};
  r.click_text("Reset category picked colours");
  // One command per picked category, in the map's key order, so a precedes b although b was listed
  // first.
  EXPECT_EQ(command_texts(r.actions), (std::vector<std::string>{"category-color a auto", "category-color b auto"}));
  EXPECT_EQ(r.map.category_colors.size(), 2u) << "the commands empty the map, not the click";
  // The click alone must not raise the flag, since the map has not changed yet.
  EXPECT_EQ(r.restyles, 0);

  ColorRig numeric;
  numeric.map.source = MappingSource::in_degree();
  numeric.map.classes = classes_of(ClassMethod::Quantile, 4);
  numeric.resolution = resolution_of(false, 4);
  numeric.map.class_colors = {{0, {1.0f, 0.0f, 0.0f}}};
  numeric.click_text("Reset class picked colour");
  // Class 0 in the map is class 1 in the script, and a single picked colour gives the button its
  // singular wording.
  EXPECT_EQ(command_texts(numeric.actions), (std::vector<std::string>{"class-color 1 auto"}));
}

// The note takes either map, and the button's noun, its plural and the commands follow from it.
// Classes 7 and 2 come out as class-color 3 and then 8: sorted by index, then shifted by one.
TEST(PickedColoursNote, TheButtonNamesTheNounAndCount) {
  struct Case {
    char const* what;
    std::map<std::string, render::Rgb> categories;
    std::map<std::uint32_t, render::Rgb> classes;
    std::string_view button;  // empty: none
    std::vector<std::string> commands;
  };
  render::Rgb const red{1.0f, 0.0f, 0.0f};
  Case const cases[] = {
      {"one class", {}, {{0, red}}, "Reset class picked colour", {"class-color 1 auto"}},
      {"classes by index", {}, {{7, red}, {2, red}}, "Reset class picked colours",
       {"class-color 3 auto", "class-color 8 auto"}},
      {"three categories", {{"c", red}, {"a", red}, {"b", red}}, {}, "Reset category picked colours",
       {"category-color a auto", "category-color b auto", "category-color c auto"}},
      {"none", {}, {}, "", {}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    UiRig rig;
    std::vector<script::ScriptCommand> actions;
    // With both maps empty this is false, so the "none" case draws the category note and expects
    // the category hint.
    bool const by_class = c.categories.empty() && !c.classes.empty();
    rig.body = [&] {
      if (by_class) {
        picked_colours_note("class", c.classes, actions);
      } else {
        picked_colours_note("category", c.categories, actions);
      }
    };
    rig.frame();
    std::string const hint = by_class ? "Click a class's swatch in the legend to give it a colour of its own."
                                      : "Click a category's swatch in the legend to give it a colour of its own.";
    EXPECT_TRUE(painted(hint));
    // An absent button has no text to look up, so all painted text is searched for "Reset"
    // instead; the hint itself does not contain that word.
    if (c.button.empty()) {
      EXPECT_EQ(rig.gui.painted_texts().find("Reset"), std::string::npos);
      continue;
    }
    auto const b = painted(c.button);
    ASSERT_TRUE(b);
    rig.click(b->rect.GetCenter());
    EXPECT_EQ(command_texts(actions), c.commands);
  }
}

}  // namespace
}  // namespace orbel::app::ui
