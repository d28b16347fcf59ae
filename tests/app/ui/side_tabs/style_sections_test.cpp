/*
 * Drives the style tab's sections with clicks, drags and hovers, and checks what they write into a
 * render::Style. A section edits the style in place; the size section also raises a flag when a
 * restyle is needed, and the edges section hands some requests over as script commands. StyleRig
 * holds the style and those outputs across frames, while each test supplies the drawing function.
 * Most cases start from the default style with a rig of their own, so one edit cannot hide
 * another.
 */
#include "app/ui/side_tabs/style_sections.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

#include "app/kit/section.hpp"
#include "app/ui/ui_test_support.hpp"
#include "script/formatter.hpp"

namespace orbel::app::ui {
namespace {

using render::MappingSource;
using test::painted;
using test::UiRig;

// The order matters: the size test picks "property: weight" by its place as the third entry in the
// opened list.
std::vector<MappingSourceChoice> const kSources{
    {"none", MappingSource::none()},
    {"in-degree", MappingSource::in_degree()},
    {"property: weight", MappingSource::property("weight")},
};

// A body drawn each frame over a style, counting the frames that raised
// the restyle flag.
struct StyleRig {
  UiRig rig{ImVec2(320, 700)};
  render::Style style = render::default_style();
  int restyles = 0;
  std::vector<script::ScriptCommand> actions;
  // Does nothing until a test assigns it, so drawing a frame before that is harmless.
  std::function<void()> draw = [] {};
  std::string logged;  // the last frame's texts, tooltips included

  StyleRig() {
    // `draw` is read anew on each frame, which lets a test set it after construction. The body
    // keeps `this`, so a StyleRig must stay where it was built and not be copied or moved.
    rig.body = [this] { logged = test::logged_while(draw); };
  }
  void frame() { rig.frame(); }
  void click_text(std::string_view text) { rig.click_text(text); }
  void drag_slider(std::string_view label, float to_x) { rig.drag_slider(label, to_x); }
  // Returns everything the last frame logged, not the tooltip alone. Callers therefore search it
  // for the wording they expect.
  std::string tooltip_over(std::string_view text) {
    rig.hover_text(text);
    return logged;
  }
};

TEST(SizeSection, SourceAndScaleRestyleSlidersWriteTheStyleDirectly) {
  StyleRig r;
  r.draw = [&] {
    // Starts as false on each frame, so `restyles` counts the frames that raised the flag and not
    // how long it stayed up.
    bool flag = false;
    size_section(kSources, r.style, flag);
    if (flag) ++r.restyles;
  };
  r.frame();
  auto const label = painted("Size based on");
  ASSERT_TRUE(label);
  // The combo has no text unique to it, so it is reached from its label: 6 points of gap and 10
  // more into the field.
  r.rig.click(ImVec2(160, label->rect.Max.y + 6 + 10));
  r.frame();
  // ImGui names combo popups by nesting depth, and 00 is the outermost. The Active check rules out
  // a window that exists but is not being shown.
  ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
  ASSERT_TRUE(popup != nullptr && popup->Active);
  // One entry's height plus spacing. The third entry starts two of these down, and half a font
  // size more hits its middle: with a font of 13 and spacing of 4, that is 34 + 6.5 = 40.5.
  float const line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
  r.rig.click(
      ImVec2(popup->DC.CursorStartPos.x + 4.0f, popup->DC.CursorStartPos.y + 2 * line + ImGui::GetFontSize() * 0.5f));
  // Moves the pointer off the window, so that nothing is hovered in the frame that follows.
  r.rig.gui.move(ImVec2(-100, -100));
  r.frame();
  EXPECT_EQ(r.style.size.source, MappingSource::property("weight"));
  EXPECT_EQ(r.restyles, 1);

  r.click_text("Log");
  EXPECT_EQ(r.style.size.scale, render::ScaleKind::Log);
  EXPECT_EQ(r.restyles, 2);
  EXPECT_FALSE(painted("Quantile")) << "sizes offer four scales";

  float const node = r.style.base_node_px;
  // The target lies far beyond the track, so the slider stops at its upper limit of 16. The drag
  // to -500 below finds a lower limit in the same way.
  r.drag_slider("Node size", 2000.0f);
  EXPECT_FLOAT_EQ(r.style.base_node_px, 16.0f);
  EXPECT_NE(r.style.base_node_px, node);
  r.drag_slider("Largest", -500.0f);
  EXPECT_FLOAT_EQ(r.style.size.max_px, 4.0f);
  EXPECT_EQ(r.restyles, 2) << "sliders restyle nothing";
  EXPECT_NE(r.tooltip_over("Largest").find("diameter of the largest mapped node"), std::string::npos);
}

TEST(EdgesSection, EveryControlWritesItsField) {
  struct Case {
    char const* what;
    std::function<void(StyleRig&)> act;
    std::function<bool(render::Style const&)> holds;
  };
  // The switches are expected to flip from their defaults: arrowheads and the crossing fade start
  // on, the taper starts off. A changed default would therefore break these cases.
  Case const cases[] = {
      {"width", [](StyleRig& r) { r.drag_slider("Width", 2000.0f); }, [](auto const& s) { return s.edge_px == 4.0f; }},
      {"opacity", [](StyleRig& r) { r.drag_slider("Opacity", -500.0f); },
       [](auto const& s) { return s.edge_alpha == 0.02f; }},
      {"arrowheads", [](StyleRig& r) { r.click_text("Arrowheads (directed)"); },
       [](auto const& s) { return !s.show_arrows; }},
      {"taper", [](StyleRig& r) { r.click_text("Taper towards the target"); }, [](auto const& s) { return s.taper; }},
      {"ink by length", [](StyleRig& r) { r.click_text("\u00f7 length"); },
       [](auto const& s) { return s.edge_norm == render::EdgeNorm::Length; }},
      {"ink by out-degree", [](StyleRig& r) { r.click_text("\u00f7 out-degree"); },
       [](auto const& s) { return s.edge_norm == render::EdgeNorm::OutDegree; }},
      {"crossing fade", [](StyleRig& r) { r.click_text("Fade only crossed edges"); },
       [](auto const& s) { return !s.crossing_dim; }},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    StyleRig r;
    r.draw = [&] { edges_section(r.style, r.actions); };
    c.act(r);
    EXPECT_TRUE(c.holds(r.style));
    // None of these controls may go through a script command; they write to the style directly.
    EXPECT_TRUE(r.actions.empty());
  }
  StyleRig r;
  // Starts from another rule, so that the click on "Equal" has something to change.
  r.style.edge_norm = render::EdgeNorm::Length;
  r.draw = [&] { edges_section(r.style, r.actions); };
  r.click_text("Equal");
  EXPECT_EQ(r.style.edge_norm, render::EdgeNorm::None);
  r.click_text("Single colour");
  // The uniform colour is handed over as a command for the caller to run, here formatted back to
  // script text.
  ASSERT_EQ(r.actions.size(), 1u);
  EXPECT_EQ(script::format_script_command(r.actions[0]), "edge-color #8c919e");
}

TEST(EdgesSection, InkRulesAndCrossingFadeExplainThemselves) {
  struct Case {
    std::string_view row;
    std::string_view tip;
  };
  Case const cases[] = {
      {"Equal", "every edge drawn with the same ink"},
      {"\u00f7 length", "long edges fade, so they do not dominate the drawing (DenseLines)"},
      {"\u00f7 out-degree", "each source's edges share one unit of ink, so hub fans do not dominate"},
      {"Fade only crossed edges", "with a highlight, fade only the edges it crosses"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.row);
    StyleRig r;
    r.draw = [&] { edges_section(r.style, r.actions); };
    EXPECT_NE(r.tooltip_over(c.row).find(c.tip), std::string::npos);
  }
}

// On an undirected dataset the ink rule divides by degree and says how, and
// the direction-only switches stay off, keeping the style's values.
TEST(EdgesSection, AnUndirectedDatasetSharesInkByDegreeAndHasNoDirections) {
  StyleRig r;
  // Arrowheads are on by default, so both switches start on and a click that got through would
  // turn one off.
  r.style.taper = true;
  r.draw = [&] { edges_section(r.style, r.actions, false); };
  r.frame();
  EXPECT_FALSE(painted("\u00f7 out-degree"));
  EXPECT_NE(r.tooltip_over("\u00f7 degree").find("an edge taking the share of its busier end"), std::string::npos);
  r.click_text("\u00f7 degree");
  EXPECT_EQ(r.style.edge_norm, render::EdgeNorm::OutDegree) << "stored as the one rule, read by degree";
  r.click_text("Taper towards the target");
  r.click_text("Arrowheads (directed)");
  EXPECT_TRUE(r.style.taper);
  EXPECT_TRUE(r.style.show_arrows);
}

TEST(EdgesSection, ASwitchedOffSectionIsFadedAndStillEdits) {
  StyleRig r;
  bool on = false;
  r.draw = [&] {
    show_section(new_section("Edges").with_switch(on), [&](bool) { edges_section(r.style, r.actions); });
  };
  r.frame();
  auto const label = painted("Ink per edge");
  ASSERT_TRUE(label);
  // Restricting the search to the label's own area keeps other faded text in the section from
  // satisfying the check.
  ImRect within = label->rect;
  within.Expand(2.0f);
  // #9E9E9E at 255 x 0.38, cut to a byte: 96.
  EXPECT_TRUE(test::colour_bounds(IM_COL32(0x9e, 0x9e, 0x9e, 96), within));
  r.click_text("Taper towards the target");
  EXPECT_TRUE(r.style.taper);
  // Editing inside the section must not switch it on as a side effect.
  EXPECT_FALSE(on);
}

TEST(CommunitiesSection, RowsFlipOnlyUnderACategoricalColouring) {
  struct Row {
    std::string_view label;
    // A member pointer lets one loop set and read a different style flag for each row.
    bool render::Style::*field;
  };
  Row const rows[] = {{"Regions", &render::Style::contours},
                      {"Meta-graph", &render::Style::meta_graph},
                      {"Composite colour", &render::Style::composite},
                      {"Bundled connections", &render::Style::bundle}};
  std::string_view const note =
      "Colour by a partition or a categorical column to draw regions, the meta-graph and blends.";
  for (bool const categorical : {false, true}) {
    // Both starting values are tried, so a blocked click can be told from one that always stores
    // the same value.
    for (bool const stored : {false, true}) {
      for (auto const& row : rows) {
        SCOPED_TRACE(std::string(row.label) + (categorical ? " categorical" : " numeric") + (stored ? " on" : " off"));
        StyleRig r;
        r.style.*row.field = stored;
        r.draw = [&] { communities_section(r.style, categorical); };
        r.click_text(row.label);
        // A click inverts the flag under a categorical colouring and leaves it alone otherwise;
        // the note explaining this is shown just in the second case.
        EXPECT_EQ(r.style.*row.field, categorical ? !stored : stored);
        EXPECT_EQ(painted(note).has_value(), !categorical);
      }
    }
  }
}

TEST(LabelsSection, StatesTheLabelOrder) {
  UiRig rig;
  // The section takes no arguments, so its text cannot depend on the style.
  rig.body = [] { labels_section(); };
  rig.frame();
  EXPECT_TRUE(
      painted("The selection, focus and search hits first, then the highest-degree nodes in view, as space "
              "allows."));
}

}  // namespace
}  // namespace orbel::app::ui
