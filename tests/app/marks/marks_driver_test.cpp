// Marks through the real program, driven by pointer and key events on the
// inspector and the Style tab's Marks section placed as test panels: a mark
// made from the selected node, the node set added to it, hidden and shown
// again, a second mark made from the section, the first renamed, resized and
// raised above it from its row's editor, each gesture settled into its own
// step; the session holds the canonical lines in order and undoing every
// step leaves no marks.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>

#include "app/kit/facade.hpp"
#include "app/marks/marks_panel.hpp"
#include "app/shell/panels.hpp"
#include "app/state/actions.hpp"
#include "app/state/view_diff.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/laid_out.hpp"
#include "app/support/painted_texts.hpp"
#include "app/support/test_home.hpp"
#include "app/ui/inspector/inspector.hpp"
#include "layout/test_bundle.hpp"
#include "script/parser.hpp"

namespace orbel::app::marks {
namespace {

using namespace std::chrono_literals;

// The inspector on the left and the Style tab's Marks section beside it,
// with the texts each painted.
struct MarksPanels : test::PaintedTexts {
  void draw(AppState& state) {
    texts.clear();
    if (!state.workspace || !state.workspace->dataset) return;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(340, 900));
    ImGui::Begin("inspector", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ui::draw_inspector(state, ImRect());
    add_painted();
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(345, 0));
    ImGui::SetNextWindowSize(ImVec2(340, 900));
    ImGui::Begin("marks", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    marks_section(state);
    add_painted();
    ImGui::End();
  }
};

class MarksDriver : public layout::testing::TempBundles {
 protected:
  void SetUp() override {
    TempBundles::SetUp();
    test::TestHome::get().reset();
  }
};

void apply_line(AppState& state, std::string_view line) {
  auto parsed = script::parse_script(line);
  ASSERT_TRUE(parsed && parsed->size() == 1) << line;
  auto applied = apply_action(state, std::move((*parsed)[0]), analysis::RequestOrigin::CommandLine);
  ASSERT_TRUE(applied) << line << ": " << applied.error();
}

TEST_F(MarksDriver, MadeFromTheInspectorEditedReorderedAndUndone) {
  auto ds = bundle(5, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {3, 4}});
  ASSERT_TRUE(test::lay_out_graph_ne(*ds));

  MarksPanels panels;
  test::DriverOptions options;
  options.services.draw_main_ui = [&](AppState& state) {
    panels.draw(state);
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
  auto click_text = [&](std::string const& text, bool last = false) {
    redraw();
    auto const r = panels.find(text, last);
    ASSERT_TRUE(r) << text;
    click_at(r->GetCenter());
  };
  // Lets the view settle so that the gesture becomes its own step.
  auto settle = [&] {
    driver.clock().advance(1s);
    redraw();
    driver.clock().advance(1s);
    redraw();
  };
  ASSERT_TRUE(driver.redraw_until([&] { return state.workspace && state.workspace->scene; }));
  Workspace& ws = *state.workspace;

  apply_line(state, "set replace nodes 3 4");
  apply_line(state, "select 1");
  settle();
  std::size_t const steps_before = state.history.undo.size();

  // "Mark…" of the node (the last one drawn; the node-set card's comes first).
  click_text("Mark\u2026", true);
  click_text("New mark");
  settle();
  ASSERT_EQ(ws.style.marks.size(), 1u);
  EXPECT_EQ(ws.style.marks[0].name, "Mark 1");
  EXPECT_EQ(*ws.style.marks[0].nodes, (std::vector<std::string>{"1"}));
  redraw();
  EXPECT_TRUE(panels.find("Mark \u201cMark 1\u201d")) << "the inspector lists the mark holding the node";

  // The node set's "Mark…" adds the set.
  click_text("Mark\u2026");
  click_text("Add to \u201cMark 1\u201d");
  settle();
  EXPECT_EQ(*ws.style.marks[0].nodes, (std::vector<std::string>{"1", "3", "4"}));

  // Hide and show from the Style tab's row.
  auto const row = panels.find("Mark 1");
  ASSERT_TRUE(row);
  ImVec2 const eye(row->Min.x - 53.0f, row->GetCenter().y);
  click_at(eye);
  settle();
  EXPECT_FALSE(ws.style.marks[0].visible);
  click_at(eye);
  settle();
  EXPECT_TRUE(ws.style.marks[0].visible);
  EXPECT_TRUE(state.notices.empty() || !state.notices.back().is_error) << state.notices.back().text;

  // The section's "New mark" takes the node set; a new mark goes first.
  click_text("New mark");
  settle();
  ASSERT_EQ(ws.style.marks.size(), 2u);
  EXPECT_EQ(ws.style.marks[0].name, "Mark 2");
  EXPECT_EQ(*ws.style.marks[0].nodes, (std::vector<std::string>{"3", "4"}));

  // Rename from the open row: text typed at the end of the name field, kept
  // as one edit until Return.
  click_text("Mark 1");
  redraw();
  auto const header = panels.find("Mark 1");
  auto const size_label = panels.find("Size");
  ASSERT_TRUE(header && size_label) << "the row's editor is open";
  float const field_y = 0.5f * (header->GetCenter().y + 12.0f + size_label->GetCenter().y - 12.0f);
  click_at(ImVec2(header->Min.x + 150.0f, field_y));
  driver.text(" hubs");
  redraw();
  EXPECT_EQ(ws.style.marks[1].name, "Mark 1") << "nothing while typing";
  driver.key(SDLK_RETURN, true);
  redraw();
  driver.key(SDLK_RETURN, false);
  redraw();
  settle();
  EXPECT_EQ(ws.style.marks[1].name, "Mark 1 hubs");

  // The renamed row opens under its new name; its size slider dragged past
  // the right end gives the largest size once released.
  click_text("Mark 1 hubs");
  redraw();
  auto const size_at = panels.find("Size");
  auto const shown_size = panels.find("\u00d71.0");
  ASSERT_TRUE(size_at && shown_size);
  float const size_y = size_at->GetCenter().y;
  float const slider_mid = 0.5f * (size_at->Min.x + 84.0f + shown_size->Max.x - 40.0f);
  redraw();
  driver.press(static_cast<int>(slider_mid), static_cast<int>(size_y));
  redraw();
  driver.move(static_cast<int>(shown_size->Max.x + 20.0f), static_cast<int>(size_y));
  redraw();
  redraw();
  EXPECT_EQ(ws.style.marks[1].size, 1.0f) << "nothing while dragging";
  driver.release(static_cast<int>(shown_size->Max.x + 20.0f), static_cast<int>(size_y));
  redraw();
  redraw();
  settle();
  EXPECT_EQ(ws.style.marks[1].size, 4.0f);

  // The raise arrow, at the start of the row holding "Delete", puts it first.
  redraw();
  auto const renamed = panels.find("Mark 1 hubs");
  auto const remove = panels.find("Delete", true);
  ASSERT_TRUE(renamed && remove);
  click_at(ImVec2(renamed->Min.x - 47.0f, remove->GetCenter().y));
  settle();
  ASSERT_EQ(ws.style.marks.size(), 2u);
  EXPECT_EQ(ws.style.marks[0].name, "Mark 1 hubs");
  EXPECT_EQ(ws.style.marks[1].name, "Mark 2");
  EXPECT_TRUE(state.notices.empty() || !state.notices.back().is_error) << state.notices.back().text;

  ASSERT_TRUE(state.history.session_file);
  std::ifstream in(state.history.session_file->path());
  std::stringstream recorded;
  recorded << in.rdbuf();
  std::string const session = recorded.str();
  std::size_t at = 0;
  for (std::string_view const line :
       {"mark-nodes \"Mark 1\" 1", "mark-nodes \"Mark 1\" 1 3 4", "mark \"Mark 1\" visible=off",
        "mark \"Mark 1\" visible=on", "mark-nodes \"Mark 2\" 3 4", "mark-rename \"Mark 1\" \"Mark 1 hubs\"",
        "mark \"Mark 1 hubs\" size=4 ", "mark-order \"Mark 1 hubs\" \"Mark 2\""}) {
    std::size_t const found = session.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " after byte " << at << " in:\n" << session;
    at = found + line.size();
  }

  std::size_t const steps = state.history.undo.size() - steps_before;
  EXPECT_EQ(steps, 8u) << "one step per gesture";
  for (std::size_t i = 0; i < steps; ++i) apply_line(state, "undo");
  EXPECT_TRUE(ws.style.marks.empty());
  redraw();
  EXPECT_TRUE(panels.find("none") || panels.find("Pick out nodes to present: select a node, or build a node set "
                                                 "(Shift-drag lassoes, Shift-click adds or removes a node), then "
                                                 "mark it. A mark's colour and size win over any mapping."));
}

}  // namespace
}  // namespace orbel::app::marks
