// The Color and Marks bodies in a test panel of the real program, driven by
// pointer events: the nodes are coloured by out-degree through the style job,
// a mark is made from the node set and recorded, and dimming is undone. The
// panel applies the bodies' commands as the Style tab does: in order, through
// the application state, committing the view after each.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "app/kit/facade.hpp"
#include "app/kit/numbers.hpp"
#include "app/shell/panels.hpp"
#include "app/state/actions.hpp"
#include "app/state/derived_views.hpp"
#include "app/state/node_sets.hpp"
#include "app/state/view_diff.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/laid_out.hpp"
#include "app/support/test_home.hpp"
#include "app/ui/side_tabs/colour_section.hpp"
#include "app/ui/side_tabs/marks_section_body.hpp"
#include "app/ui/side_tabs/style_sections.hpp"
#include "layout/entry.hpp"
#include "layout/test_bundle.hpp"
#include "script/formatter.hpp"
#include "store/layout/slots.hpp"

namespace orbel::app::ui {
namespace {

struct StylePanel {
  std::multimap<std::string, ImRect> texts;
  std::vector<std::string> failures;
  int style_jobs = 0;

  std::optional<ImRect> first(std::string const& text) const {
    auto it = texts.find(text);
    return it == texts.end() ? std::nullopt : std::optional<ImRect>(it->second);
  }

  void draw(AppState& state) {
    texts.clear();
    if (!state.workspace || !state.workspace->scene) return;
    Workspace& ws = *state.workspace;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(340, 900));
    ImGui::Begin("style tab", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    std::vector<script::ScriptCommand> commands;
    bool restyle = false;
    auto const sources = mapping_source_choices(state);
    colour_section(
        {sources, ws.style_columns.get(),
         ws.style.color.source.kind == render::MappingSource::Kind::None ? ws.style.node_color : render::Rgb{}},
        ws.style.color, restyle, commands);
    ImGui::End();
    // Size in a third column.
    ImGui::SetNextWindowPos(ImVec2(690, 0));
    ImGui::SetNextWindowSize(ImVec2(340, 400));
    ImGui::Begin("size", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    size_section(sources, ws.style, restyle);
    for (auto const& t : painted_kit_texts()) texts.emplace(t.text, t.rect);
    ImGui::End();
    // The marks in a second column: the window is not tall enough for both.
    ImGui::SetNextWindowPos(ImVec2(345, 0));
    ImGui::SetNextWindowSize(ImVec2(340, 600));
    ImGui::Begin("marks", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    std::optional<std::string> scope;
    if (ws.node_set && ws.node_set_count > 0) scope = "the node set (" + format_grouped_u64(ws.node_set_count) + ")";
    marks_section_body({ws.style.marks, ws.style.dim_unmarked, scope, {}, "Mark 1", {}}, commands);
    for (auto const& t : painted_kit_texts()) texts.emplace(t.text, t.rect);
    ImGui::End();

    for (auto& command : commands) {
      std::string const text = script::format_script_command(command);
      if (auto applied = apply_action(state, std::move(command), analysis::RequestOrigin::CommandLine); !applied)
        failures.push_back(text + ": " + applied.error());
      commit_view_change(state);
    }
    if (restyle) {
      start_style_job(state);
      ++style_jobs;
    }
  }
};

class StyleBodiesDriver : public layout::testing::TempBundles {
 protected:
  void SetUp() override {
    TempBundles::SetUp();
    test::TestHome::get().reset();
  }
};

TEST_F(StyleBodiesDriver, ColourByDegreeMarkTheNodeSetAndUndoDimming) {
  auto ds = bundle(5, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {3, 4}});
  ASSERT_TRUE(test::lay_out_graph_ne(*ds));

  StylePanel panel;
  test::DriverOptions options;
  options.services.draw_main_ui = [&](AppState& state) {
    panel.draw(state);
    return empty_rect();
  };
  options.start_path = ds->root().string();
  test::AppDriver driver(std::move(options));
  auto& state = driver.state();
  auto redraw = [&] {
    driver.app().request_redraw();
    driver.step();
  };
  auto click_at = [&](ImVec2 at) {
    redraw();
    driver.click(static_cast<int>(at.x), static_cast<int>(at.y));
    redraw();
    redraw();
  };
  auto click_text = [&](std::string const& text) {
    redraw();
    auto const r = panel.first(text);
    ASSERT_TRUE(r) << text;
    click_at(r->GetCenter());
  };
  ASSERT_TRUE(
      driver.redraw_until([&] { return state.workspace && state.workspace->scene && state.workspace->style_columns; }));
  Workspace& ws = *state.workspace;

  // "Color based on" → degree, the second source offered: the bundle is
  // undirected, so it has one degree rather than an in- and an out-degree.
  redraw();
  auto const label = panel.first("Color based on");
  ASSERT_TRUE(label);
  click_at(ImVec2(170, label->Max.y + 6 + 10));
  ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
  ASSERT_TRUE(popup != nullptr && popup->Active);
  float const line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
  click_at(
      ImVec2(popup->DC.CursorStartPos.x + 4.0f, popup->DC.CursorStartPos.y + line + ImGui::GetFontSize() * 0.5f));
  EXPECT_EQ(ws.style.color.source, render::MappingSource::degree());
  EXPECT_EQ(panel.style_jobs, 1);
  ASSERT_TRUE(driver.redraw_until([&] {
    return ws.style_columns && ws.style_columns->legend.title.find("degree") != std::string::npos;
  })) << (ws.style_columns ? ws.style_columns->legend.title : "no resolution");
  EXPECT_FALSE(ws.style_columns->categorical);
  redraw();
  EXPECT_TRUE(panel.first("Transform"));
  EXPECT_EQ(panel.style_jobs, 1);

  // A two-node set, then "New mark".
  auto set = analysis::bitset_with_len(5);
  analysis::bitset_insert(set, 1);
  analysis::bitset_insert(set, 3);
  ws.node_set = std::make_shared<analysis::BitSet const>(std::move(set));
  ws.node_set_count = 2;
  click_text("New mark");
  ASSERT_EQ(ws.style.marks.size(), 1u);
  EXPECT_EQ(ws.style.marks[0].name, "Mark 1");
  EXPECT_EQ(*ws.style.marks[0].nodes, (std::vector<std::string>{"1", "3"}));
  ASSERT_TRUE(state.history.session_file);
  std::ifstream in(state.history.session_file->path());
  std::stringstream recorded;
  recorded << in.rdbuf();
  EXPECT_NE(recorded.str().find("\"Mark 1\""), std::string::npos) << recorded.str();

  // "Dim everything else", then undo.
  click_text("Dim everything else");
  for (auto const& f : panel.failures) ADD_FAILURE() << f;
  EXPECT_FLOAT_EQ(ws.style.dim_unmarked, 0.7f);
  ASSERT_TRUE(apply_action(state, script::UndoCommand{}, analysis::RequestOrigin::CommandLine));
  EXPECT_EQ(ws.style.dim_unmarked, 0.0f);
  EXPECT_EQ(ws.style.marks.size(), 1u) << "one step undone";

  // "Size based on" → degree: the nodes are resized through a style job.
  redraw();
  auto const size_label = panel.first("Size based on");
  ASSERT_TRUE(size_label);
  int const jobs_before = panel.style_jobs;
  click_at(ImVec2(size_label->Min.x + 160, size_label->Max.y + 6 + 10));
  ImGuiWindow* size_popup = ImGui::FindWindowByName("##Combo_00");
  ASSERT_TRUE(size_popup != nullptr && size_popup->Active);
  click_at(ImVec2(size_popup->DC.CursorStartPos.x + 4.0f,
                  size_popup->DC.CursorStartPos.y + line + ImGui::GetFontSize() * 0.5f));
  EXPECT_EQ(ws.style.size.source, render::MappingSource::degree());
  EXPECT_EQ(panel.style_jobs, jobs_before + 1);
  ASSERT_TRUE(
      driver.redraw_until([&] { return ws.style_columns && ws.style_columns->revision == ws.style_generation; }));

  // "Save as analysis column" stores the marks as the "marks" result.
  click_text("Save as analysis column");
  for (auto const& f : panel.failures) ADD_FAILURE() << f;
  ASSERT_TRUE(driver.redraw_until([&] {
    return std::find(ws.stored_results.begin(), ws.stored_results.end(), "marks") != ws.stored_results.end();
  }));
}

}  // namespace
}  // namespace orbel::app::ui
