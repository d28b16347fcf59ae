// The Layout, Statistics, Filter and Data bodies in a test panel of the real
// program, driven by pointer events: a layout is computed and switched, an
// analysis is run and coloured by, a filter is applied and cleared, and a
// job is cancelled.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "analysis/registry.hpp"
#include "analysis/result_store.hpp"
#include "app/jobs/job_list.hpp"
#include "app/shell/painted_text.hpp"
#include "app/shell/panels.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/laid_out.hpp"
#include "app/support/test_home.hpp"
#include "app/ui/side_tabs/computed_layouts_section.hpp"
#include "app/ui/side_tabs/data_sections.hpp"
#include "app/ui/side_tabs/filter_sections.hpp"
#include "app/ui/side_tabs/layout_compute_section.hpp"
#include "app/ui/side_tabs/side_tab_requests.hpp"
#include "app/ui/side_tabs/statistics_sections.hpp"
#include "layout/entry.hpp"
#include "layout/test_bundle.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"

namespace orbel::app::ui {
namespace {

// What the panel showed in its last frame: every painted text's rectangle
// (the last one of equal texts wins unless the first is asked for).
struct Shown {
  // Keyed by the exact string. Equal texts stay side by side in the order they were painted, since
  // emplace puts a new entry after its equals.
  std::multimap<std::string, ImRect> texts;
  std::optional<ImRect> first(std::string const& text) const {
    auto it = texts.find(text);
    return it == texts.end() ? std::nullopt : std::optional<ImRect>(it->second);
  }
  // Returns the rectangles in painting order, so back() is the one painted last. The result is
  // empty when the text was not on screen.
  std::vector<ImRect> all(std::string const& text) const {
    std::vector<ImRect> out;
    for (auto [a, b] = texts.equal_range(text); a != b; ++a) out.push_back(a->second);
    return out;
  }
};

// Draws the section bodies in three windows each frame and collects what they ask for. The
// requests are carried out only once every window has ended, so no body sees the state change
// halfway through a frame.
struct TestPanel {
  AnalysisReasons reasons;
  ResultViews result_views;
  Shown shown;
  ImRect work;

  // Three columns, as the program's window is not tall enough for one.
  static void begin_column(char const* name, float x) {
    ImGui::SetNextWindowPos(ImVec2(x, 0));
    ImGui::SetNextWindowSize(ImVec2(340, 918));
    ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  }

  void draw(AppState& state) {
    // Emptied before the early return below, so a frame without a dataset leaves no stale
    // rectangles to click on.
    shown.texts.clear();
    auto keep_texts = [&] {
      for (auto const& t : painted_kit_texts()) shown.texts.emplace(t.text, t.rect);
    };
    if (!state.workspace || !state.workspace->dataset) return;
    Workspace& ws = *state.workspace;
    LayoutTabRequests layout;
    StatisticsRequests statistics;
    FilterRequests filter;

    begin_column("layout tab", 0);
    computed_layouts_section(ws.layout_slots, ws.layout_slot, ws.pending_slot, layout.load_slot);
    layout_compute_section(true, ws.dataset->manifest().nodes.fields, ws.layout_slot, ws.layout_request,
                           state.use_gpu_layout, layout.layout);
    end_window();

    begin_column("statistics tab", 345);
    auto const registry = analysis::analysis_registry();
    auto const labels = collect_job_status(state.job_list);
    analyses_section(registry, analysis_reasons(reasons, registry, *ws.dataset), ws.stored_results, labels,
                     statistics.run);
    end_window();

    begin_column("filter and data tabs", 690);
    // Has to be read between Begin and End, while this column is the current window. The test
    // later finds the Cancel cross from its right edge.
    work = ImGui::GetCurrentWindow()->WorkRect;
    // Listed anew each frame, so a result stored by a finished job gets its section without any
    // notice to the panel.
    auto const metas = analysis::list_stored_results(ws.dataset->root(), ws.dataset->manifest().dataset_id).readable;
    results_section(metas, result_views,
                    [&](std::string_view name) { return analysis::load_result_tables(*ws.dataset, name); },
                    statistics.colour);
    std::vector<render::Field> const fields{{render::Field::Kind::InDegree, {}}, {render::Field::Kind::OutDegree, {}}};
    display_filter_section(ws.predicates_edit, fields, filter.apply);
    jobs_section(state.job_list.jobs());
    // One call after the last body serves all three columns: the test also looks up texts painted
    // in the first two.
    keep_texts();
    end_window();

    carry_out_layout_requests(state, layout);
    carry_out_statistics_requests(state, statistics);
    carry_out_filter_requests(state, filter);
  }
};

class SideTabsDriver : public layout::testing::TempBundles {
 protected:
  // The base class sets up first, then the test home is reset, before a test body starts its
  // driver.
  void SetUp() override {
    TempBundles::SetUp();
    test::TestHome::get().reset();
  }
};

TEST_F(SideTabsDriver, ComputeSwitchRunColourFilterAndCancelFromTheBodies) {
  // Two triangles and a pendant node 6 → 0; node 7 stands alone.
  auto ds = bundle(8, {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {6, 0}});
  // The slot must exist before the program opens the dataset, as the test expects "graph-ne" to be
  // active from the start.
  ASSERT_TRUE(test::lay_out_graph_ne(*ds));

  // Declared before the driver because the draw callback holds it by reference; it is therefore
  // destroyed after the driver.
  TestPanel panel;
  test::DriverOptions options;
  options.services.draw_main_ui = [&](AppState& state) {
    panel.draw(state);
    return empty_rect();
  };
  options.start_path = ds->root().string();
  test::AppDriver driver(std::move(options));
  auto& state = driver.state();
  // Opening takes several frames. The reference to the workspace below may only be bound once
  // there is one.
  ASSERT_TRUE(driver.redraw_until([&] { return state.workspace && state.workspace->scene; }));
  Workspace& ws = *state.workspace;
  ASSERT_EQ(ws.layout_slot, "graph-ne");
  // The extra step after the click draws one more frame, so the panel's texts already reflect what
  // the click changed.
  auto click = [&](ImRect r) {
    driver.app().request_redraw();
    driver.click(static_cast<int>(r.GetCenter().x), static_cast<int>(r.GetCenter().y));
    driver.app().request_redraw();
    driver.step();
  };
  // Draws a fresh frame first, so the rectangle is where the text is now. A failed ASSERT leaves
  // only this lambda, not the test.
  auto click_text = [&](std::string const& text) {
    driver.app().request_redraw();
    driver.step();
    auto const r = panel.shown.first(text);
    ASSERT_TRUE(r) << text;
    click(*r);
  };

  // Compute into a second slot, then switch back to the first from its row.
  ws.layout_request.slot_name = "second";
  click_text("Compute Graph neighbour embedding");
  // Waits for both conditions: the new slot is active and the list has the old and the new one.
  ASSERT_TRUE(driver.redraw_until([&] { return ws.layout_slot == "second" && ws.layout_slots.size() == 2; }));
  driver.step();
  // The lookup matches whole strings, so the "Compute ..." button is not counted and just the two
  // slot rows remain.
  auto rows = panel.shown.all("Graph neighbour embedding");
  ASSERT_EQ(rows.size(), 2u);
  std::size_t const first_row = ws.layout_slots[0].slot == "graph-ne" ? 0 : 1;
  // Sorted from top to bottom so that a row's index matches its slot's index in layout_slots.
  std::sort(rows.begin(), rows.end(), [](ImRect a, ImRect b) { return a.Min.y < b.Min.y; });
  click(rows[first_row]);
  ASSERT_TRUE(driver.redraw_until([&] { return ws.layout_slot == "graph-ne"; }));
  EXPECT_EQ(store::read_active_slot(*ws.dataset), "graph-ne");

  // Run degree from its row, then colour the nodes by its column.
  driver.step();
  auto const degree_title = panel.shown.first("Degree");
  ASSERT_TRUE(degree_title);
  std::optional<ImRect> run;
  // "Run" alone does not tell which analysis it belongs to, so the one whose centre is within 8
  // points of the title's height is taken.
  for (auto const& [text, rect] : panel.shown.texts)
    if (text == "Run" && std::abs(rect.GetCenter().y - degree_title->GetCenter().y) < 8) run = rect;
  ASSERT_TRUE(run);
  click(*run);
  ASSERT_TRUE(driver.redraw_until([&] {
    return std::find(ws.stored_results.begin(), ws.stored_results.end(), "degree") != ws.stored_results.end();
  }));
  // The result's section starts closed: open it, then "Color by".
  driver.step();
  // The lower-case stored name, not the "Degree" title. The last one painted is taken, as the
  // results column is drawn after the statistics one.
  auto headers = panel.shown.all("degree");
  ASSERT_FALSE(headers.empty());
  click(headers.back());
  driver.step();
  click_text("Color by");
  EXPECT_EQ(ws.style.color.source.kind, render::MappingSource::Kind::Analysis);
  EXPECT_EQ(ws.style.color.source.name.substr(0, 6), "degree");

  // Filter: out-degree ≥ 1 hides node 7 only; Clear shows everything again.
  click_text("Add condition");
  ASSERT_EQ(ws.predicates_edit.size(), 1u);
  click_text("Apply");
  ASSERT_TRUE(driver.redraw_until([&] { return ws.display_filter != nullptr; }));
  // Nodes 0 to 6 each start one of the seven edges and node 7 none, so 8 - 1 = 7 stay.
  EXPECT_EQ(ws.display_filter->shown, 7u);
  click_text("Clear");
  EXPECT_TRUE(ws.predicates_edit.empty());
  EXPECT_FALSE(ws.display_filter);

  // A job that runs until cancelled: its Cancel cross ends it.
  start_job(state.job_list, "long wait", [](JobContext const& c) -> core::Result<std::optional<JobMsg>> {
    for (int i = 0; i < 20'000; ++i) {
      if (auto const go_on = core::check_cancelled(c.handle); !go_on) return std::unexpected(go_on.error());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
  });
  driver.app().request_redraw();
  driver.step();
  auto const label = panel.shown.first("Long wait");
  ASSERT_TRUE(label);
  // The cross is not a text that can be looked up, so a 22 by 22 point square at the row's right
  // end stands for it; the click lands 11 points from the edge.
  click(ImRect(ImVec2(panel.work.Max.x - 22, label->GetCenter().y - 11),
               ImVec2(panel.work.Max.x, label->GetCenter().y + 11)));
  ASSERT_TRUE(driver.redraw_until([&] {
    // Picked by label, because the list may also hold the earlier layout and analysis jobs.
    for (auto const& j : state.job_list.jobs())
      if (core::progress_snapshot(j.progress).label == "long wait")
        return core::progress_snapshot(j.progress).state == core::kProgressCancelled;
    return false;
  }));
  driver.step();
  bool cancelled_text = false;
  // Only the start is compared, as the rest of the text after the dot is not fixed here.
  for (auto const& [text, rect] : panel.shown.texts)
    cancelled_text = cancelled_text || text.starts_with("cancelled \u00b7 ");
  EXPECT_TRUE(cancelled_text);
}

}  // namespace
}  // namespace orbel::app::ui
